// SPDX-License-Identifier: GPL-3.0-or-later
// The supervisor of a gang's processes: one process per unit, each forked
// from this one and running a function of the caller, its standard output
// and error read here line by line, its standard input either /dev/null or
// a pipe of commands written here. The command line's gang of single
// operations and the production run's gang are its two users.
//
// A unit's process runs in a process group of its own, so that a signal of
// the terminal reaches this process alone; this process passes on the first
// stop signal it records (core/stop_signal.h) to every unit still running,
// once, and every unit stops where its operation can stop. A unit's process
// ignores SIGPIPE (should this process be gone, the unit still ends its
// operation and puts its line back to 9600) and holds none of the other
// units' pipes, so that a unit sees the end of its commands as soon as they
// are ended here.
//
// A unit has ended when both its outputs are at their end; it is then
// waited for, and its status is the exit status, or 128 + the signal that
// ended it, as shells count it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The system calls that make a unit's process and its pipes, a seam that a
// test can replace to make any one of them fail.
struct ProcessCalls {
    std::function<int(int fds[2], int flags)> Pipe;  // pipe2(2)
    std::function<pid_t()> Fork;                     // fork(2)
    static ProcessCalls System();
};

class ProcessSupervisor {
public:
    // What a unit's standard input is.
    enum class Input { Nothing, Commands };

    // What following the units tells. Every member may be left empty.
    struct Events {
        // A line of a unit's standard output or error, without its line end
        // (the last one also when it has none).
        std::function<void(std::size_t unit, const std::string& line)> Output;
        std::function<void(std::size_t unit, const std::string& line)> Message;
        // Its standard output is at its end (its process is ending).
        std::function<void(std::size_t unit)> OutputEnded;
        // Both its outputs at their end and its process waited for.
        std::function<void(std::size_t unit, int status)> Ended;
        // Follow returns as soon as this is true (checked before each wait).
        std::function<bool()> Done;
        // Called before each wait, at least every kFollowTick.
        std::function<void()> Tick;
    };

    // How long following waits at most before it looks again at a stop
    // signal and calls Tick.
    static constexpr int kFollowTickMs = 200;

    explicit ProcessSupervisor(std::size_t units, ProcessCalls calls = ProcessCalls::System());
    // Closes every pipe still open (a unit sees the end of its commands and
    // of its outputs) and waits for every process not yet waited for.
    ~ProcessSupervisor();
    ProcessSupervisor(const ProcessSupervisor&) = delete;
    ProcessSupervisor& operator=(const ProcessSupervisor&) = delete;

    std::size_t Units() const { return units_.size(); }

    // Starts unit `unit`'s process, which runs `body` and ends with the
    // status it returns (standard output and error flushed first); `body`
    // may also end the process itself. False, with errno saying why, when
    // no process could be started; nothing of it is then left open.
    bool Start(std::size_t unit, Input input, const std::function<int()>& body);

    // Writes `text` to a unit's commands; false when it cannot (never
    // started with commands, ended, or its process gone).
    bool Send(std::size_t unit, std::string_view text);
    // Ends a unit's commands: it sees the end of its standard input.
    void EndInput(std::size_t unit);
    void EndInputs();

    bool Started(std::size_t unit) const { return units_[unit].Pid > 0; }
    // Its standard output not yet at its end.
    bool OutputOpen(std::size_t unit) const { return units_[unit].Out >= 0; }
    bool Ended(std::size_t unit) const { return units_[unit].Reaped; }

    // Reads the units' outputs and tells what comes, until `events.Done` is
    // true or every unit started has ended. Passes a stop signal on.
    void Follow(const Events& events);

private:
    struct Unit {
        pid_t Pid = -1;
        int Command = -1, Out = -1, Err = -1;
        std::string OutText, ErrText;  // what came after the last line end
        bool Told = false;             // the stop signal passed on
        bool Reaped = false;
    };

    void PassOnStopSignal();
    // Reads once from one output; false at its end (then closed).
    bool Read(std::size_t unit, bool error, const Events& events);
    void Reap(std::size_t unit, const Events& events);

    ProcessCalls calls_;
    std::vector<Unit> units_;
};
