// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/parse_hex.h"

#include <algorithm>

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

HexNumber ParseHex(std::string_view text, int digits) {
    const std::size_t field = static_cast<std::size_t>(std::clamp(digits, 1, kMaxHexField));
    const std::size_t used = std::min(text.size(), field);
    const std::size_t pad = field - used;

    HexNumber result;
    // The padding zeros add nothing; the digits read take their weights
    // from their place in the whole field.
    for (std::size_t i = 0; i < used; ++i) {
        const int d = DigitValue(text[i]);
        if (d < 0) {
            result.Error = 1;
            return result;
        }
        result.Value += d << (4 * (field - 1 - pad - i));
    }
    return result;
}
