// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of vertan: `vertan SUBCOMMAND [options]` runs one
// operation without the screen, for scripts and production; `vertan` with
// no subcommand is the screen program, which may take --log and --trace.
// Arguments are parsed with CLI11; every subcommand has its own options
// and help (`vertan read --help`).
#pragma once

#include <string>

// What main starts when the arguments ask for the screen program.
struct ScreenRequest {
    bool Run = false;
    std::string LogPath;  // the session log, when --log was given
    bool Trace = false;
};

// Parses the arguments and runs the subcommand they name; returns its exit
// status. When they name no subcommand (only --log and --trace), fills
// `screen` with Run true and returns 0 without doing anything else.
int RunCommandLine(int argc, char** argv, ScreenRequest* screen);
