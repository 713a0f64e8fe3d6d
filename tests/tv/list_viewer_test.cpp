// SPDX-License-Identifier: GPL-3.0-or-later
// The list viewer in a running dialog: keys, mouse, scroll bar, colours and
// the broadcasts it sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/bare_app.h"
#include "term/memory_backend.h"
#include "tv/list_viewer.h"
#include "tv/scroll_bar.h"
#include "tv/tv.h"

namespace {

// Runs a list of numbered items, its scroll bar and a default button in a dialog, and checks
// focus, scrolling, colours and selection broadcasts. A test queues keys, clicks and checks on the
// backend, then Run plays them in order on the desktop until Esc or Enter ends the dialog. The
// list overrides FocusItem to count its calls, and the dialog counts the selections it hears of.
// Tests that aim clicks insert the dialog into the desktop first, since screen positions are fixed
// when the clicks are queued.
class NumberList : public TListViewer {
public:
    using TListViewer::TListViewer;
    std::string GetText(int item, int) override { return "Item " + std::to_string(item); }
    void FocusItem(int item) override {
        TListViewer::FocusItem(item);
        ++focusCalls;
    }
    int focusCalls = 0;
};

// Counts the list's item-selected broadcasts.
class ListDialog : public TDialog {
public:
    ListDialog() : TDialog(TRect(0, 0, 30, 12), "List") {
        // Made before the list, which takes it as its vertical bar. Both are 5 rows high, the page
        // size behind the numbers in the key test.
        bar = new TScrollBar(TRect(17, 2, 18, 7));
        Insert(bar);
        list = new NumberList(TRect(2, 2, 17, 7), 1, nullptr, bar);
        Insert(list);
        Insert(new TButton(TRect(2, 9, 12, 11), "O~K~", cmOK, bfDefault));
        // Leaves the focus on the list, where the scripts expect their first key to go; one Tab
        // then reaches the button.
        SelectNext(false);
    }
    void HandleEvent(TEvent& event) override {
        TDialog::HandleEvent(event);
        // The base class handles the event first; the infoPtr test leaves out broadcasts about any
        // other list.
        if (event.what == evBroadcast && event.command == cmListItemSelected && event.infoPtr == list) ++selections;
    }
    TScrollBar* bar;
    NumberList* list;
    int selections = 0;
};

class ListViewerTest : public BareAppTest {
protected:
    void SetUp() override {
        BareAppTest::SetUp();
        dialog = std::make_unique<ListDialog>();
        dialog->list->SetRange(20);
    }
    // The dialog goes before the base fixture takes down the application it was run in.
    void TearDown() override {
        dialog.reset();
        BareAppTest::TearDown();
    }
    // Runs the dialog on the desktop; the script must end it.
    uint16_t Run() { return TProgram::deskTop->ExecView(dialog.get()); }
    // Screen cell of a list row, once the dialog is on the desktop.
    TPoint Row(int y) const { return dialog->list->MakeGlobal({1, y}); }
    void Click(TPoint p, bool doubleClick = false) {
        backend.PushMouse(evMouseDown, p.x, p.y, mbLeftButton, doubleClick);
        backend.PushMouse(evMouseUp, p.x, p.y, 0);
    }
    // Reads 15 cells, the full width of the list, so trailing blanks are part of the result. Call
    // it from a queued action, when the dialog is drawn.
    std::string RowText(int y) const {
        const TPoint p = dialog->list->MakeGlobal({0, y});
        return backend.Text(p.x, p.y, 15);
    }

