// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/hex_digits.h"

#include <algorithm>
#include <cstdio>

// Formats through snprintf, with the width clamped to 1..16 so the text fits the buffer.
std::string HexDigitsAtLeast(uint64_t value, int digits) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llX", std::clamp(digits, 1, 16), static_cast<unsigned long long>(value));
    return buf;
}

std::string HexDigits(uint64_t value, int digits) {
    digits = std::clamp(digits, 1, 16);
    // Shifting by 64 bits is undefined, so 16 digits get their own mask. Two digits give 0xFF:
    // 0x1234 becomes "34".
    const uint64_t mask = digits == 16 ? ~uint64_t{0} : (uint64_t{1} << (4 * digits)) - 1;
    return HexDigitsAtLeast(value & mask, digits);
}

std::string AddressText(uint32_t address) { return HexDigitsAtLeast(address, address > 0xFFFFF ? 6 : 5); }
