// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask the program to end: SIGINT, SIGTERM and SIGHUP.
//
// Their handler only records the first one. The program looks at the record
// where it would look for a key: an operation stops where a key stops it
// (programming at the end of its chunk), and the program then leaves by its
// normal way out, so that the unit is put back to 9600 baud, the port and the
// terminal get their settings back and the settings file is written. A
// second of these signals ends the program at once, and so does SIGQUIT: the
// last-words action runs first (it restores what must not be left behind,
// such as the terminal's modes), then the signal's default action. SIGXFSZ is
// ignored, so that a write past the file-size limit fails as an ordinary
// write error instead of killing the program, and so is SIGPIPE: a write to a
// pipe whose reader has gone fails with EPIPE, and the program records that
// its output is closed (RecordOutputClosed), which stops an operation as the
// key does, instead of dying with the unit left at 57600 baud.
//
// Used by the screen program and the command line alike; it knows nothing of
// either.
#pragma once

// Installs the handlers. Called once, before the program takes the terminal
// or the port; calling it again changes nothing. A system call that a stop
// signal lands in goes on after the handler, unless interruptWaits is set:
// it then fails with EINTR, so that a blocking read (the command line's wait
// for Enter) ends at once. poll(2) returns early either way.
void InstallStopSignals(bool interruptWaits = false);

// The first stop signal recorded (SIGINT, SIGTERM or SIGHUP), 0 while none.
int StopSignal();
inline bool StopSignalRecorded() { return StopSignal() != 0; }

// Both run inside the signal handler, so each must be async-signal-safe.
// Wake: called when the first stop signal is recorded, to wake a wait that
// would not notice (the screen program's wait for input). LastWords: called
// just before the program is ended at once. nullptr removes either.
void SetStopSignalWake(void (*wake)());
void SetStopSignalLastWords(void (*lastWords)());

// After the normal way out: ends the process by the recorded signal with its
// default action, so that a parent (a shell, a service manager) sees how the
// program ended. Returns at once when no signal was recorded.
void EndByStopSignal();

// A write to the program's output (standard output or error) failed because
// nobody reads it any more (EPIPE). From then on OutputClosed() is true; an
// operation takes it as the key, as it takes a stop signal. Safe anywhere.
void RecordOutputClosed();
bool OutputClosed();

// Test hook: forgets a recorded signal and a closed output.
void ForgetStopSignalForTest();
