// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard codes of typed characters: a key press carries the scan code of
// the key's position and the character it produced. The Russian
// layout (ЙЦУКЕН) shares the keys of the Latin one, so "у" carries the scan
// code of E and Alt+"у" is Alt+E.
#include <array>

#include "text/cp866.h"
#include "tv/event.h"

namespace {

// Scan codes of the US keyboard positions for the printable ASCII characters,
// shifted and unshifted.
constexpr std::array<uint8_t, 128> MakeAsciiScanTable() {
    std::array<uint8_t, 128> t{};
    constexpr const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    constexpr const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "ZXCVBNM<>?"};
    constexpr uint8_t firsts[] = {0x02, 0x10, 0x1E, 0x2C};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i] != '\0'; ++i) {
            t[static_cast<uint8_t>(rows[r][i])] = static_cast<uint8_t>(firsts[r] + i);
            t[static_cast<uint8_t>(shifted[r][i])] = static_cast<uint8_t>(firsts[r] + i);
        }
    }
    t['\\'] = 0x2B;
    t['|'] = 0x2B;
    t[' '] = 0x39;
    return t;
}

constexpr std::array<uint8_t, 128> kAsciiScan = MakeAsciiScanTable();

// The Latin key under each Cyrillic letter of the Russian layout, а..я
// in alphabet order (lower case; upper case shares the keys).
constexpr char kCyrillicKeys[33] = {
    'f', ',', 'd', 'u', 'l', 't', ';', 'p', 'b', 'q', 'r', 'k', 'v', 'y',  'j', 'g',  // а..п
    'h', 'c', 'n', 'e', 'a', '[', 'w', 'x', 'i', 'o', ']', 's', 'm', '\'', '.', 'z',  // р..я
    '`'};                                                                             // ё

// Index of a CP866 Cyrillic letter in kCyrillicKeys, -1 if it is none.
int CyrillicIndex(uint8_t ch) {
    if (ch >= 0x80 && ch <= 0x9F) return ch - 0x80;       // А..Я
    if (ch >= 0xA0 && ch <= 0xAF) return ch - 0xA0;       // а..п
    if (ch >= 0xE0 && ch <= 0xEF) return ch - 0xE0 + 16;  // р..я
    if (ch == 0xF0 || ch == 0xF1) return 32;              // Ё ё
    return -1;
}

bool IsLetter(uint8_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || CyrillicIndex(ch) >= 0; }

}  // namespace

uint8_t ScanCodeOfChar(uint8_t ch) {
    if (ch < 0x80) return kAsciiScan[ch];
    const int c = CyrillicIndex(ch);
    if (c >= 0) return kAsciiScan[static_cast<uint8_t>(kCyrillicKeys[c])];
    if (ch == 0xFC) return kAsciiScan['#'];  // "№" is Shift+3 in the Russian layout
    return 0;
}

uint16_t AltCodeOfChar(uint8_t ch) {
    if (ch >= '1' && ch <= '9') return static_cast<uint16_t>((0x78 + ch - '1') << 8);
    if (ch == '0') return 0x8100;
    if (!IsLetter(ch)) return 0;
    return static_cast<uint16_t>(ScanCodeOfChar(ch) << 8);
}

TEvent KeyEventForChar(uint8_t ch) {
    uint8_t scan = ScanCodeOfChar(ch);
    switch (ch) {
    case 0x08: scan = 0x0E; break;  // Backspace
    case 0x09: scan = 0x0F; break;  // Tab
    case 0x0A:                      // Ctrl+Enter
    case 0x0D: scan = 0x1C; break;  // Enter
    case 0x1B: scan = 0x01; break;  // Esc
    case 0x1C: scan = 0x2B; break;  // Ctrl+backslash
    case 0x1D: scan = 0x1B; break;  // Ctrl+]
    case 0x1E: scan = 0x07; break;  // Ctrl+^
    case 0x1F: scan = 0x0C; break;  // Ctrl+_
    default:
        if (ch >= 0x01 && ch <= 0x1A) scan = kAsciiScan['a' + ch - 1];  // Ctrl+letter
        break;
    }
    TEvent e;
    e.what = evKeyDown;
    e.charCode = ch;
    e.scanCode = scan;
    e.keyCode = static_cast<uint16_t>(scan << 8 | ch);
    return e;
}

TEvent KeyEventForCode(uint16_t keyCode) {
    TEvent e;
    e.what = evKeyDown;
    e.keyCode = keyCode;
    e.charCode = static_cast<uint8_t>(keyCode & 0xFF);
    e.scanCode = static_cast<uint8_t>(keyCode >> 8);
    return e;
}
