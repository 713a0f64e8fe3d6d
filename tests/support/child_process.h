// SPDX-License-Identifier: GPL-3.0-or-later
// A program run as a child process of a test: its standard input fed from
// the test, its standard output and error gathered (standard error on a
// pseudo-terminal when the test asks, as an operator's terminal would be),
// signals sent to it, its exit status taken.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    struct Options {
        std::string WorkDir;            // empty: the test's working folder
        bool StderrOnTerminal = false;  // a pseudo-terminal instead of a pipe
        std::vector<std::string> Env;   // "NAME=value" added to the environment
    };

    ChildProcess(const std::string& program, const std::vector<std::string>& args, Options options);
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Options{}) {}
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void Write(const std::string& text);
    void CloseInput();
    void Signal(int sig);

    // Waits until the gathered standard error holds `text`; false when it
    // did not within `limit` or the child ended without it.
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Waits for the end; the exit status (128 + the signal when a signal
    // ended it), -1 when it did not end within `limit` (it is killed then).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    void Pump(int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    int status_ = -1;
};

// Runs a program to its end with `input` on its standard input.
struct ChildResult {
    int Status = -1;
    std::string Out, Err;
};
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
                     ChildProcess::Options options = {});
