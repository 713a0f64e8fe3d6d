// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/repeat.h"

#include "core/unit.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"

// Runs quiet passes back to back; a waiting key is looked for before each, and a failed pass does
// not end the loop.
void RepeatRead(UnitContext& u) {
    while (!KeyAbortWaiting(u)) ReadChipToBuffer(u, 1);
}

void RepeatProgram(UnitContext& u) {
    if (u.BufferLength == 0) return;
    while (!KeyAbortWaiting(u)) ProgramFromBuffer(u, 1);
}
