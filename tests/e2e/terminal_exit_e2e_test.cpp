// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal shows once the screen program has ended: the shell's
// next line at the top of a clean screen, on a terminal with an alternate
// screen and on one without (the Linux console), driven through tmux.
#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace {

const std::string kBin = VERTAN_BINARY_DIR;

}  // namespace

TEST(TerminalExitE2E, AfterAltXTheShellsLineStandsAloneAtTheTop) {
    for (const char* term : {"linux", "screen"}) {
        SCOPED_TRACE(term);
        const WorkDir work(true);
        // As from a shell: the program, then the shell's next line; the
        // shell stays, so that the pane keeps what it shows.
        TmuxSession s(work.Path(), std::string("sh -c 'TERM=") + term + " " + kBin +
                                       "/vertan; echo \"shell line\"; exec sleep 600'");
        if (!s.available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
        s.Keys("M-x");
        ASSERT_TRUE(s.WaitFor("shell line")) << s.Capture();
        const std::string screen = s.Capture();
        EXPECT_EQ(screen.rfind("shell line\n", 0), 0u) << screen;
        EXPECT_EQ(screen.find_first_not_of('\n', std::string("shell line\n").size()), std::string::npos) << screen;
    }
}
