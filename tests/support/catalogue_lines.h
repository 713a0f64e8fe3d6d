// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of the catalogue files for tests that write their own lists.
#pragma once

#include <string>

// A part-base line with its fields at their positions: the maker in 1-29, a
// blank, the part in 31-42, then the key, then the line end.
inline std::string BaseLine(const std::string& maker, const std::string& part, const std::string& key) {
    std::string line = maker;
    line.resize(29, ' ');
    line += ' ';
    std::string p = part;
    p.resize(12, ' ');
    return line + p + key + "\n";
}

// A chip line: family, device code, size, Vpp, algorithm, Vcc, data width,
// the nine flags (program erase compare security ramtest mode read blank id),
// then the reserved columns, the option and the name.
inline std::string ChipLine(int family, int code, int size, const std::string& modes, const std::string& flags,
                            const std::string& name) {
    return std::to_string(family) + " " + std::to_string(code) + " " + std::to_string(size) + " " + modes + " " +
           flags + " 0 0 0 0 0 0 0 0 0 " + name + "\n";
}

inline constexpr const char* kEpromModes = "0 1 1 8";
inline constexpr const char* kEpromFlags = "1 0 1 0 0 1 1 1 1";
inline constexpr const char* kFlashFlags = "1 1 1 0 0 0 1 1 1";
