// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app_state.h"

// Static storage: zero at process start, before the first step of start-up.
AppStateRecord AppState;
