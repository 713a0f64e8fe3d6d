// SPDX-License-Identifier: GPL-3.0-or-later
// The status line at the right edge: an item is drawn when its text fits, its
// closing blank may be cut, and clicks reach an item only where it is drawn.
#include <gtest/gtest.h>

#include <string>

#include "support/bare_app.h"
#include "tv/tv.h"

namespace {

constexpr uint16_t cmWide = 100, cmLast = 101;

class StatusLineEdgeTest : public BareAppTest {
protected:
    // A first item of 66 cells (columns 0..65), then "~L~" followed by
    // lastLength - 1 letters, whose leading blank stands at column 66.
    void Build(int lastLength) {
        const std::string wide = "~W~" + std::string(63, 'w');
        const std::string last = "~L~" + std::string(static_cast<std::size_t>(lastLength - 1), 'l');
        TStatusDef def;
        def.items = {{wide, kbF2, cmWide}, {last, kbF3, cmLast}};
        auto* line = new TStatusLine(TRect(0, 24, 80, 25), {def});
        app->Insert(line);
        TProgram::statusLine = line;
    }
    // The command a click at column x of the bottom row gives, 0 for none.
    uint16_t ClickAt(int x) {
        backend.PushMouse(evMouseDown, x, 24);
        backend.PushMouse(evMouseUp, x, 24, 0);
        TEvent e;
        app->GetEvent(e);  // the status line takes the whole click
        if (!app->HasPendingEvent()) return 0;
        app->GetEvent(e);
        return e.what == evCommand ? e.command : 0;
    }
};

TEST_F(StatusLineEdgeTest, AnItemIsDrawnWhenItsTextFitsAndAnswersOnlyWhereDrawn) {
    struct Case {
        int length;  // characters of the last item's text
        bool drawn;
        int lastTextCell;  // its last letter's column
    };
    for (const Case c : {Case{12, true, 78}, Case{13, true, 79}, Case{14, false, 80}}) {
        SCOPED_TRACE(c.length);
        TearDown();
        SetUp();
        Build(c.length);
        // The leading blank and the letters, in the status line's colours.
        EXPECT_EQ(backend.Char(67, 24), c.drawn ? 'L' : ' ');
        EXPECT_EQ(backend.Attr(67, 24), c.drawn ? 0x74 : 0x70);  // shortcut letter
        EXPECT_EQ(backend.Attr(68, 24), 0x70);
        if (c.drawn) {
            EXPECT_EQ(backend.Char(c.lastTextCell, 24), 'l');
            for (int x = 68; x <= c.lastTextCell; ++x) EXPECT_EQ(backend.Char(x, 24), 'l') << x;
        } else {
            for (int x = 66; x < 80; ++x) EXPECT_EQ(backend.Char(x, 24), ' ') << x;
        }
        EXPECT_EQ(ClickAt(66), c.drawn ? cmLast : 0);
        EXPECT_EQ(ClickAt(79), c.drawn ? cmLast : 0);
        EXPECT_EQ(ClickAt(65), cmWide);
        // The key works whether or not the item is shown.
        TEvent key = KeyEventForCode(kbF3);
        TProgram::statusLine->HandleEvent(key);
        EXPECT_EQ(key.what, evCommand);
        EXPECT_EQ(key.command, cmLast);
    }
}

}  // namespace
