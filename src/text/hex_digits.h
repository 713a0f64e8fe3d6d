// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as capital hexadecimal digits, for the screen, the command line and
// the session log alike.
#pragma once

#include <cstdint>
#include <string>

// The number of hex digits of `value` (at least 1).
constexpr int HexDigitCount(uint64_t value) {
    int n = 1;
    while (value >>= 4) ++n;
    return n;
}

// `value` in capital hex digits, zero-filled to `digits` (1 .. 16); a value
// that needs more digits shows all of them.
std::string HexDigitsAtLeast(uint64_t value, int digits);

// `value` as exactly `digits` capital hex digits (1 .. 16), the lowest ones
// kept.
std::string HexDigits(uint64_t value, int digits);

// An address as the screen shows it: five hex digits, more when needed.
std::string AddressText(uint32_t address);
