// SPDX-License-Identifier: GPL-3.0-or-later
// Scroll bars: drawing, the value's limits and broadcasts, clicks, drags
// and keys, and the standard bars of a window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/bare_app.h"
#include "term/memory_backend.h"
#include "tv/scroll_bar.h"
#include "tv/tv.h"

namespace {

// A window that records the scroll bar broadcasts it receives.
class RecordingWindow : public TWindow {
public:
    RecordingWindow(const TRect& r) : TWindow(r, "W", wnNoNumber) {}
    void HandleEvent(TEvent& event) override {
        if (event.what == evBroadcast && (event.command == cmScrollBarChanged || event.command == cmScrollBarClicked))
            seen.push_back(event.command);
        TWindow::HandleEvent(event);
    }
    std::vector<uint16_t> seen;
};

class ScrollBarTest : public BareAppTest {
protected:
    void SetUp() override {
        BareAppTest::SetUp();
        // Window at screen column 10, row 3 (desktop row 2), 20 x 12.
        window = new RecordingWindow(TRect(10, 2, 30, 14));
        TProgram::deskTop->Insert(window);
        bar = StandardScrollBar(window, sbVertical | sbHandleKeyboard);
    }
    void TearDown() override { BareAppTest::TearDown(); }
    // Screen position of a cell of the bar.
    TPoint At(int along) const { return bar->MakeGlobal({0, along}); }
    void Click(TPoint p, bool up = true) {
        backend.PushMouse(evMouseDown, p.x, p.y);
        if (up) backend.PushMouse(evMouseUp, p.x, p.y, 0);
        TEvent e;
        app->GetEvent(e);
        app->HandleEvent(e);
    }
    void Key(uint16_t code) {
        backend.PushKey(code);
        TEvent e;
        app->GetEvent(e);
        app->HandleEvent(e);
    }

    RecordingWindow* window = nullptr;
    TScrollBar* bar = nullptr;
};

TEST_F(ScrollBarTest, StandardBarsSitInsideTheFrameAndFollowTheWindow) {
    EXPECT_EQ(bar->GetBounds(), TRect(19, 1, 20, 11));
    TScrollBar* h = StandardScrollBar(window, sbHorizontal);
    EXPECT_EQ(h->GetBounds(), TRect(2, 11, 18, 12));
    EXPECT_FALSE(h->Vertical());
    EXPECT_TRUE(bar->Vertical());
    window->ChangeBounds(TRect(10, 2, 40, 20));
    EXPECT_EQ(bar->GetBounds(), TRect(29, 1, 30, 17));
    EXPECT_EQ(h->GetBounds(), TRect(2, 17, 28, 18));
}

TEST_F(ScrollBarTest, DrawsArrowsPageAreaAndIndicatorAtTheValue) {
    bar->SetParams(50, 0, 100, 5, 1);
    // Ten cells: arrows at both ends, eight track cells; 50 of 0..100 sits at cell 5.
    std::string column;
    for (int i = 0; i < 10; ++i) column += backend.Text(At(i).x, At(i).y, 1);
    EXPECT_EQ(column, "▲▒▒▒▒■▒▒▒▼");
    bar->SetValue(0);
    EXPECT_EQ(backend.Text(At(1).x, At(1).y, 1), "■");
    bar->SetValue(100);
    EXPECT_EQ(backend.Text(At(8).x, At(8).y, 1), "■");
    // Window palette entries 4 and 5 (blue window): page 0x31, controls 0x31.
    EXPECT_EQ(backend.Attr(At(0).x, At(0).y), 0x31);
}

TEST_F(ScrollBarTest, ValueStaysInsideItsLimitsAndOnlyChangesBroadcast) {
    bar->SetParams(5, 0, 10, 4, 1);
    window->seen.clear();
    bar->SetValue(99);
    EXPECT_EQ(bar->value, 10);
    bar->SetValue(-3);
    EXPECT_EQ(bar->value, 0);
    bar->SetValue(0);  // no change: no broadcast
    EXPECT_EQ(window->seen, (std::vector<uint16_t>{cmScrollBarChanged, cmScrollBarChanged}));
    bar->SetParams(0, 7, 3, 1, 1);  // a maximum below the minimum is raised to it
    EXPECT_EQ(bar->maxVal, 7);
    EXPECT_EQ(bar->value, 7);
}

TEST_F(ScrollBarTest, ClicksStepByArrowAndPage) {
    bar->SetParams(10, 0, 40, 8, 1);
    struct Case {
        int cell;
        int expected;
    };
    // The indicator of 10 in 0..40 stands at cell 3; the page area runs past it.
    const Case cases[] = {{9, 11}, {0, 10}, {8, 18}, {1, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        window->seen.clear();
        Click(At(c.cell));
        EXPECT_EQ(bar->value, c.expected);
        ASSERT_FALSE(window->seen.empty());
        EXPECT_EQ(window->seen.front(), cmScrollBarClicked);
    }
}

TEST_F(ScrollBarTest, HoldingAnArrowRepeatsTheStep) {
    bar->SetParams(0, 0, 40, 8, 1);
    const TPoint down = At(9);
    backend.PushMouse(evMouseDown, down.x, down.y);
    for (int i = 0; i < 3; ++i) backend.PushMouse(evMouseAuto, down.x, down.y);
    backend.PushMouse(evMouseUp, down.x, down.y, 0);
    TEvent e;
    app->GetEvent(e);
    app->HandleEvent(e);
    EXPECT_EQ(bar->value, 4);
}

TEST_F(ScrollBarTest, DraggingTheIndicatorSetsTheValue) {
    bar->SetParams(0, 0, 70, 8, 1);
    const TPoint from = At(1), to = At(8), mid = At(4);
    backend.PushMouse(evMouseDown, from.x, from.y);
    backend.PushMouse(evMouseMove, mid.x, mid.y);
    backend.PushMouse(evMouseMove, to.x, to.y + 5);  // past the end: kept at the last track cell
    backend.PushMouse(evMouseUp, to.x, to.y + 5, 0);
    TEvent e;
    app->GetEvent(e);
    app->HandleEvent(e);
    EXPECT_EQ(bar->value, 70);
}

TEST_F(ScrollBarTest, KeysMoveTheBarThatHandlesTheKeyboard) {
    bar->SetParams(5, 0, 20, 6, 1);
    struct Case {
        uint16_t key;
        int expected;
    };
    const Case cases[] = {{kbDown, 6}, {kbUp, 5}, {kbPgDn, 11}, {kbPgUp, 5}, {kbCtrlPgDn, 20}, {kbCtrlPgUp, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Key(c.key);
        EXPECT_EQ(bar->value, c.expected);
    }
}

}  // namespace
