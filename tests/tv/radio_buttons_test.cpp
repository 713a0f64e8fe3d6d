// SPDX-License-Identifier: GPL-3.0-or-later
// Radio buttons in a running dialog: marks, cursor keys, Space, hot letters,
// clicks and the data word.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/bare_app.h"
#include "term/memory_backend.h"
#include "tv/radio_buttons.h"
#include "tv/tv.h"

namespace {

// Records the Press and MovedTo calls.
class Recorder : public TRadioButtons {
public:
    using TRadioButtons::TRadioButtons;
    // The base class acts first, then the call is noted. Adding 100 keeps presses apart from moves
    // in one list, which also preserves their order; the clusters here have at most four items, so
    // the two ranges cannot meet.
    void Press(int item) override {
        TRadioButtons::Press(item);
        calls.push_back(100 + item);
    }
    void MovedTo(int item) override {
        TRadioButtons::MovedTo(item);
        calls.push_back(item);
    }
    std::vector<int> calls;  // 100 + item for Press, item for MovedTo
};

// Two clusters share a dialog: the first has three items in one column, the second four items in
// two rows and so two columns. The dialog is released before the base fixture is taken down.
class RadioButtonsTest : public BareAppTest {
protected:
    void SetUp() override {
        BareAppTest::SetUp();
        dialog = std::make_unique<TDialog>(TRect(0, 0, 40, 10), "R");
        first = new Recorder(TRect(2, 2, 18, 5), {"~A~lpha", "~B~eta", "~G~amma"});
        dialog->Insert(first);
        second = new Recorder(TRect(20, 2, 38, 4), {"One", "Two", "Three", "Four"});
        dialog->Insert(second);
        // Puts the focus on the first cluster, where the scripts expect their first key to go.
        dialog->SelectNext(false);
    }
    void TearDown() override {
        dialog.reset();
        BareAppTest::TearDown();
    }
    // Reads from the view's left edge, and needs the dialog to be on the desktop for the position
    // to be right.
    std::string Line(TView* v, int y, int len) const {
        const TPoint p = v->MakeGlobal({0, y});
        return backend.Text(p.x, p.y, len);
    }
    uint16_t Run() { return TProgram::deskTop->ExecView(dialog.get()); }

    std::unique_ptr<TDialog> dialog;
    Recorder* first = nullptr;
    Recorder* second = nullptr;
};

TEST_F(RadioButtonsTest, MarksTheValueItIsGiven) {
    first->SetValue(1);
    std::vector<std::string> rows;
    uint8_t cursorItemAttr = 0, otherAttr = 0;
    backend.PushAction([&] {
        for (int y = 0; y < 3; ++y) rows.push_back(Line(first, y, 12));
        // Column 6 is the second letter of the label, past the hot letter in column 5, which may
        // have a colour of its own.
        const TPoint p = first->MakeGlobal({6, 1}), q = first->MakeGlobal({6, 0});
        cursorItemAttr = backend.Attr(p.x, p.y);
        otherAttr = backend.Attr(q.x, q.y);
    });
    backend.PushKey(kbEsc);
    Run();
    EXPECT_EQ(rows, (std::vector<std::string>{" ( ) Alpha  ", " (•) Beta   ", " ( ) Gamma  "}));
    // SetValue has moved the cursor along with the mark: Beta has the colour of the current item
    // although no key was pressed.
    EXPECT_EQ(cursorItemAttr, 0x3F);  // cluster selected: the cursor's item while focused
    EXPECT_EQ(otherAttr, 0x30);       // cluster normal
    EXPECT_EQ(first->value, 1);
}

TEST_F(RadioButtonsTest, AValueBeyondTheItemsMarksNone) {
    first->SetValue(7);
    std::string all;
    backend.PushAction([&] {
        for (int y = 0; y < 3; ++y) all += Line(first, y, 5);
    });
    backend.PushKey(kbEsc);
    Run();
    EXPECT_EQ(all, " ( )  ( )  ( ) ");
    // The value is kept as given and not cut down to the three items, so it can be read back
    // unchanged.
    EXPECT_EQ(first->value, 7);
}

TEST_F(RadioButtonsTest, CursorKeysMoveAndSelectWrapping) {
    struct Step {
        uint16_t key;
        int sel;
    };
    // Down from the last item, 2, wraps to 0, and Up from 0 wraps back to 2. The value follows the
    // cursor at each step.
    const Step steps[] = {{kbDown, 1}, {kbDown, 2}, {kbDown, 0}, {kbUp, 2}, {kbUp, 1}};
    for (const auto& s : steps) {
        backend.PushKey(s.key);
        backend.PushAction([&, s] {
            SCOPED_TRACE(s.key);
            EXPECT_EQ(first->sel, s.sel);
            EXPECT_EQ(first->value, s.sel);
        });
    }
    backend.PushKey(kbEsc);
    Run();
    // No entry of 100 or more: cursor keys change the value through MovedTo alone, without a
    // Press.
    EXPECT_EQ(first->calls, (std::vector<int>{1, 2, 0, 2, 1}));
}

TEST_F(RadioButtonsTest, ColumnsAndLeftRight) {
    // Two rows: One Three / Two Four.
    std::string row0;
    backend.PushKey(kbTab);
    backend.PushAction([&] { row0 = Line(second, 0, 18); });
    // Items run down the columns, so with two rows Right adds 2, from One to Three. Down then
    // gives 3, and Left takes 2 off again, which leaves 1.
    backend.PushKey(kbRight);
    backend.PushAction([&] { EXPECT_EQ(second->sel, 2); });
    backend.PushKey(kbDown);
    backend.PushAction([&] { EXPECT_EQ(second->sel, 3); });
    backend.PushKey(kbLeft);
    backend.PushAction([&] { EXPECT_EQ(second->sel, 1); });
    backend.PushKey(kbEsc);
    Run();
    // The view is 18 columns wide, which cuts the last letter off "Three".
    EXPECT_EQ(row0, " (•) One  ( ) Thre");
}

TEST_F(RadioButtonsTest, SpaceHotLettersAndClicksPress) {
    TProgram::deskTop->Insert(dialog.get());  // placed now, so that the click can be aimed
    const TPoint beta = first->MakeGlobal({7, 1});
    backend.PushChar(' ');
    backend.PushAction([&] {
        // The cursor is already on item 0, so Space gives a Press without a MovedTo.
        EXPECT_EQ(first->calls, (std::vector<int>{100}));
        first->calls.clear();
    });
    backend.PushKey(kbTab);   // focus in the second cluster
    backend.PushKey(kbAltG);  // Alt+G: Gamma of the first cluster
    backend.PushAction([&] {
        EXPECT_TRUE(first->GetState(sfFocused));
        EXPECT_EQ(first->value, 2);
        // A hot letter moves first and presses afterwards, here 2 and then 100 + 2. It also brings
        // the focus back from the other cluster.
        EXPECT_EQ(first->calls, (std::vector<int>{2, 102}));
        first->calls.clear();
    });
    backend.PushMouse(evMouseDown, beta.x, beta.y);
    backend.PushMouse(evMouseUp, beta.x, beta.y, 0);
    backend.PushAction([&] {
        EXPECT_EQ(first->value, 1);
        // A click makes the same two calls in the same order as a hot letter. The list was cleared
        // after the step before, so these come from the click alone.
        EXPECT_EQ(first->calls, (std::vector<int>{1, 101}));
    });
    backend.PushKey(kbEsc);
    Run();
}

}  // namespace
