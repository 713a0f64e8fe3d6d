// vertan: the control program of the ВЕРТАН device programmer.
// Wires the terminal backend to the program and runs it.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "core/stop_signal.h"
#include "term/terminal_backend.h"

int main() {
    // Before the terminal is taken: from here on SIGINT, SIGTERM and SIGHUP
    // end the program by its normal way out.
    InstallStopSignals();
    SetStopSignalWake(WakeTerminalInput);
    SetStopSignalLastWords(RestoreTerminalAtOnce);
    std::string error;
    std::unique_ptr<TBackend> backend = MakeTerminalBackend(&error);
    if (!backend) {
        std::fprintf(stderr, "vertan: %s\n", error.c_str());
        return 1;
    }
    const int status = RunProgram(std::move(backend));
    EndByStopSignal();
    return status;
}
