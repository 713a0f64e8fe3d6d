// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP for the command line, through the program's one
// recorder of them (core/stop_signal.h): the handler only records the first
// one, which the operator then reports as a stop request, so that
// programming stops where a key stops it on the screen and the unit is put
// back to 9600 baud before the program ends. The first one also says so on
// standard error; a second signal ends the program at once. SIGXFSZ is
// ignored, so that a file past the size limit is an ordinary write error.
#pragma once

#include <ostream>

// Installs the handlers; calling it again changes nothing.
void InstallInterruptHandlers();

// The first signal recorded, 0 while none.
int InterruptSignal();
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* InterruptSignalName();

// After writes to `out`: when one failed because the reader has gone
// (EPIPE, SIGPIPE being ignored), the program's output is recorded closed
// (core/stop_signal.h), which stops the run as a signal does. True while
// the output is closed.
bool NoteClosedOutput(std::ostream& out);
