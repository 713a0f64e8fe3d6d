// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sim_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Forks and runs the emulator with its standard error sent to a file, then polls for the link;
// Stop ends the process and returns that file's text. A link that never appears is not reported
// here, and one left from an earlier run ends the wait at once.
SimProcess::SimProcess(const std::string& link, const std::vector<std::string>& args, const std::string& errorFile)
    : errorFile_(errorFile) {
    std::vector<std::string> argv = {"vertan-sim", "--link", link};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string program = std::string(VERTAN_BINARY_DIR) + "/vertan-sim";
    pid_ = fork();
    if (pid_ == 0) {
        // _exit leaves the child without running the exit handlers copied from the test program.
        if (!freopen(errorFile.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(program.c_str(), raw.data());
        _exit(127);
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(link); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string SimProcess::Stop() {
    // A failed fork leaves -1, which kill would take as a broadcast; the reset below lets the
    // destructor call Stop again.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::ifstream in(errorFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
