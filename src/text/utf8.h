// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 pieces: encoding a glyph and decoding one
// character of terminal input, which may arrive split across reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t ch);

enum class Utf8Result { kChar, kIncomplete, kInvalid };

// Decodes the character that starts at s[0]. kChar: *ch and *length are set.
// kIncomplete: s is a valid but unfinished start. kInvalid: s[0] does not
// start a well-formed character (*length is 1).
Utf8Result DecodeUtf8(std::string_view s, char32_t* ch, std::size_t* length);

// Number of characters in UTF-8 text (a malformed byte counts as one).
std::size_t Utf8Length(std::string_view s);
