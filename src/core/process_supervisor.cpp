// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/process_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>

#include "core/result_words.h"
#include "core/stop_signal.h"
#include "text/write_all.h"

namespace {

// Takes the descriptor by reference and leaves -1 in it, so closing twice is harmless and `fd >=
// 0` stays the test for open throughout the class.
void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Turns waitpid's raw status into one number: an exit with 3 gives 3, an end by SIGKILL (9) gives
// 137.
int StatusOfWait(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return kExitLink;
}

// Empties the C++ streams and every C output stream: fork would copy pending text into the child,
// and _exit would drop it.
void FlushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

}  // namespace

ProcessCalls ProcessCalls::System() {
    ProcessCalls calls;
    calls.Pipe = [](int fds[2], int flags) { return ::pipe2(fds, flags); };
    calls.Fork = [] { return ::fork(); };
    return calls;
}

ProcessSupervisor::ProcessSupervisor(std::size_t units, ProcessCalls calls) : calls_(std::move(calls)), units_(units) {}

ProcessSupervisor::~ProcessSupervisor() {
    // All pipes are closed before the first wait. A child still reading commands or blocked on a
    // full output pipe could otherwise never end, and waitpid would hang.
    for (Unit& u : units_) {
        CloseIfOpen(u.Command);
        CloseIfOpen(u.Out);
        CloseIfOpen(u.Err);
    }
    for (Unit& u : units_) {
        if (u.Pid <= 0 || u.Reaped) continue;
        int raw = 0;
        while (waitpid(u.Pid, &raw, 0) < 0 && errno == EINTR) {
        }
        u.Reaped = true;
    }
}

bool ProcessSupervisor::Start(std::size_t unit, Input input, const std::function<int()>& body) {
    int cmd[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Every descriptor made so far closed, errno kept: what failed says why.
    const auto fail = [&] {
        // close() may overwrite errno, so the cause is saved across the clean-up.
        const int saved = errno;
        for (int* pair : {cmd, out, err}) {
            CloseIfOpen(pair[0]);
            CloseIfOpen(pair[1]);
        }
        errno = saved;
        return false;
    };
    if (input == Input::Commands && calls_.Pipe(cmd, O_CLOEXEC) != 0) return fail();
    if (calls_.Pipe(out, O_CLOEXEC) != 0) return fail();
    if (calls_.Pipe(err, O_CLOEXEC) != 0) return fail();
    FlushAll();  // nothing buffered here is written twice
    const pid_t pid = calls_.Fork();
    if (pid == 0) {
        setpgid(0, 0);
        signal(SIGPIPE, SIG_IGN);
        // This works on the child's copy of units_, so the parent's table keeps its descriptors.
        for (Unit& other : units_) {
            CloseIfOpen(other.Command);
            CloseIfOpen(other.Out);
            CloseIfOpen(other.Err);
        }
        const int in = input == Input::Commands ? cmd[0] : open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(kExitUsage);
        // Only the /dev/null descriptor is closed here; cmd[0] is left to the loop below, which
        // closes each pipe end once.
        if (in != cmd[0]) close(in);
        for (int* pair : {cmd, out, err}) {
            CloseIfOpen(pair[0]);
            CloseIfOpen(pair[1]);
        }
        const int status = body();
        FlushAll();
        // _exit skips the exit handlers and static destructors inherited from the parent, hence
        // the explicit flush before it.
        _exit(status);
    }
    if (pid < 0) return fail();
    // The parent must drop the child's ends: while it held out[1] or err[1] itself, its reads
    // would never meet the end of the output.
    CloseIfOpen(cmd[0]);
    CloseIfOpen(out[1]);
    CloseIfOpen(err[1]);
    setpgid(pid, pid);  // here too: a signal may come before the child has done it
    Unit& u = units_[unit];
    // Clears Told, Reaped and leftover text, so the new process is signalled and waited for in its
    // own right.
    u = Unit{};
    u.Pid = pid;
    u.Command = cmd[1];
    u.Out = out[0];
    u.Err = err[0];
    return true;
}

bool ProcessSupervisor::Send(std::size_t unit, std::string_view text) {
    const Unit& u = units_[unit];
    return u.Command >= 0 && WriteAll(u.Command, text.data(), text.size());
}

void ProcessSupervisor::EndInput(std::size_t unit) { CloseIfOpen(units_[unit].Command); }

void ProcessSupervisor::EndInputs() {
    for (std::size_t i = 0; i < units_.size(); ++i) EndInput(i);
}

void ProcessSupervisor::PassOnStopSignal() {
    const int signal = StopSignal();
    if (signal == 0) return;
    for (Unit& u : units_) {
        // A process not yet waited for keeps its pid, so kill cannot reach an unrelated one. A
        // unit started after the signal was recorded still has Told false and gets it on the next
        // pass.
        if (u.Pid <= 0 || u.Reaped || u.Told) continue;
        kill(u.Pid, signal);
        u.Told = true;
    }
}

// Does one read and tells the complete lines. With "ab\ncd" it tells "ab" and keeps "cd"; a
// following "e\n" then tells "cde".
bool ProcessSupervisor::Read(std::size_t unit, bool error, const Events& events) {
    Unit& u = units_[unit];
    int& fd = error ? u.Err : u.Out;
    std::string& text = error ? u.ErrText : u.OutText;
    const auto& tell = error ? events.Message : events.Output;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // End of output and a real read error are handled alike. The unfinished line is told first,
    // then OutputEnded, and Ended last, once the other output is closed too.
    if (n <= 0) {
        CloseIfOpen(fd);
        if (!text.empty() && tell) tell(unit, text);
        text.clear();
        if (!error && events.OutputEnded) events.OutputEnded(unit);
        if (u.Out < 0 && u.Err < 0) Reap(unit, events);
        return false;
    }
    text.append(buf, static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        if (tell) tell(unit, text.substr(from, nl - from));
    text.erase(0, from);
    return true;
}

void ProcessSupervisor::Reap(std::size_t unit, const Events& events) {
    Unit& u = units_[unit];
    if (u.Pid <= 0 || u.Reaped) return;
    int raw = 0;
    while (waitpid(u.Pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // Set before the callback, so Ended(unit) is already true inside it and no second wait is
    // tried.
    u.Reaped = true;
    if (events.Ended) events.Ended(unit, StatusOfWait(raw));
}

void ProcessSupervisor::Follow(const Events& events) {
    for (;;) {
        PassOnStopSignal();
        if (events.Done && events.Done()) return;
        // Rebuilt each round because Read closes descriptors; owners runs parallel to fds and maps
        // each poll result back to its unit and stream.
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, bool>> owners;  // unit, standard error
        for (std::size_t i = 0; i < units_.size(); ++i) {
            if (units_[i].Out >= 0) {
                fds.push_back({units_[i].Out, POLLIN, 0});
                owners.emplace_back(i, false);
            }
            if (units_[i].Err >= 0) {
                fds.push_back({units_[i].Err, POLLIN, 0});
                owners.emplace_back(i, true);
            }
        }
        if (fds.empty()) return;
        if (events.Tick) events.Tick();
        if (poll(fds.data(), fds.size(), kFollowTickMs) <= 0) continue;  // EINTR: a signal to pass on
        // POLLHUP also leads to a read: data may remain in the pipe, and only a read returning 0
        // closes it.
        for (std::size_t k = 0; k < fds.size(); ++k)
            if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read(owners[k].first, owners[k].second, events);
    }
}
