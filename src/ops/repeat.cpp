// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/repeat.h"

#include "core/app_state.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"

void RepeatRead() {
    while (!KeyAbortWaiting()) ReadChipToBuffer(1);
}

void RepeatProgram() {
    if (AppState.BufferLength == 0) return;
    while (!KeyAbortWaiting()) ProgramFromBuffer(1);
}
