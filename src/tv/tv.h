// SPDX-License-Identifier: GPL-3.0-or-later
// The whole framework in one include.
#pragma once

#include "text/cp866.h"
#include "tv/dialog.h"
#include "tv/event.h"
#include "tv/menu.h"
#include "tv/msgbox.h"
#include "tv/program.h"
#include "tv/screen.h"
#include "tv/status_line.h"
#include "tv/view.h"
#include "tv/window.h"
