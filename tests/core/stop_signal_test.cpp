// SPDX-License-Identifier: GPL-3.0-or-later
// The stop signals, each case in a child process of its own, since a signal
// that ends at once ends the process it reaches.
#include "core/stop_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

int g_reportFd = -1;

// Async-signal-safe: what the hooks say reaches the parent on a pipe.
void Say(const char* text) {
    if (write(g_reportFd, text, __builtin_strlen(text)) < 0) {
    }
}
void WakeHook() { Say("wake "); }
void LastWordsHook() { Say("last "); }

struct Outcome {
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string said;   // hooks and the body's reports, in order
};

// Runs body in a child with the handlers installed and both hooks set; its
// return value is the exit code.
Outcome InChild(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_reportFd = fds[1];
        InstallStopSignals();
        SetStopSignalWake(WakeHook);
        SetStopSignalLastWords(LastWordsHook);
        _exit(body());
    }
    close(fds[1]);
    Outcome o;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) o.said.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    return o;
}

}  // namespace

TEST(StopSignal, TheFirstIsRecordedAndASecondEndsAtOnce) {
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
        for (int second : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(testing::Message() << "first " << first << ", second " << second);
            const Outcome o = InChild([first, second] {
                if (StopSignal() != 0) return 10;
                raise(first);
                if (StopSignal() != first) return 11;
                Say("recorded ");
                raise(second);
                Say("survived ");
                return 0;
            });
            EXPECT_EQ(o.signal, second);
            EXPECT_EQ(o.said, "wake recorded last ");
        }
    }
}

TEST(StopSignal, QuitEndsAtOnceAfterTheLastWords) {
    const Outcome o = InChild([] {
        struct rlimit none {};
        setrlimit(RLIMIT_CORE, &none);  // no core file from the test
        raise(SIGQUIT);
        Say("survived ");
        return 0;
    });
    EXPECT_EQ(o.signal, SIGQUIT);
    EXPECT_EQ(o.said, "last ");
}

TEST(StopSignal, AfterTheNormalWayOutTheRecordedSignalEndsTheProcess) {
    const Outcome recorded = InChild([] {
        raise(SIGTERM);
        Say("cleaned up ");
        EndByStopSignal();
        return 0;
    });
    EXPECT_EQ(recorded.signal, SIGTERM);
    EXPECT_EQ(recorded.said, "wake cleaned up ");

    const Outcome none = InChild([] {
        EndByStopSignal();
        return 7;
    });
    EXPECT_EQ(none.exitCode, 7);
    EXPECT_EQ(none.said, "");
}

TEST(StopSignal, WritingPastTheFileSizeLimitIsAnOrdinaryError) {
    const Outcome o = InChild([] {
        char path[] = "/tmp/vertan-xfsz-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return 10;
        unlink(path);
        struct rlimit limit {
            4096, 4096
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
        char block[8192] = {};
        const ssize_t first = write(fd, block, sizeof block);  // cut at the limit
        const ssize_t second = write(fd, block, sizeof block);
        const int err = errno;
        return first == 4096 && second < 0 && err == EFBIG ? 0 : 12;
    });
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, 0);
}

TEST(StopSignal, WritingToAClosedPipeIsAnOrdinaryError) {
    const Outcome o = InChild([] {
        int fds[2];
        if (pipe(fds) != 0) return 10;
        close(fds[0]);
        const ssize_t n = write(fds[1], "x", 1);
        const int err = errno;
        if (n >= 0 || err != EPIPE) return 11;
        // Recorded by whoever saw it: the operations take it as the key.
        if (OutputClosed()) return 12;
        RecordOutputClosed();
        return OutputClosed() ? 0 : 13;
    });
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, 0);
}
