// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator as a process of its own, as an operator's bench runs it:
// "vertan-sim --link LINK ARGS..." for the life of the object, its standard
// error kept in a file, ended with SIGTERM.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SimProcess {
public:
    // Starts it and waits (up to 5 s) for the link to appear.
    SimProcess(const std::string& link, const std::vector<std::string>& args, const std::string& errorFile);
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Ends the emulator; its standard error then.
    std::string Stop();

private:
    pid_t pid_ = -1;
    std::string errorFile_;
};
