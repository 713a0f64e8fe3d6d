// vertan: the control program of the ВЕРТАН device programmer.
// Chooses between the command line (a subcommand) and the screen program
// (none), and runs it.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "cli/command_line.h"
#include "core/session_log.h"
#include "term/terminal_backend.h"

int main(int argc, char** argv) {
    ScreenRequest screen;
    const int status = RunCommandLine(argc, argv, &screen);
    if (!screen.Run) return status;

    if (!screen.LogPath.empty()) {
        std::string error;
        if (!OpenSessionLog(screen.LogPath, screen.Trace, &error)) {
            std::fprintf(stderr, "vertan: cannot open the log %s\n", error.c_str());
            return 2;
        }
        LogText("screen program");
    }
    std::string error;
    std::unique_ptr<TBackend> backend = MakeTerminalBackend(&error);
    if (!backend) {
        std::fprintf(stderr, "vertan: %s\n", error.c_str());
        CloseSessionLog();
        return 1;
    }
    const int result = RunProgram(std::move(backend));
    CloseSessionLog();
    return result;
}
