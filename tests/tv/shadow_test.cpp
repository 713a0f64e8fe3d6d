// SPDX-License-Identifier: GPL-3.0-or-later
// A shadowed window darkens the two columns at its right and the row below it.
#include <gtest/gtest.h>

#include "support/bare_app.h"
#include "tv/tv.h"

namespace {

using ShadowTest = BareAppTest;

TEST_F(ShadowTest, TheShadowKeepsTheCharactersBehindInDarkGrey) {
    auto* w = new TWindow(TRect(10, 2, 30, 8), "W", wnNoNumber);  // screen rows 3..8
    TProgram::deskTop->Insert(w);
    // Right of the window, from its second row down; the desktop pattern stays.
    for (int y = 4; y <= 9; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(backend.Char(30, y), 0xB0);
        EXPECT_EQ(backend.Attr(30, y), 0x08);
        EXPECT_EQ(backend.Attr(31, y), 0x08);
        EXPECT_NE(backend.Attr(32, y), 0x08);
    }
    EXPECT_NE(backend.Attr(30, 3), 0x08);  // the first row casts none
    // Below the window, from its third column on.
    EXPECT_NE(backend.Attr(11, 9), 0x08);
    EXPECT_EQ(backend.Attr(12, 9), 0x08);
    EXPECT_EQ(backend.Attr(29, 9), 0x08);

    // Gone with the window.
    delete w;
    EXPECT_EQ(backend.Attr(30, 5), backend.Attr(40, 5));
    EXPECT_EQ(backend.Attr(12, 9), backend.Attr(40, 9));
}

TEST_F(ShadowTest, AViewDrawnBehindStaysShadowed) {
    auto* back = new TWindow(TRect(0, 0, 60, 20), "Back", wnNoNumber);
    TProgram::deskTop->Insert(back);
    auto* front = new TWindow(TRect(10, 2, 30, 8), "Front", wnNoNumber);
    TProgram::deskTop->Insert(front);
    back->DrawView();
    EXPECT_EQ(backend.Attr(30, 5), 0x08);
    EXPECT_EQ(backend.Attr(20, 9), 0x08);
}

}  // namespace
