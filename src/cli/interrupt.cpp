#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> recorded{0};

void OnSignal(int sig) {
    int none = 0;
    if (recorded.compare_exchange_strong(none, sig)) {
        // write(2) is safe in a handler; the operator may wait a chunk long.
        static const char kNotice[] =
            "\nvertan: interrupted; stopping where the operation can stop (a second signal stops at once)\n";
        [[maybe_unused]] const ssize_t n = ::write(2, kNotice, sizeof kNotice - 1);
        return;
    }
    // The second one: end at once, by the signal's own action.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void InstallInterruptHandlers() {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // No SA_RESTART: a wait for the operator's Enter returns at once.
        sa.sa_flags = 0;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
        signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)installed;
}

int InterruptSignal() { return recorded.load(); }

const char* InterruptSignalName() {
    switch (recorded.load()) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "no signal";
    }
}

void ForgetInterruptForTest() { recorded.store(0); }
