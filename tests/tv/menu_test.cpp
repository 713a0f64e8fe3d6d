// SPDX-License-Identifier: GPL-3.0-or-later
// Menus of the framework on the memory backend: items drawn and chosen as
// their commands allow, the window commands, hot letters shared by several
// titles, and a drag from a title onto an item.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/bare_app.h"
#include "tv/tv.h"

namespace {

enum : uint16_t { cmOne = 100, cmTwo = 101, cmSort = 111, cmBig = 120, cmMail = 130, cmView = 140 };

// Bar: " Alpha  Set  Beta  Send  Show " from column 1; "S" is the hot letter
// of three titles. Alpha's box (columns 1..17, rows 1..5) holds One (F3),
// Close (Alt+F3, the framework's window command) and Two.
class MenuApp : public TApplication {
public:
    TMenuBar* InitMenuBar(TRect r) override {
        r.b.y = r.a.y + 1;
        return new TMenuBar(
            r, {
                   SubMenu("~A~lpha", 0,
                           {MenuItem("~O~ne", cmOne, kbF3, 0, "F3"), MenuItem("~C~lose", cmClose, kbAltF3, 0, "Alt-F3"),
                            MenuItem("~T~wo", cmTwo, kbNoKey, 0)}),
                   SubMenu("~S~et", 0, {MenuItem("~S~ort", cmSort, kbNoKey, 0)}),
                   SubMenu("~B~eta", 0, {MenuItem("~B~ig", cmBig, kbNoKey, 0)}),
                   SubMenu("~S~end", 0, {MenuItem("~M~ail", cmMail, kbNoKey, 0)}),
                   SubMenu("~S~how", 0, {MenuItem("~V~iew", cmView, kbNoKey, 0)}),
               });
    }
    // F10 opens the bar, through a hidden key of the status line.
    TStatusLine* InitStatusLine(TRect r) override {
        r.a.y = r.b.y - 1;
        TStatusDef def;
        def.items = {{"", kbF10, cmMenu}};
        return new TStatusLine(r, {def});
    }
    void HandleEvent(TEvent& event) override {
        TApplication::HandleEvent(event);
        if (event.what == evCommand) commands.push_back(event.command);
    }
    std::vector<uint16_t> commands;
};

class FrameworkMenuTest : public BareAppTest {
protected:
    void SetUp() override {
        BareAppTest::SetUp();
        app.reset();  // the bare application gives way to one with menus
        auto menus = std::make_unique<MenuApp>();
        menus->Init();
        menuApp = menus.get();
        app = std::move(menus);
    }
    void Pump() {
        while (!backend.Empty() || app->HasPendingEvent()) {
            TEvent e;
            app->GetEvent(e);
            app->HandleEvent(e);
        }
    }
    // Row 2 of the screen as it stands when the script reaches this point.
    void SnapRow2(std::string& into) {
        backend.PushAction([this, &into] { into = backend.RowText(2); });
    }
    void Mouse(uint16_t what, int x, int y) { backend.PushMouse(what, x, y, what == evMouseUp ? 0 : mbLeftButton); }