    std::unique_ptr<ListDialog> dialog;
};

TEST_F(ListViewerTest, KeysMoveTheFocusAndScrollTheList) {
    TListViewer* list = dialog->list;
    struct Step {
        uint16_t key;
        int focused;
        int top;
    };
    // Each step starts where the last one ended, with 5 rows on view. From item 2, PgDn goes to 7
    // and the top to 7 - 4 = 3; Home and End stay within the view, at 3 and 7. PgUp from 18
    // reaches 13, above the top at 15, so 13 becomes the top.
    const Step steps[] = {
        {kbDown, 1, 0},   {kbDown, 2, 0}, {kbPgDn, 7, 3},   {kbHome, 3, 3},     {kbEnd, 7, 3}, {kbCtrlPgDn, 19, 15},
        {kbDown, 19, 15}, {kbUp, 18, 15}, {kbPgUp, 13, 13}, {kbCtrlPgUp, 0, 0}, {kbUp, 0, 0},
    };
    for (const auto& s : steps) {
        backend.PushKey(s.key);
        // The step is captured by copy because the action runs in Run(), after this loop has
        // ended.
        backend.PushAction([&, s] {
            SCOPED_TRACE(s.key);
            EXPECT_EQ(list->focused, s.focused);
            EXPECT_EQ(list->topItem, s.top);
            EXPECT_EQ(dialog->bar->value, s.focused);
        });
    }
    backend.PushKey(kbEsc);
    EXPECT_EQ(Run(), cmCancel);
}

TEST_F(ListViewerTest, DrawsTheVisibleItemsAndTheFocusColours) {
    std::string top, third;
    uint8_t focusedAttr = 0, otherAttr = 0, unfocusedAttr = 0;
    // Six steps down focus item 6, which pulls the top to 2: row 0 shows item 2 and row 4 the
    // focused item.
    for (int i = 0; i < 6; ++i) backend.PushKey(kbDown);
    backend.PushAction([&] {
        top = RowText(0);
        third = RowText(2);
        focusedAttr = backend.Attr(Row(4).x, Row(4).y);
        otherAttr = backend.Attr(Row(0).x, Row(0).y);
    });
    backend.PushKey(kbTab);  // to the button: the list loses the focus
    backend.PushAction([&] { unfocusedAttr = backend.Attr(Row(4).x, Row(4).y); });
    backend.PushKey(kbEsc);
    Run();
    EXPECT_EQ(top, " Item 2        ");
    EXPECT_EQ(third, " Item 4        ");
    EXPECT_EQ(focusedAttr, 0x2F);    // list focused
    EXPECT_EQ(otherAttr, 0x30);      // list normal
    EXPECT_EQ(unfocusedAttr, 0x3E);  // list selected
}

TEST_F(ListViewerTest, AnEmptyListSaysSo) {
    dialog->list->SetRange(0);
    std::string row;
    backend.PushAction([&] { row = RowText(0); });
    backend.PushKey(kbEsc);
    Run();
    EXPECT_EQ(row, " <empty>       ");
}

TEST_F(ListViewerTest, ClicksFocusAndDoubleClickSelects) {
    TListViewer* list = dialog->list;
    TProgram::deskTop->Insert(dialog.get());  // placed now, so that clicks can be aimed
    backend.PushKey(kbTab);                   // the button has the focus; a click brings it back
    Click(Row(3));
    backend.PushAction([&] {
        EXPECT_EQ(list->focused, 3);
        EXPECT_TRUE(list->GetState(sfFocused));
        EXPECT_EQ(dialog->selections, 0);
    });
    Click(Row(1), true);
    backend.PushAction([&] {
        EXPECT_EQ(list->focused, 1);
        EXPECT_EQ(dialog->selections, 1);
        list->SetRange(2);
    });
    // With the range cut to 2, row 4 has no item behind it, and the focus must not go past item 1.
    Click(Row(4));  // below the last item: the last one
    backend.PushAction([&] { EXPECT_EQ(list->focused, 1); });
    backend.PushKey(kbEsc);
    Run();
}

TEST_F(ListViewerTest, TheScrollBarMovesTheFocusAndFocusesTheList) {
    TListViewer* list = dialog->list;
    TProgram::deskTop->Insert(dialog.get());
    backend.PushKey(kbTab);
    // The bar's 5 rows end in the arrow at row 4. The bar's value is the focused item, so one step
    // down moves the focus from 0 to 1.
    Click(dialog->bar->MakeGlobal({0, 4}));  // the down arrow
    backend.PushAction([&] {
        EXPECT_EQ(list->focused, 1);
        EXPECT_TRUE(list->GetState(sfFocused));
    });
    backend.PushKey(kbEsc);
    Run();
}

TEST_F(ListViewerTest, FocusChangesReachTheFocusItemOnce) {
    NumberList* list = dialog->list;
    // Reset inside the script, so that calls made while the dialog was set up and started do not
    // count.
    backend.PushAction([&] { list->focusCalls = 0; });
    backend.PushKey(kbDown);
    // Focus changes set the bar and bar changes move the focus, so a single key could come round a
    // second time; it must count once.
    backend.PushAction([&] { EXPECT_EQ(list->focusCalls, 1); });
    backend.PushKey(kbEsc);
    Run();
}

TEST_F(ListViewerTest, SpaceAndEnterSelectAndEnterStillPressesTheDefaultButton) {
    backend.PushKey(kbDown);
    backend.PushChar(' ');
    backend.PushAction([&] { EXPECT_EQ(dialog->selections, 1); });
    // Enter does two things: the list reports a second selection, and the key still reaches the OK
    // button, which ends the dialog.
    backend.PushKey(kbEnter);
    EXPECT_EQ(Run(), cmOK);
    EXPECT_EQ(dialog->selections, 2);
}

TEST_F(ListViewerTest, SetRangeKeepsTheFocusInside) {
    TListViewer* list = dialog->list;
    list->FocusItem(15);
    // Item 15 no longer exists, so the focus drops to the last item, 4 - 1 = 3, and the bar's
    // maximum and value follow.
    list->SetRange(4);
    EXPECT_EQ(list->focused, 3);
    EXPECT_LE(list->topItem, 3);
    EXPECT_EQ(dialog->bar->maxVal, 3);
    EXPECT_EQ(dialog->bar->value, 3);
}

TEST_F(ListViewerTest, SeveralColumnsWithDividers) {
    auto* bar = new TScrollBar(TRect(0, 0, 1, 3));
    // Two columns of 3 rows show 6 items, filled column by column. Item 4 is in the second column;
    // item 7 is in the third, so the top moves on by one column, from 0 to 3.
    NumberList grid(TRect(0, 0, 20, 3), 2, nullptr, bar);
    grid.SetRange(10);
    grid.FocusItem(4);
    EXPECT_EQ(grid.topItem, 0);
    grid.FocusItem(7);  // past the two columns on view: scrolls a column on
    EXPECT_EQ(grid.topItem, 3);
    delete bar;
}

}  // namespace
