// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Storing -1 makes a second close harmless and marks the end as closed for Write, Pump and
// WaitForError.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, Options options) {
    // No other program the test starts (another child, a database server)
    // may hold these ends: a child sees the end of its input only when every
    // writing end is closed.
    int in[2], out[2], err[2] = {-1, -1};
    // A return before the fork leaves pid_ at -1, so Started() is false and Wait gives -1 at once.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    if (options.StderrOnTerminal) {
        if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) return;
        for (int fd : err) fcntl(fd, F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    // Writing to a child that has closed its input then fails with EPIPE, which ends the loop in
    // Write, instead of killing the test program.
    signal(SIGPIPE, SIG_IGN);
    // Everything the child needs is made before the fork: the emulator's
    // thread may hold the allocator's lock at the moment of it.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The test's own variables first: the first of two of one name counts.
    std::vector<char*> envp;
    for (const std::string& e : options.Env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execve while
        // the originals go.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) _exit(126);
        // An ignored signal stays ignored across execve, so without this a child could miss the
        // SIGINT sent through Signal.
        signal(SIGINT, SIG_DFL);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied
        // from the test. Wait reports this as 127, and a failed chdir as 126.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // A negative status_ with a valid pid_ means the child has not been reaped, so the pid still
    // belongs to it.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CloseFd(in_);
    CloseFd(out_fd_);
    CloseFd(err_fd_);
}

void ChildProcess::Write(const std::string& text) {
    if (in_ < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::CloseInput() { CloseFd(in_); }

void ChildProcess::Signal(int sig) {
    if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

void ChildProcess::Pump(int timeoutMs) {
    pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // poll skips negative descriptors, so an end already closed needs no special case here.
    if (poll(p, 2, timeoutMs) <= 0) return;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        int& fd = i == 0 ? out_fd_ : err_fd_;
        // A hangup can come without POLLIN; the read is still needed to meet the end of the stream
        // and close the descriptor.
        if (fd < 0 || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            CloseFd(fd);  // a pty ends with EIO
    }
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // The text is looked for before the deadline and the closed ends, so output gathered earlier
    // counts even after the child has ended.
    while (err_.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || (out_fd_ < 0 && err_fd_ < 0)) return false;
        Pump(20);
    }
    return true;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    if (status_ >= 0) return status_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Draining on each round keeps a child with much output from blocking on a full pipe and
        // never ending.
        Pump(10);
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // What is still in the pipes.
            for (int i = 0; i < 50 && (out_fd_ >= 0 || err_fd_ >= 0); ++i) Pump(10);
            // Exit code 3 gives 3; an end by SIGINT (2) gives 128 + 2 = 130.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
            // The pid is reaped and may be reused, so Signal and the destructor must no longer act
            // on it.
            pid_ = -1;
            return -1;
        }
    }
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     ChildProcess::Options options) {
    ChildProcess child(program, args, std::move(options));
    child.Write(input);
    // A child that reads to the end of its input would otherwise run until the limit of Wait.
    child.CloseInput();
    ChildResult r;
    r.Status = child.Wait();
    r.Out = child.Out();
    r.Err = child.Err();
    return r;
}
