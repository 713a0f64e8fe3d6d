// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run: start-up, the event loop and shutdown, in their order.
#pragma once

#include <memory>

#include "tv/event.h"
#include "tv/screen.h"

struct UnitContext;

// Runs the whole program for unit `u` on the given screen backend, which is
// released when the application has closed (the terminal is the shell's
// again before the settings are written). The screen operator speaks for the
// unit and the catalogue read at start-up is its own while the program runs;
// the unit's operator and catalogue are put back as they were when it ends.
// Returns the process exit code, 0.
int RunProgram(UnitContext& u, std::unique_ptr<TBackend> backend);

// While a stop signal is recorded (core/stop_signal.h), the application asks
// for events in vain: each request gets cmQuit and the Esc key in turn, so
// that a dialog, box or menu running its own loop closes as if cancelled and
// the application's loop then ends by its normal way out. True with event
// filled so; false, untouched, while no signal is recorded. `quitNext` (the
// application's, true at first) says which of the two comes next.
bool StopSignalEvent(TEvent& event, bool& quitNext);

// The text that start-up writes when a chip list is missing.
extern const char* const kCatalogueMissingText;
