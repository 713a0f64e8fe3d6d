// SPDX-License-Identifier: GPL-3.0-or-later
#include "term/attr_colors.h"

// Turns attribute bytes into terminal styles and colour pairs. StyleOfAttr translates both colours
// here, and PairOf expects the translated numbers, not VGA ones.
int AnsiOfVga(int vga) {
    // Bits 0 (blue) and 2 (red) change places; intensity stays bit 3.
    static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kBase[vga & 7] | (vga & 8);
}

CellStyle StyleOfAttr(uint8_t attr, ColorDepth depth) {
    CellStyle s;
    const int fg = attr & 0x0F;
    const int bg = attr >> 4;
    switch (depth) {
    case ColorDepth::kSixteen:
        s.fg = AnsiOfVga(fg);
        s.bg = AnsiOfVga(bg);
        break;
    case ColorDepth::kEight:
        s.fg = AnsiOfVga(fg & 7);
        s.bg = AnsiOfVga(bg & 7);
        s.bold = (fg & 8) != 0;
        break;
    case ColorDepth::kMono:
        s.bold = (fg & 8) != 0;
        // A coloured background wins over the foreground's looks. Only 0 is invisible: foreground
        // 8 is bold instead.
        if ((bg & 7) != 0)
            s.reverse = true;
        else if (fg == 0)
            s.invisible = true;
        else if ((fg & 7) == 1)
            s.underline = true;
        break;
    }
    return s;
}

int PairCount(ColorDepth depth) {
    switch (depth) {
    case ColorDepth::kSixteen: return 256;
    case ColorDepth::kEight: return 64;
    case ColorDepth::kMono: break;
    }
    return 0;
}

int PairOf(int fg, int bg, ColorDepth depth) {
    const int n = depth == ColorDepth::kSixteen ? 16 : 8;
    const int count = n * n;
    const int index = bg * n + fg;
    const int normal = 0 * n + 7;  // light gray on black
    // Shifts the numbering so that the normal attribute lands on 0; adding `count` keeps lower
    // indexes positive: with 16 colours, black on black gives 0 - 7 + 256 = 249.
    return (index - normal + count) % count;
}
