// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interrupt.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/stop_signal.h"

namespace {

// Runs inside the handler at the first signal: fstat(2) and write(2) are
// safe there. The operator may wait a chunk long before the operation
// stops. On a terminal the line is wiped first (a progress bar, or the
// "^C" the terminal echoed), and the bar draws itself again below; a log
// or a pipe gets the notice alone, as its first line if it is the first.
void SayInterrupted() {
    static const char kWipe[] = "\r\x1b[K";
    static const char kNotice[] =
        "vertan: interrupted; stopping where the operation can stop (a second signal stops at once)\n";
    struct stat st;
    if (fstat(2, &st) == 0 && S_ISCHR(st.st_mode)) {
        [[maybe_unused]] const ssize_t n = ::write(2, kWipe, sizeof kWipe - 1);
    }
    [[maybe_unused]] const ssize_t n = ::write(2, kNotice, sizeof kNotice - 1);
}

}  // namespace

void InstallInterruptHandlers() {
    InstallStopSignals(true);
    SetStopSignalWake(SayInterrupted);
}

int InterruptSignal() { return StopSignal(); }

const char* InterruptSignalName() {
    switch (StopSignal()) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "no signal";
    }
}

bool NoteClosedOutput(std::ostream& out) {
    if (!out && errno == EPIPE) RecordOutputClosed();
    return OutputClosed();
}
