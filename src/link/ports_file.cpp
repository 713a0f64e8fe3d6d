// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ports_file.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string UserPortsFile() {
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    fs::path config;
    // An empty value starts with its terminator, so the slash test rejects it too.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        config = fs::path(home) / ".config";
    else
        return {};
    return (config / "vertan" / kPortsFileName).string();
}

std::string PortsFilePath() {
    // Given ec, the check below yields false on a system error instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(kPortsFileName, ec)) return kPortsFileName;
    const std::string user = UserPortsFile();
    // Without a configuration folder the bare name comes back, so the result is never empty.
    return user.empty() ? kPortsFileName : user;
}
