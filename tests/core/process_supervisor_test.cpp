// SPDX-License-Identifier: GPL-3.0-or-later
// The gang's process supervisor on real processes and pipes: what the units
// write comes back line by line with their statuses, commands reach only
// their own unit, a stop signal is passed on, and a unit that cannot be
// started leaves no descriptor open, whichever of its system calls failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/process_supervisor.h"
#include "core/stop_signal.h"

namespace {

// The descriptors this process has open, as the kernel counts them.
int OpenDescriptors() {
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd) open += fcntl(fd, F_GETFD) != -1;
    return open;
}

void Say(int fd, const char* text) { (void)!write(fd, text, strlen(text)); }

// What following told, unit by unit.
struct Told {
    std::map<std::size_t, std::vector<std::string>> Output, Messages;
    std::map<std::size_t, int> Status;
    std::vector<std::size_t> OutputEnded;
};

ProcessSupervisor::Events Recorder(Told& told) {
    ProcessSupervisor::Events e;
    e.Output = [&told](std::size_t i, const std::string& line) { told.Output[i].push_back(line); };
    e.Message = [&told](std::size_t i, const std::string& line) { told.Messages[i].push_back(line); };
    e.OutputEnded = [&told](std::size_t i) { told.OutputEnded.push_back(i); };
    e.Ended = [&told](std::size_t i, int status) { told.Status[i] = status; };
    return e;
}

}  // namespace

