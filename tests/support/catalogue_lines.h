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