    MenuApp* menuApp = nullptr;
};

bool Has(const std::string& row, const char* text) { return row.find(text) != std::string::npos; }

TEST_F(FrameworkMenuTest, AnItemWithADisabledCommandIsDrawnDisabledAndCannotBeChosen) {
    ASSERT_FALSE(TView::CommandEnabled(cmClose));  // no window on the desktop
    struct Cells {
        uint8_t one, oneHot, close, closeHot, closeKey, closeSelected;
    } seen{};
    backend.PushKey(kbF10);
    backend.PushText("a");
    backend.PushAction([&] {
        // Row 2 is "One" (highlighted), row 3 "Close".
        seen.one = backend.Attr(4, 2);
        seen.oneHot = backend.Attr(3, 2);
        seen.close = backend.Attr(4, 3);
        seen.closeHot = backend.Attr(3, 3);
        seen.closeKey = backend.Attr(12, 3);
    });
    backend.PushKey(kbDown);
    backend.PushAction([&] { seen.closeSelected = backend.Attr(4, 3); });
    backend.PushKey(kbEnter);  // does nothing
    backend.PushText("c");     // nor does its hot letter
    std::string stillOpen;
    SnapRow2(stillOpen);
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    backend.PushKey(kbAltF3);  // nor its shortcut, with the menu closed
    Pump();
    EXPECT_EQ(seen.one, 0x20);     // selected
    EXPECT_EQ(seen.oneHot, 0x24);  // selected shortcut
    EXPECT_EQ(seen.close, 0x78);   // disabled, its letter and key text too
    EXPECT_EQ(seen.closeHot, 0x78);
    EXPECT_EQ(seen.closeKey, 0x78);
    EXPECT_EQ(seen.closeSelected, 0x28);  // selected disabled
    EXPECT_TRUE(Has(stillOpen, "One")) << stillOpen;
    EXPECT_TRUE(menuApp->commands.empty());
}

TEST_F(FrameworkMenuTest, AWindowThatCanBeClosedMakesTheItemLive) {
    auto* w = new TWindow(TRect(30, 5, 60, 15), "W", 1);
    TProgram::deskTop->Insert(w);
    ASSERT_TRUE(TView::CommandEnabled(cmClose));
    uint8_t close = 0, closeHot = 0;
    backend.PushKey(kbF10);
    backend.PushText("a");
    backend.PushAction([&] {
        close = backend.Attr(4, 3);
        closeHot = backend.Attr(3, 3);
    });
    backend.PushText("c");
    Pump();
    EXPECT_EQ(close, 0x70);
    EXPECT_EQ(closeHot, 0x74);
    // The window took the command and closed; the command is disabled again.
    EXPECT_EQ(menuApp->commands, std::vector<uint16_t>{});
    EXPECT_FALSE(TView::CommandEnabled(cmClose));
    EXPECT_TRUE(TProgram::deskTop->Children().size() == 1u);  // the background alone
}

TEST_F(FrameworkMenuTest, WindowCommandsAreEnabledOnlyWhileAWindowCanTakeThem) {
    struct Step {
        const char* what;
        bool close, zoom, next;
    };
    auto expect = [](const Step& s) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(TView::CommandEnabled(cmClose), s.close);
        EXPECT_EQ(TView::CommandEnabled(cmZoom), s.zoom);
        EXPECT_EQ(TView::CommandEnabled(cmNext), s.next);
        EXPECT_EQ(TView::CommandEnabled(cmPrev), s.next);
    };
    expect({"empty desktop", false, false, false});
    auto* fixed = new TWindow(TRect(0, 0, 30, 8), "Fixed", wnNoNumber);
    fixed->flags = 0;
    TProgram::deskTop->Insert(fixed);
    expect({"one window that cannot be closed", false, false, false});
    auto* w = new TWindow(TRect(30, 5, 60, 15), "W", 1);
    TProgram::deskTop->Insert(w);
    expect({"a second window, closable", true, true, true});
    w->Close();
    expect({"closed again", false, false, false});
    fixed->Close();
    expect({"none left", false, false, false});
}

TEST_F(FrameworkMenuTest, RepeatedPressesOfASharedHotLetterVisitEachTitle) {
    std::string rows[8];
    backend.PushKey(kbF10);
    backend.PushText("s");  // the first press: the first title with S
    SnapRow2(rows[0]);
    backend.PushKey(kbAltS);  // further presses move on, cycling
    SnapRow2(rows[1]);
    backend.PushKey(kbAltS);
    SnapRow2(rows[2]);
    backend.PushKey(kbAltS);
    SnapRow2(rows[3]);
    backend.PushKey(kbEsc);  // the bar stays active on "Set", no box
    SnapRow2(rows[4]);
    backend.PushText("s");  // a plain letter on the bar moves on as well
    SnapRow2(rows[5]);
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    backend.PushKey(kbAltS);  // with the menu closed: the first again
    SnapRow2(rows[6]);
    backend.PushText("s");  // inside a box a plain letter is the box's item
    Pump();
    EXPECT_TRUE(Has(rows[0], "Sort")) << rows[0];
    EXPECT_TRUE(Has(rows[1], "Mail")) << rows[1];
    EXPECT_TRUE(Has(rows[2], "View")) << rows[2];
    EXPECT_TRUE(Has(rows[3], "Sort")) << rows[3];
    EXPECT_FALSE(Has(rows[4], "Sort")) << rows[4];
    EXPECT_TRUE(Has(rows[5], "Mail")) << rows[5];
    EXPECT_TRUE(Has(rows[6], "Sort")) << rows[6];
    EXPECT_EQ(menuApp->commands, std::vector<uint16_t>{cmSort});
}

