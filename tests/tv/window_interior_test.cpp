// SPDX-License-Identifier: GPL-3.0-or-later
// A window's interior where no view covers it, and static text wrapped at
// the edge of its view.
#include <gtest/gtest.h>

#include <memory>

#include "support/bare_app.h"
#include "term/memory_backend.h"
#include "tv/tv.h"

namespace {

using WindowInteriorTest = BareAppTest;

TEST_F(WindowInteriorTest, TheInteriorIsBlankNotTheDesktopBehind) {
    auto* w = new TWindow(TRect(10, 2, 30, 8), "W", wnNoNumber);
    TProgram::deskTop->Insert(w);
    // Screen rows 3..8; the interior is columns 11..28 of rows 4..7.
    EXPECT_EQ(backend.Text(11, 5, 18), std::string(18, ' '));
    EXPECT_EQ(backend.Attr(11, 5), 0x1F);  // blue window, active frame
}

TEST_F(WindowInteriorTest, StaticTextWrapsWithoutCarryingBlanksToTheNextLine) {
    auto* d = new TDialog(TRect(0, 0, 20, 8), "D");
    // Exactly as wide as the view (10), then blanks and a line break.
    auto* t = new TStaticText(TRect(1, 1, 11, 6),
                              "   abcd   "
                              "   \r\nnext\r\nsplit here now");
    d->Insert(t);
    TProgram::deskTop->Insert(d);
    const TPoint o = t->MakeGlobal({0, 0});
    EXPECT_EQ(backend.Text(o.x, o.y, 10), "   abcd   ");
    EXPECT_EQ(backend.Text(o.x, o.y + 1, 10), "next      ");
    EXPECT_EQ(backend.Text(o.x, o.y + 2, 10), "split here");
    EXPECT_EQ(backend.Text(o.x, o.y + 3, 10), "now       ");
}

}  // namespace
