// SPDX-License-Identifier: GPL-3.0-or-later
// How a VGA text attribute is shown on a terminal.
//
// The attribute byte holds the foreground in the low nibble and the background
// in bits 4-6; bit 7 is a bright background (the blink bit, switched to
// intensity as the framework did). VGA numbers its colours blue=1, red=4;
// terminals number them red=1, blue=4, so colours are translated. A terminal
// with 16 colours shows every attribute; one with 8 shows the bright
// foregrounds as bold and loses the bright backgrounds; one without colours
// shows the monochrome adapter's looks (reverse, underline, bold, invisible).
#pragma once

#include <cstdint>

enum class ColorDepth { kMono, kEight, kSixteen };

struct CellStyle {
    int fg = -1;  // terminal colour number, -1 without colours
    int bg = -1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
    bool invisible = false;  // drawn as a blank
    bool operator==(const CellStyle&) const = default;
};

// Terminal colour number (0-15) of a VGA colour (0-15).
int AnsiOfVga(int vga);

CellStyle StyleOfAttr(uint8_t attr, ColorDepth depth);

// Number of colour pairs a depth needs (0 for kMono).
int PairCount(ColorDepth depth);

// Colour pair of a foreground and background (terminal numbers). Pair 0 is
// the terminal's default pair; it is given to light gray on black, the
// console's normal attribute, so every other combination gets 1..count-1.
int PairOf(int fg, int bg, ColorDepth depth);
