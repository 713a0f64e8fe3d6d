// SPDX-License-Identifier: GPL-3.0-or-later
// Running part of a test as a user without privileges. File permissions mean
// nothing to root, and the suite runs as root here and in CI; so a check of
// what a protection keeps from the operator runs in a child process that has
// become "nobody" (or, when the suite does not run as root, as the user it
// runs as). The child reports back a line of text through a pipe.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct TestUser {
    uid_t uid;
    gid_t gid;
    bool switchUser;  // the child must give up root for it
};

// The user to run as, or nothing with the reason in *why.
inline std::optional<TestUser> UnprivilegedUser(std::string* why) {
    if (geteuid() != 0) return TestUser{geteuid(), getegid(), false};
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
        *why = "running as root and there is no user \"nobody\" to run the check as";
        return std::nullopt;
    }
    return TestUser{pw->pw_uid, pw->pw_gid, true};
}

// Hands `path` (and what it holds, for a folder) to `user`, as if the
// operator had made it.
inline void GiveTo(const TestUser& user, const std::string& path) {
    if (lchown(path.c_str(), user.uid, user.gid) != 0) return;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& e : std::filesystem::directory_iterator(path)) GiveTo(user, e.path().string());
}

// Runs `body` in a child process as `user`; its text, or a line saying how
// the child failed. The child is stopped by an alarm after `guardSeconds`,
// so that a body that blocks fails the test instead of holding it up.
inline std::string RunAs(const TestUser& user, const std::function<std::string()>& body, unsigned guardSeconds = 20) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        alarm(guardSeconds);
        if (user.switchUser && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(3);
        const std::string text = body();
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "child could not become the user (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    return text;
}
