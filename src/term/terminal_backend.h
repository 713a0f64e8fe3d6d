// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal backend: shows the screen grid on a terminal through ncursesw
// and turns the terminal's input into events.
//
// Output goes through ncurses, which sends only what changed. Input is read
// from standard input as raw bytes and decoded by KeyDecoder, so function
// keys with Ctrl and Alt, Alt+letter and the mouse do not depend on what the
// terminal description knows. The mouse is switched to xterm's button-event
// tracking with SGR reports (clicks and drags). A terminal smaller than
// 80 x 25 shows a notice instead of the grid, and while it stands keys and
// clicks are discarded, Alt+X excepted. The terminal is set up by the factory
// and given back as it was by the destructor; a terminal that has no
// alternate screen to give back (TERM=linux) is cleared instead, so that
// the shell's prompt does not come under the program's last screen. A wait
// for input ends without an event when a signal wakes it, so that the
// program can act on a signal it recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tv/screen.h"

// Sets the terminal up and returns the backend; nullptr with the reason in
// *error (when error is not nullptr) when standard input and output are not a
// usable terminal. Only one exists at a time.
std::unique_ptr<TBackend> MakeTerminalBackend(std::string* error);

// Async-signal-safe, for a signal handler. RestoreTerminalAtOnce gives the
// terminal back (modes, alternate screen, mouse, cursor) when the program is
// ended at once (a terminal without an alternate screen is cleared);
// nothing while no backend is set up. WakeTerminalInput ends
// the backend's wait for input.
void RestoreTerminalAtOnce();
void WakeTerminalInput();

// The lines (UTF-8) shown instead of the grid on a terminal of cols x rows
// that is smaller than 80 x 25, each at most cols characters wide: what is
// wrong, the size now, and that only Alt+X works meanwhile.
std::vector<std::string> SmallTerminalMessage(int cols, int rows);
