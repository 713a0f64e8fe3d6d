// SPDX-License-Identifier: GPL-3.0-or-later
// The state record names the status panel, its window and the operation
// window without owning them: the desktop destroys the windows, and no name
// outlives its view.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/messages.h"
#include "core/app_state.h"
#include "support/app_fixture.h"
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
    OpenProgressWindow();
    TWindow* w = AppState.ProgressWindow;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(OnDesktop(w));
    const size_t open = TProgram::deskTop->Children().size();
    CloseProgressWindow();
    EXPECT_EQ(AppState.ProgressWindow, nullptr);
    EXPECT_EQ(TProgram::deskTop->Children().size(), open - 1);
    CloseProgressWindow();  // closed: nothing to do
}

TEST_F(ViewNamesTest, NoNameOutlivesTheApplication) {
    OpenProgressWindow();
    ASSERT_NE(AppState.StatusPanelView, nullptr);
    ASSERT_NE(AppState.ParamWindow, nullptr);
    ASSERT_NE(AppState.ProgressWindow, nullptr);
    // The application goes with the operation window still open.
    app.reset();
    EXPECT_EQ(AppState.StatusPanelView, nullptr);
    EXPECT_EQ(AppState.ParamWindow, nullptr);
    EXPECT_EQ(AppState.ProgressWindow, nullptr);
    // What the operations call afterwards finds nothing to touch.
    RefreshStatusPanel();
    CloseProgressWindow();
}
