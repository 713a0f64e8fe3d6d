// SPDX-License-Identifier: GPL-3.0-or-later
// Keys that arrive faster than the program takes them, through tmux into the
// real program against the real emulator: a paste, or key repeat over a slow
// connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"
#include "tmux_session.h"

namespace {

const std::string kBin = VERTAN_BINARY_DIR;

// The row of the viewer's screen page that shows this offset at its top.
std::size_t RowOf(const std::string& screen, const std::string& offset) { return screen.find(" " + offset + "  "); }

// 2500 PageDown keys sent at once to the buffer viewer over a 1 MiB chip:
// the viewer moves 2500 screen pages of 256 bytes (offset 9C400), stays
// open, and the buffer still equals the chip. A sequence that a read broke
// in two and that was given up before its rest was read would have typed
// its "6" as a hex digit or its ESC as the key that closes the viewer.
TEST(KeyBurstE2E, ThousandsOfPageDownKeysPageTheViewerAndChangeNoByte) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    SimProcess sim(link, {"--catalogue", dir + "/prgplus.lst", "--fast", "--pattern", "17"}, dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    std::ofstream(dir + "/vertan.cfg") << "1 14 1\r\n";  // COM1, the 27C080 (1 MiB), binary files
    TmuxSession s(dir, kBin + "/vertan");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Микросхема      27C080")) << s.Capture();

    s.Keys("F7");
    ASSERT_TRUE(s.WaitFor("ПЗУ считано в буфер", 60000)) << s.Capture();
    s.Keys("F2");
    ASSERT_TRUE(s.WaitFor(" 00000  ")) << s.Capture();

    s.Keys("-N 2500 NPage");
    ASSERT_TRUE(s.WaitFor(" 9C400  ", 20000)) << s.Capture();
    // Whatever was still to come has come: the page stays where it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string paged = s.Capture();
    const std::size_t top = RowOf(paged, "9C400");
    ASSERT_NE(top, std::string::npos) << paged;
    EXPECT_NE(RowOf(paged, "9C4F0"), std::string::npos) << paged;
    EXPECT_EQ(RowOf(paged, "9C3F0"), std::string::npos) << paged;
    EXPECT_EQ(RowOf(paged, "9C500"), std::string::npos) << paged;

    // The viewer closes with Esc, and the buffer is the chip's, byte for byte.
    s.Keys("Escape");
    for (int waited = 0; waited < 10000 && RowOf(s.Capture(), "9C400") != std::string::npos; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(RowOf(s.Capture(), "9C400"), std::string::npos) << s.Capture();
    s.Keys("F6");
    EXPECT_TRUE(s.WaitFor("ПЗУ запрограммировано верно", 60000)) << s.Capture();
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
}

}  // namespace
