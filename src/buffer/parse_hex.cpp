#include "buffer/parse_hex.h"

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

HexNumber ParseHex(std::string_view text) {
    constexpr std::size_t kField = 5;
    char field[kField];
    const std::size_t used = text.size() < kField ? text.size() : kField;
    const std::size_t pad = kField - used;
    for (std::size_t i = 0; i < pad; ++i) field[i] = '0';
    for (std::size_t i = 0; i < used; ++i) field[pad + i] = text[i];

    HexNumber result;
    for (std::size_t i = 0; i < kField; ++i) {
        const int d = DigitValue(field[i]);
        if (d < 0) {
            result.Error = 1;
            return result;
        }
        result.Value += d << (4 * (kField - 1 - i));
    }
    return result;
}
