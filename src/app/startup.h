// The program's run: start-up, the event loop and shutdown, in their order.
#pragma once

#include <memory>

#include "tv/screen.h"

// Runs the whole program on the given screen backend, which is released when
// the application has closed (the terminal is the shell's again before the
// settings are written). Returns the process exit code, 0.
int RunProgram(std::unique_ptr<TBackend> backend);

// The text that start-up writes when a chip list is missing.
extern const char* const kCatalogueMissingText;
