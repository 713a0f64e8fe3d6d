// SPDX-License-Identifier: GPL-3.0-or-later
// The line ends the emulator sits on: a fresh pseudo-terminal, or a real
// serial device for a null-modem cable to another machine.
#pragma once

#include <string>

struct SimPty {
    int Master = -1;     // the emulator's end, non-blocking
    int KeepSlave = -1;  // held open so that the program's closes never hang the line up
    std::string SlavePath;
};

// Creates a pseudo-terminal whose slave side starts raw at 9600 baud, as a
// serial port that nobody has set up yet (no echo, no line editing). False
// with *error set on failure.
bool OpenSimPty(SimPty& pty, std::string* error);
void CloseSimPty(SimPty& pty);

// A program that ended without closing the port (killed) leaves the
// pseudo-terminal marked for exclusive use, which keeps the next run of an
// ordinary user out. Exclusive while nobody holds the port's lock means
// nobody is there: the mark is cleared. Does nothing on -1.
void ReleaseAbandonedExclusive(int keepSlave);

// Opens a serial device for the emulator: raw 8N1, no flow control, at baud.
// -1 with *error set on failure.
int OpenSimDevice(const std::string& path, int baud, std::string* error);
