// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/trim.h"

// Finds the outermost characters not in the blank set and copies what lies between.
std::string TrimmedRight(std::string_view text, std::string_view blanks) {
    const std::size_t last = text.find_last_not_of(blanks);
    return std::string(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1));
}

std::string Trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks only ends here; substr(npos) would throw.
    if (first == std::string_view::npos) return {};
    return TrimmedRight(text.substr(first), blanks);
}
