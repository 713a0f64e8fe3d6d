#include "ops/repeat.h"

#include "app/app_state.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"

void RepeatRead(ProgrammerApp* App) {
    while (!KeyAbortWaiting()) ReadChipToBuffer(1, App);
}

void RepeatProgram(ProgrammerApp* App) {
    if (AppState.BufferLength == 0) return;
    while (!KeyAbortWaiting()) ProgramFromBuffer(1, App);
}
