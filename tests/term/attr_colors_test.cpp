// SPDX-License-Identifier: GPL-3.0-or-later
// VGA attributes on terminals of 16, 8 and no colours.
#include "term/attr_colors.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(AttrColors, VgaColoursInTerminalOrder) {
    // VGA: black blue green cyan red magenta brown lightgray, then the bright ones.
    // Terminal: black red green yellow blue magenta cyan white.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int vga = 0; vga < 16; ++vga) {
        SCOPED_TRACE(vga);
        EXPECT_EQ(AnsiOfVga(vga), expected[vga]);
    }
}

TEST(AttrColors, SixteenColours) {
    struct Case {
        uint8_t attr;
        CellStyle style;
    };
    const Case cases[] = {
        {0x07, {7, 0}},    // light gray on black
        {0x1F, {15, 4}},   // white on blue
        {0x4E, {11, 1}},   // yellow on red
        {0x30, {0, 6}},    // black on cyan
        {0x9F, {15, 12}},  // bit 7: bright blue background, not blink
        {0xE1, {4, 11}},   // blue on yellow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attr));
        EXPECT_EQ(StyleOfAttr(c.attr, ColorDepth::kSixteen), c.style);
    }
}

TEST(AttrColors, EightColoursShowBrightForegroundAsBold) {
    EXPECT_EQ(StyleOfAttr(0x1F, ColorDepth::kEight), (CellStyle{7, 4, true}));
    EXPECT_EQ(StyleOfAttr(0x17, ColorDepth::kEight), (CellStyle{7, 4, false}));
    EXPECT_EQ(StyleOfAttr(0xCE, ColorDepth::kEight), (CellStyle{3, 1, true}));  // bright red background drops to red
}

TEST(AttrColors, MonochromeLooks) {
    struct Case {
        uint8_t attr;
        bool bold, reverse, underline, invisible;
    };
    const Case cases[] = {
        {0x07, false, false, false, false}, {0x0F, true, false, false, false}, {0x70, false, true, false, false},
        {0x78, true, true, false, false},   {0x01, false, false, true, false}, {0x09, true, false, true, false},
        {0x00, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attr));
        const CellStyle s = StyleOfAttr(c.attr, ColorDepth::kMono);
        EXPECT_EQ(s.fg, -1);
        EXPECT_EQ(s.bold, c.bold);
        EXPECT_EQ(s.reverse, c.reverse);
        EXPECT_EQ(s.underline, c.underline);
        EXPECT_EQ(s.invisible, c.invisible);
    }
}

TEST(AttrColors, EveryCombinationHasItsOwnPairAndNormalIsPairZero) {
    for (ColorDepth depth : {ColorDepth::kSixteen, ColorDepth::kEight}) {
        const int n = depth == ColorDepth::kSixteen ? 16 : 8;
        std::set<int> pairs;
        for (int bg = 0; bg < n; ++bg)
            for (int fg = 0; fg < n; ++fg) {
                const int p = PairOf(fg, bg, depth);
                EXPECT_GE(p, 0);
                EXPECT_LT(p, PairCount(depth));
                pairs.insert(p);
            }
        EXPECT_EQ(static_cast<int>(pairs.size()), n * n);
        EXPECT_EQ(PairOf(7, 0, depth), 0);
    }
}

}  // namespace