TEST(ProcessSupervisor, TellsEachUnitsLinesAndStatus) {
    Told told;
    {
        ProcessSupervisor processes(3);
        ASSERT_TRUE(processes.Start(0, ProcessSupervisor::Input::Nothing, [] {
            Say(1, "first\nsecond");  // the last line without its end
            Say(2, "a message\n");
            return 5;
        }));
        ASSERT_TRUE(processes.Start(1, ProcessSupervisor::Input::Nothing, [] {
            // Standard input is /dev/null: at its end at once.
            char c;
            return static_cast<int>(read(0, &c, 1));
        }));
        ASSERT_TRUE(processes.Start(2, ProcessSupervisor::Input::Nothing, [] {
            Say(1, "about to die\n");
            raise(SIGKILL);
            return 0;
        }));
        processes.Follow(Recorder(told));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(processes.Ended(i));
    }
    EXPECT_EQ(told.Output[0], (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(told.Messages[0], (std::vector<std::string>{"a message"}));
    EXPECT_EQ(told.Status[0], 5);
    EXPECT_EQ(told.Status[1], 0);
    EXPECT_EQ(told.Output[2], (std::vector<std::string>{"about to die"}));
    EXPECT_EQ(told.Status[2], 128 + SIGKILL);  // as a shell counts it
    EXPECT_EQ(told.OutputEnded.size(), 3u);
}

TEST(ProcessSupervisor, CommandsReachTheirUnitAloneAndTheirEndEndsIt) {
    // Each unit answers every line of its commands and ends, with the
    // number of lines it got, at their end. Unit 0's end comes while unit 1
    // still runs: no other process holds unit 0's commands open.
    const auto echo = [] {
        int lines = 0;
        std::string got;
        char c;
        while (read(0, &c, 1) == 1) {
            if (c != '\n') {
                got += c;
                continue;
            }
            ++lines;
            Say(1, ("got " + got + "\n").c_str());
            got.clear();
        }
        return lines;
    };
    Told told;
    ProcessSupervisor processes(2);
    ASSERT_TRUE(processes.Start(0, ProcessSupervisor::Input::Commands, echo));
    ASSERT_TRUE(processes.Start(1, ProcessSupervisor::Input::Commands, echo));
    ASSERT_TRUE(processes.Send(0, "one\n"));
    ASSERT_TRUE(processes.Send(1, "two\n"));
    ASSERT_TRUE(processes.Send(0, "three\n"));
    ProcessSupervisor::Events events = Recorder(told);
    events.Done = [&] { return told.Output[0].size() == 2 && told.Output[1].size() == 1; };
    processes.Follow(events);
    EXPECT_EQ(told.Output[0], (std::vector<std::string>{"got one", "got three"}));
    EXPECT_EQ(told.Output[1], (std::vector<std::string>{"got two"}));

    processes.EndInput(0);
    events.Done = [&] { return processes.Ended(0); };
    processes.Follow(events);
    EXPECT_EQ(told.Status[0], 2);
    EXPECT_FALSE(processes.Ended(1));
    EXPECT_FALSE(processes.Send(0, "late\n"));

    processes.EndInputs();
    events.Done = nullptr;
    processes.Follow(events);
    EXPECT_EQ(told.Status[1], 1);
}

TEST(ProcessSupervisor, PassesTheStopSignalOnToEveryUnit) {
    // The gang is a process of its own here, with the stop signals'
    // handlers, which this test program keeps out of.
    const pid_t gang = fork();
    ASSERT_GE(gang, 0);
    if (gang == 0) {
        InstallStopSignals();
        Told told;
        ProcessSupervisor processes(2);
        const auto waiter = [] {
            // SIGTERM held back from before "waiting" is said until the
            // wait takes it, so that it cannot come in between.
            sigset_t term, others;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, &others);
            Say(1, "waiting\n");
            while (StopSignal() == 0) sigsuspend(&others);
            // Recorded, and the unit ends by its own way out.
            return StopSignal() == SIGTERM ? 40 : 1;
        };
        if (!processes.Start(0, ProcessSupervisor::Input::Commands, waiter) ||
            !processes.Start(1, ProcessSupervisor::Input::Commands, waiter))
            _exit(2);
        ProcessSupervisor::Events events = Recorder(told);
        // Once both wait, the gang gets the signal, as from the terminal.
        events.Output = [&](std::size_t i, const std::string& line) {
            told.Output[i].push_back(line);
            if (told.Output.size() == 2) raise(SIGTERM);
        };
        processes.Follow(events);
        _exit(told.Status[0] == 40 && told.Status[1] == 40 ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(gang, &raw, 0), gang);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: a unit did not end by its own way out; 2: no unit started";
}

TEST(ProcessSupervisor, AUnitThatCannotStartLeavesNoDescriptorOpen) {
    struct Case {
        const char* what;
        ProcessSupervisor::Input input;
        int failingPipe;  // the pipe2 call that fails, from 1; 0: none
        bool forkFails;
    };
    const Case cases[] = {
        {"commands pipe", ProcessSupervisor::Input::Commands, 1, false},
        {"output pipe after the commands'", ProcessSupervisor::Input::Commands, 2, false},
        {"error pipe after the commands' and the output's", ProcessSupervisor::Input::Commands, 3, false},
        {"fork with commands", ProcessSupervisor::Input::Commands, 0, true},
        {"output pipe", ProcessSupervisor::Input::Nothing, 1, false},
        {"error pipe after the output's", ProcessSupervisor::Input::Nothing, 2, false},
        {"fork", ProcessSupervisor::Input::Nothing, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pipes = 0;
        ProcessCalls calls = ProcessCalls::System();
        calls.Pipe = [&pipes, &c](int fds[2], int flags) {
            if (++pipes == c.failingPipe) {
                errno = EMFILE;
                return -1;
            }
            return ::pipe2(fds, flags);
        };
        calls.Fork = [&c]() -> pid_t {
            if (c.forkFails) {
                errno = EAGAIN;
                return -1;
            }
            ADD_FAILURE() << "a process was started";
            return -1;
        };
        const int before = OpenDescriptors();
        {
            ProcessSupervisor processes(1, calls);
            errno = 0;
            EXPECT_FALSE(processes.Start(0, c.input, [] { return 0; }));
            EXPECT_EQ(errno, c.forkFails ? EAGAIN : EMFILE);  // what failed says why
            EXPECT_FALSE(processes.Started(0));
            EXPECT_EQ(OpenDescriptors(), before);
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST(ProcessSupervisor, RunningOutOfDescriptorsLeavesNoneOpen) {
    // The real limit: room for `room` new descriptors, so that the pipe
    // after them fails with EMFILE.
    struct Case {
        ProcessSupervisor::Input input;
        int room;
    };
    const Case cases[] = {
        {ProcessSupervisor::Input::Commands, 2},  // the commands' pipe made, the output's fails
        {ProcessSupervisor::Input::Commands, 4},  // the error's fails
        {ProcessSupervisor::Input::Nothing, 2},   // the error's fails
    };
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        ProcessSupervisor processes(1);
        // The lowest free descriptor numbers are what a new pipe takes.
        int limit = 0;
        for (int free = 0; free < c.room; ++limit) free += fcntl(limit, F_GETFD) == -1;
        const int before = OpenDescriptors();
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(limit);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        errno = 0;
        const bool started = processes.Start(0, c.input, [] { return 0; });
        const int error = errno;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_FALSE(started);
        EXPECT_EQ(error, EMFILE);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}
