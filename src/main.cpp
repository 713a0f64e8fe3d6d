// SPDX-License-Identifier: GPL-3.0-or-later
// vertan: the control program of the ВЕРТАН device programmer.
// Chooses between the command line (a subcommand) and the screen program
// (none), and runs it.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "cli/command_line.h"
#include "core/session_log.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "term/terminal_backend.h"

int main(int argc, char** argv) {
    ScreenRequest screen;
    const int status = RunCommandLine(argc, argv, &screen);
    if (!screen.Run) return status;

    // Before the terminal is taken: from here on SIGINT, SIGTERM and SIGHUP
    // end the program by its normal way out.
    InstallStopSignals();
    SetStopSignalWake(WakeTerminalInput);
    SetStopSignalLastWords(RestoreTerminalAtOnce);
    SessionLog log;
    if (!screen.LogPath.empty()) {
        std::string error;
        if (!log.Open(screen.LogPath, screen.Trace, &error)) {
            std::fprintf(stderr, "vertan: cannot open the log %s\n", error.c_str());
            return 2;
        }
        log.Text("screen program");
    }
    std::string error;
    std::unique_ptr<TBackend> backend = MakeTerminalBackend(&error);
    if (!backend) {
        std::fprintf(stderr, "vertan: %s\n", error.c_str());
        log.Close();
        return 1;
    }
    UnitContext unit;
    unit.Log = &log;
    const int result = RunProgram(unit, std::move(backend));
    if (StopSignal() != 0) log.Text("ended by a stop signal");
    log.Close();
    EndByStopSignal();
    return result;
}
