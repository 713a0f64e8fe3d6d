// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/cp866.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/utf8.h"

namespace {

// Glyphs of codes 0x00..0x1F as the text screen shows them; 0 shows as a blank.
constexpr char32_t kControlGlyphs[32] = {U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙',
                                         U'♂', U'♀', U'♪', U'♫', U'☼', U'►', U'◄', U'↕', U'‼', U'¶', U'§',
                                         U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};

// Codes 0x80..0xFF.
constexpr char32_t kHigh[128] = {
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0'};

// The code of every glyph above ASCII, sorted by glyph: made by the
// compiler, so nothing of it is built or written at run time.
struct GlyphCode {
    char32_t glyph;
    uint8_t code;
};

// Holds 31 control glyphs, the 128 high codes and the house sign of 0x7F. Cp866FromUnicode
// searches it by halves, so it must stay in ascending glyph order.
constexpr std::array<GlyphCode, 31 + 128 + 1> kReverse = [] {
    std::array<GlyphCode, 31 + 128 + 1> t{};
    std::size_t n = 0;
    // Code 0 is left out: its glyph is a plain space, which Cp866FromUnicode answers as 0x20
    // before it searches.
    for (int i = 1; i < 32; ++i) t[n++] = {kControlGlyphs[i], static_cast<uint8_t>(i)};
    for (int i = 0; i < 128; ++i) t[n++] = {kHigh[i], static_cast<uint8_t>(0x80 + i)};
    t[n++] = {U'⌂', 0x7F};
    std::sort(t.begin(), t.end(), [](const GlyphCode& a, const GlyphCode& b) { return a.glyph < b.glyph; });
    return t;
}();
// After the sort equal glyphs would be neighbours, so comparing neighbours is enough; a duplicate
// in the tables stops the build.
static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](const GlyphCode& a, const GlyphCode& b) { return a.glyph == b.glyph; }) ==
                  kReverse.end(),
              "every glyph stands for one code");

}  // namespace

int Cp866FromUnicode(char32_t ch) {
    // ASCII, control characters included, maps to itself, so U+007F and U+2302 both give 0x7F.
    if (ch < 0x80) return static_cast<int>(ch);
    const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                                     [](const GlyphCode& g, char32_t c) { return g.glyph < c; });
    // The search stops at the first glyph not below ch, which may be a larger one; only an exact
    // match counts.
    return it == kReverse.end() || it->glyph != ch ? -1 : it->code;
}

std::string Cp866(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        // Starts at 1 so that the loop moves on even if the decoder sets no length.
        std::size_t len = 1;
        const int code = DecodeUtf8(utf8.substr(i), &cp, &len) == Utf8Result::kChar ? Cp866FromUnicode(cp) : -1;
        out += static_cast<char>(code < 0 ? '?' : code);
        i += len;
    }
    return out;
}

std::string Utf8FromCp866(std::string_view cp866) {
    std::string out;
    // Two bytes suit Cyrillic letters; box-drawing glyphs take three, so the string may still
    // grow.
    out.reserve(cp866.size() * 2);
    for (char c : cp866) {
        // Where char is signed, codes from 0x80 up would be negative and pass for ASCII without
        // this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            AppendUtf8(out, kHigh[b - 0x80]);
    }
    return out;
}

// Unlike Utf8FromCp866, this gives codes 1..31 and 0x7F their pictures: 0x01 gives U+263A, not a
// control character.
char32_t Cp866Glyph(uint8_t code) {
    if (code < 32) return kControlGlyphs[code];
    if (code == 0x7F) return U'⌂';
    if (code < 0x80) return code;
    return kHigh[code - 0x80];
}

uint8_t Cp866Upper(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
    if (c >= 0xA0 && c <= 0xAF) return static_cast<uint8_t>(c - 0x20);  // а..п
    // The small letters lie in two runs with the box-drawing codes between them, hence two
    // distances: 0xA0 becomes 0x80, but 0xE0 becomes 0x90.
    if (c >= 0xE0 && c <= 0xEF) return static_cast<uint8_t>(c - 0x50);  // р..я
    if (c == 0xF1) return 0xF0;                                         // ё
    return c;
}
