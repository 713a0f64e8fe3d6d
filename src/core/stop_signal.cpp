// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_recorded = 0;
std::atomic<bool> g_outputClosed{false};
std::atomic<void (*)()> g_wake{nullptr};
std::atomic<void (*)()> g_lastWords{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the handler reads these pointers");

void SetDefault(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

// Inside the handler the signal is blocked: raised again with its default
// action, it ends the process as soon as the handler returns.
void EndAtOnce(int sig) {
    if (auto lastWords = g_lastWords.load()) lastWords();
    SetDefault(sig);
    raise(sig);
}

void OnStopSignal(int sig) {
    const int savedErrno = errno;
    if (g_recorded != 0) {
        EndAtOnce(sig);
    } else {
        g_recorded = sig;
        if (auto wake = g_wake.load()) wake();
    }
    errno = savedErrno;
}

void OnQuitSignal(int sig) { EndAtOnce(sig); }

void Install(int sig, void (*handler)(int), bool interruptWaits) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    // Without interruptWaits the system calls the program makes go on after
    // the handler; poll(2), which the waits use, returns early all the same,
    // which is what wakes a wait for input.
    sa.sa_flags = interruptWaits ? 0 : SA_RESTART;
    // One handler at a time: a second signal arriving during the first
    // handler is taken after it, as the second.
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
    sigaddset(&sa.sa_mask, SIGQUIT);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallStopSignals(bool interruptWaits) {
    for (int sig : kStopSignals) Install(sig, OnStopSignal, interruptWaits);
    Install(SIGQUIT, OnQuitSignal, interruptWaits);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignal() { return g_recorded; }

void SetStopSignalWake(void (*wake)()) { g_wake = wake; }
void SetStopSignalLastWords(void (*lastWords)()) { g_lastWords = lastWords; }

void EndByStopSignal() {
    const int sig = g_recorded;
    if (sig == 0) return;
    SetDefault(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void RecordOutputClosed() { g_outputClosed = true; }
bool OutputClosed() { return g_outputClosed; }

void ForgetStopSignalForTest() {
    g_recorded = 0;
    g_outputClosed = false;
}
