// SPDX-License-Identifier: GPL-3.0-or-later
// The unit names the status panel, its window and the operation
// window without owning them: the desktop destroys the windows, and no name
// outlives its view.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/messages.h"
#include "core/unit.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "tv/program.h"
#include "tv/window.h"

namespace {

class ViewNamesTest : public AppFixture {
protected:
    static bool OnDesktop(const TView* v) {
        const auto& c = TProgram::deskTop->Children();
        return std::find(c.begin(), c.end(), v) != c.end();
    }
};

}  // namespace

TEST_F(ViewNamesTest, TheDesktopClosesTheOperationWindow) {
    OpenProgressWindow(TestUnit);
    TWindow* w = TestUnit.ProgressWindow;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(OnDesktop(w));
    const size_t open = TProgram::deskTop->Children().size();
    CloseProgressWindow(TestUnit);
    EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
    EXPECT_EQ(TProgram::deskTop->Children().size(), open - 1);
    CloseProgressWindow(TestUnit);  // closed: nothing to do
}

TEST_F(ViewNamesTest, NoNameOutlivesTheApplication) {
    OpenProgressWindow(TestUnit);
    ASSERT_NE(TestUnit.StatusPanelView, nullptr);
    ASSERT_NE(TestUnit.ParamWindow, nullptr);
    ASSERT_NE(TestUnit.ProgressWindow, nullptr);
    // The application goes with the operation window still open.
    app.reset();
    EXPECT_EQ(TestUnit.StatusPanelView, nullptr);
    EXPECT_EQ(TestUnit.ParamWindow, nullptr);
    EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
    // What the operations call afterwards finds nothing to touch.
    RefreshStatusPanel(TestUnit);
    CloseProgressWindow(TestUnit);
}
