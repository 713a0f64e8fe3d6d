// SPDX-License-Identifier: GPL-3.0-or-later
// Texts broken into lines at their blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends to `out` the lines of the UTF-8 `text`, each at most `width`
// characters, broken at blanks where it can; a word longer than a line is
// cut at the line's width.
void WrapInto(std::vector<std::string>& out, std::string_view text, int width);
