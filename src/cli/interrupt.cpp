// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "core/stop_signal.h"

namespace {

// Runs inside the handler at the first signal: write(2) is safe there. The
// operator may wait a chunk long before the operation stops.
void SayInterrupted() {
    static const char kNotice[] =
        "\nvertan: interrupted; stopping where the operation can stop (a second signal stops at once)\n";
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

void ForgetInterruptForTest() { ForgetStopSignalForTest(); }
