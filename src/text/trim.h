// SPDX-License-Identifier: GPL-3.0-or-later
// Texts without the blanks around them.
#pragma once

#include <string>
#include <string_view>

// `text` without the characters of `blanks` at its end.
std::string TrimmedRight(std::string_view text, std::string_view blanks = " ");

// `text` without the characters of `blanks` at both ends.
std::string Trimmed(std::string_view text, std::string_view blanks = " ");
