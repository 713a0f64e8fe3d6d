// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal numbers typed by the operator and shown on the screen.
//
// Every address and offset the operator types and every digit pair of the
// hex editor goes through ParseHex, so all of them read numbers the same way:
// a field of a fixed number of hex digits, right-aligned. Five digits unless
// the caller asks for more: the buffer and file offsets and the chip range
// reach past 1 MiB and take six. The screen writes numbers with
// text/hex_digits.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The widest field ParseHex reads.
inline constexpr int kMaxHexField = 7;

struct HexNumber {
    int32_t Value = 0;  // 0 .. 16^digits - 1
    int Error = 0;      // 0 = number read, 1 = a character that is not a hex digit was met
};

// Reads Text as a field of `digits` hex digits (1 .. kMaxHexField; five by
// default): a shorter text is taken with zero digits in front of it (the
// empty text reads as 0), a longer one by its first `digits` characters only.
// Small letters count as capitals. At the first character that is not a hex
// digit, Error is 1 and Value keeps the digits before it at their weights.
HexNumber ParseHex(std::string_view text, int digits = 5);
