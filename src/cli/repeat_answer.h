// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's answer between two chips of a production loop (--repeat,
// alone or over a gang): only an empty line goes on, so that no answer is
// ever taken for a yes it was not.
#pragma once

#include <istream>
#include <ostream>
#include <string>

enum class RepeatAnswer { Next, Stop, EndOfInput };

// Reads lines from `in` until one decides: an empty line (blanks and a CR
// of a CR LF line end count as empty) is Next; "q", "quit", "n" or "no" in
// any case is Stop; the end of the input (or a read interrupted by a
// signal) is EndOfInput. After any other line `again` is written to
// `prompt` and the next line is read.
RepeatAnswer AskForNextChip(std::istream& in, std::ostream& prompt, const std::string& again);
