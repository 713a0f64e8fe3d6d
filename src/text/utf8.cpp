// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf8.h"

// Converts between code points and UTF-8 bytes, one character at a time. The encoder picks the
// length from the value and does not check it, while the decoder accepts well-formed characters
// only. Utf8Length steps through a text with the decoder, relying on its length of 1 after a
// failure.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Utf8Result DecodeUtf8(std::string_view s, char32_t* ch, std::size_t* length) {
    *length = 1;
    if (s.empty()) return Utf8Result::kIncomplete;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        *ch = b0;
        return Utf8Result::kChar;
    }
    // Lead bytes C2..F4 only: C0/C1 and F5.. never start a well-formed character.
    int extra;
    // The smallest value that needs this length; it exposes overlong forms, such as E0 80 80,
    // which decodes to 0.
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        min = 0x10000;
    } else
        return Utf8Result::kInvalid;
    // Keeps the lead byte's payload: 5 bits for one following byte, 4 for two, 3 for three.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if (static_cast<std::size_t>(k) >= s.size()) return Utf8Result::kIncomplete;
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return Utf8Result::kInvalid;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates and values above 10FFFF fit the bit pattern but are not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Utf8Result::kInvalid;
    *ch = cp;
    *length = static_cast<std::size_t>(extra) + 1;
    return Utf8Result::kChar;
}

std::size_t Utf8Length(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        char32_t ch = 0;
        std::size_t len = 1;
        // The result can be ignored: len is at least 1 either way, so the loop always advances.
        DecodeUtf8(s.substr(i), &ch, &len);
        i += len;
    }
    return count;
}
