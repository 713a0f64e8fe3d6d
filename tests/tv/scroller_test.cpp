// SPDX-License-Identifier: GPL-3.0-or-later
// The scroller: limits, scrolling through its bars, drawing held back while
// hidden, bars that follow its activity.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/bare_app.h"
#include "term/memory_backend.h"
#include "tv/program.h"
#include "tv/scroll_bar.h"
#include "tv/scroller.h"
#include "tv/window.h"

namespace {

// Shows the virtual point at each cell's place: row y of the view holds
// "<delta.y + y>:<delta.x>", and counts its drawings.
class NumberScroller : public TScroller {
public:
    using TScroller::TScroller;
    void Draw() override {
        ++draws;
        for (int y = 0; y < size.y; ++y) {
            WriteChar(0, y, ' ', 1, size.x);
            WriteStr(0, y, std::to_string(delta.y + y) + ":" + std::to_string(delta.x), 1);
        }
    }
    int draws = 0;
};

class ScrollerTest : public BareAppTest {
protected:
    void SetUp() override {
        BareAppTest::SetUp();
        // A 30 x 12 window at desktop (5, 2): interior 28 x 10 at screen (6, 4).
        window = new TWindow(TRect(5, 2, 35, 14), "Scroll", wnNoNumber);
        vBar = StandardScrollBar(window, sbVertical | sbHandleKeyboard);
        hBar = StandardScrollBar(window, sbHorizontal);
        TRect inner = window->GetExtent();
        inner.Grow(-1, -1);
        scroller = new NumberScroller(inner, hBar, vBar);
        window->Insert(scroller);
    }
    void TearDown() override {
        if (!window->owner) delete window;  // never shown
        BareAppTest::TearDown();
    }
    void Show() { TProgram::deskTop->Insert(window); }
    std::string Cell(int row, int len = 6) { return backend.Text(6, 4 + row, len); }

    TWindow* window = nullptr;
    TScrollBar* vBar = nullptr;
    TScrollBar* hBar = nullptr;
    NumberScroller* scroller = nullptr;
};

TEST_F(ScrollerTest, LimitGivesTheBarsTheRangeBeyondTheView) {
    scroller->SetLimit(100, 50);
    EXPECT_EQ(scroller->limit, (TPoint{100, 50}));
    EXPECT_EQ(hBar->minVal, 0);
    EXPECT_EQ(hBar->maxVal, 100 - 28);
    EXPECT_EQ(vBar->maxVal, 50 - 10);
    EXPECT_EQ(vBar->pgStep, 9);  // a page keeps one line in view
    EXPECT_EQ(hBar->pgStep, 27);

    // An area no larger than the view leaves nothing to scroll.
    scroller->SetLimit(20, 10);
    EXPECT_EQ(hBar->maxVal, 0);
    EXPECT_EQ(vBar->maxVal, 0);
    scroller->ScrollTo(5, 5);
    EXPECT_EQ(scroller->delta, (TPoint{0, 0}));
}

TEST_F(ScrollerTest, WithoutBarsItKeepsDeltaInsideTheLimits) {
    auto* bare = new NumberScroller(TRect(1, 1, 11, 6), nullptr, nullptr);  // 10 x 5
    window->Insert(bare);
    bare->SetLimit(30, 20);
    bare->ScrollTo(25, 4);
    EXPECT_EQ(bare->delta, (TPoint{20, 4}));
    bare->ScrollTo(-1, 99);
    EXPECT_EQ(bare->delta, (TPoint{0, 15}));
    bare->SetLimit(12, 8);  // a smaller area pulls delta in
    EXPECT_EQ(bare->delta, (TPoint{0, 3}));
}

TEST_F(ScrollerTest, ScrollToMovesDeltaTextAndCursorOnce) {
    scroller->SetLimit(100, 50);
    Show();
    EXPECT_EQ(Cell(0), "0:0   ");
    scroller->cursor = {4, 6};
    const int before = scroller->draws;
    scroller->ScrollTo(3, 5);
    EXPECT_EQ(scroller->delta, (TPoint{3, 5}));
    EXPECT_EQ(hBar->value, 3);
    EXPECT_EQ(vBar->value, 5);
    EXPECT_EQ(Cell(0), "5:3   ");
    EXPECT_EQ(Cell(9), "14:3  ");
    // One drawing for both bars, and the cursor stays on its piece of text.
    EXPECT_EQ(scroller->draws, before + 1);
    EXPECT_EQ(scroller->cursor, (TPoint{1, 1}));

    // Out of range: kept at the bars' ends.
    scroller->ScrollTo(500, -3);
    EXPECT_EQ(scroller->delta, (TPoint{72, 0}));
}

TEST_F(ScrollerTest, TheBarsScrollIt) {
    scroller->SetLimit(100, 50);
    Show();
    // A click on the down arrow of the vertical bar (screen column 34, row 13).
    backend.PushMouse(evMouseDown, 34, 13);
    backend.PushMouse(evMouseUp, 34, 13);
    // The bar takes the keys the focused scroller leaves (post-process).
    backend.PushKey(kbPgDn);
    while (!backend.Empty()) {
        TEvent e;
        app->GetEvent(e);
        app->HandleEvent(e);
    }
    EXPECT_EQ(scroller->delta.y, 1 + 9);
    EXPECT_EQ(Cell(0), "10:0  ");
}

TEST_F(ScrollerTest, ADrawHeldWhileHiddenIsDoneOnceExposed) {
    scroller->SetLimit(100, 50);
    scroller->ScrollTo(0, 7);  // the window is on no screen yet
    EXPECT_EQ(scroller->draws, 0);
    EXPECT_EQ(scroller->delta.y, 7);
    Show();
    EXPECT_TRUE(scroller->GetState(sfExposed));
    EXPECT_GE(scroller->draws, 1);
    EXPECT_EQ(Cell(0), "7:0   ");
}

TEST_F(ScrollerTest, BarsShowWhileTheScrollerIsActiveAndSelected) {
    Show();
    EXPECT_TRUE(scroller->GetState(sfActive | sfSelected));
    EXPECT_TRUE(vBar->GetState(sfVisible));
    EXPECT_TRUE(hBar->GetState(sfVisible));

    // Another window in front takes the activity: the bars go.
    auto* other = new TWindow(TRect(40, 2, 70, 10), "Other", wnNoNumber);
    TProgram::deskTop->Insert(other);
    EXPECT_FALSE(scroller->GetState(sfActive));
    EXPECT_FALSE(vBar->GetState(sfVisible));
    EXPECT_FALSE(hBar->GetState(sfVisible));

    delete other;
    EXPECT_TRUE(vBar->GetState(sfVisible));
}

}  // namespace