TEST_F(FrameworkMenuTest, AnotherHotLetterOfTheBarStillGoesToItsOwnTitle) {
    std::string row;
    backend.PushKey(kbF10);
    backend.PushText("s");
    backend.PushKey(kbAltB);
    SnapRow2(row);
    backend.PushText("b");
    Pump();
    EXPECT_TRUE(Has(row, "Big")) << row;
    EXPECT_EQ(menuApp->commands, std::vector<uint16_t>{cmBig});
}

TEST_F(FrameworkMenuTest, APressOnATitleDraggedOntoAnItemChoosesItOnRelease) {
    uint8_t twoWhileDragged = 0, oneWhileDragged = 0;
    Mouse(evMouseDown, 3, 0);  // on "Alpha"
    Mouse(evMouseMove, 3, 1);  // over the box's frame
    Mouse(evMouseMove, 5, 4);  // over "Two"
    backend.PushAction([&] {
        twoWhileDragged = backend.Attr(5, 4);
        oneWhileDragged = backend.Attr(5, 2);
    });
    Mouse(evMouseUp, 5, 4);
    Pump();
    EXPECT_EQ(twoWhileDragged, 0x20);
    EXPECT_EQ(oneWhileDragged, 0x70);
    EXPECT_EQ(menuApp->commands, std::vector<uint16_t>{cmTwo});
    EXPECT_EQ(backend.Char(5, 4), 0xB0);  // the box is gone
}

TEST_F(FrameworkMenuTest, ADragAlongTheBarOpensTheBoxOfTheTitleUnderIt) {
    std::string row;
    Mouse(evMouseDown, 3, 0);   // "Alpha"
    Mouse(evMouseMove, 15, 0);  // along the bar onto "Beta"
    SnapRow2(row);
    Mouse(evMouseMove, 15, 2);  // down onto "Big"
    Mouse(evMouseUp, 15, 2);
    Pump();
    EXPECT_TRUE(Has(row, "Big")) << row;
    EXPECT_FALSE(Has(row, "One")) << row;
    EXPECT_EQ(menuApp->commands, std::vector<uint16_t>{cmBig});
}

TEST_F(FrameworkMenuTest, AReleaseOnADisabledItemOrOffTheMenuChoosesNothing) {
    std::string afterDisabled, afterTitle;
    Mouse(evMouseDown, 3, 0);
    Mouse(evMouseMove, 5, 3);  // "Close", disabled
    Mouse(evMouseUp, 5, 3);
    SnapRow2(afterDisabled);  // the box stays open
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    // A click on a title without a drag leaves its box open.
    Mouse(evMouseDown, 3, 0);
    Mouse(evMouseUp, 3, 0);
    SnapRow2(afterTitle);
    // Through the box and released beside it: the menu closes.
    Mouse(evMouseDown, 3, 0);
    Mouse(evMouseMove, 5, 2);
    Mouse(evMouseMove, 40, 10);
    Mouse(evMouseUp, 40, 10);
    Pump();
    EXPECT_TRUE(Has(afterDisabled, "One")) << afterDisabled;
    EXPECT_TRUE(Has(afterTitle, "One")) << afterTitle;
    EXPECT_TRUE(menuApp->commands.empty());
    EXPECT_EQ(backend.Char(5, 2), 0xB0) << backend.Dump();
    EXPECT_EQ(backend.Attr(1, 0), 0x70);  // no title highlighted
}

}  // namespace
