// SPDX-License-Identifier: GPL-3.0-or-later
// How often a thread of this process has gone to sleep: the kernel's count
// of its voluntary context switches (/proc/self/task/TID/status). Every
// wait that blocks (a sleep, a poll(2) with a time-out, a read that waits)
// adds one; work that never waits adds none. A test that says "nothing
// waited" or "it waited once" compares two readings instead of a clock.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

// -1 when the system does not tell.
inline long SleepsOfThread(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        static constexpr char kKey[] = "voluntary_ctxt_switches:";
        if (line.rfind(kKey, 0) == 0) return std::stol(line.substr(sizeof kKey - 1));
    }
    return -1;
}

inline long SleepsOfThisThread() { return SleepsOfThread(gettid()); }
