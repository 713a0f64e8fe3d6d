// SPDX-License-Identifier: GPL-3.0-or-later
// Runs shell commands for the installation tests.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

struct ShellResult {
    int status = -1;  // the exit status; -1 when the command did not exit
    std::string output;
};

// Runs `command` with /bin/sh and returns its standard output.
inline ShellResult Shell(const std::string& command) {
    ShellResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// `path` quoted for the shell.
inline std::string Quote(const std::filesystem::path& path) {
    std::string q = "'";
    for (char c : path.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
