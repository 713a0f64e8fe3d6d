// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 866, the character set of every string the program holds.
//
// Source code writes texts in UTF-8; Cp866() converts them once to the one-byte
// form the screen and the lengths work with. Utf8FromCp866() goes back, for the
// terminal and for names handed to the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to CP866; a character with no CP866 form becomes '?'.
std::string Cp866(std::string_view utf8);

// CP866 to UTF-8 as text: bytes below 0x20 stay control characters.
std::string Utf8FromCp866(std::string_view cp866);

// The screen glyph of a CP866 code, control codes as their display glyphs
// (0x01 is U+263A, 0x7F is U+2302, 0xFF is the no-break space).
char32_t Cp866Glyph(uint8_t code);

// CP866 code of a Unicode character, or -1 when it has none. Control glyphs
// (U+263A ...) map back to their codes 1..31.
int Cp866FromUnicode(char32_t ch);

// Upper case of a CP866 letter (Latin and Cyrillic); other codes unchanged.
uint8_t Cp866Upper(uint8_t code);

// "текст"_cp: a UTF-8 literal converted to CP866.
inline std::string operator""_cp(const char* s, std::size_t n) { return Cp866(std::string_view(s, n)); }

// The CP866 no-break space that ends several messages.
inline constexpr char kNbsp = '\xFF';
