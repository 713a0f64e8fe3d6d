// SPDX-License-Identifier: GPL-3.0-or-later
// The message line keeps "Ждите ..." for the whole of an erase that follows
// a link error: the real program against the real emulator, driven through
// tmux as an operator would, the screen read back as the operator sees it.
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

// The text of the message line ("Cообщение >>>" and what follows it up to
// the panel's frame), without the blanks around it; "?" when the panel is
// not on the screen.
std::string MessageLine(const std::string& screen) {
    const std::string label = "Cообщение >>>";
    const auto at = screen.find(label);
    if (at == std::string::npos) return "?";
    const auto from = at + label.size();
    const auto end = screen.find("║", from);
    std::string text = screen.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// A blank check that gets no answer leaves the link out of step; the erase
// that follows first waits three seconds for a quiet line, then the unit
// erases for two. The operator reads "Ждите ..." all the while, until
// "Стирание завершено".
TEST(WaitNoticeE2E, AnEraseAfterALinkErrorSaysWaitUntilItsVerdict) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    SimProcess sim(link, {"--catalogue", dir + "/prgplus.lst", "--no-reply", "3", "--erase-ms", "2000", "-v"},
                   dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    std::ofstream(dir + "/vertan.cfg") << "1 18 1\r\n";  // chip 18 of the sample list
    TmuxSession s(dir, kBin + "/vertan");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Микросхема      28F256")) << s.Capture();

    s.Keys("F8");
    ASSERT_TRUE(s.WaitFor("Ошибка обмена данными", 20000)) << s.Capture();
    s.Keys("C-F4");
    ASSERT_TRUE(s.WaitFor("Ждите ...")) << s.Capture();

    // The message line of every screen from the notice on to the verdict,
    // each change once. The emulator's log says when the unit has the erase
    // command: the screens read after that fall into the two seconds it
    // erases.
    std::vector<std::string> lines;
    int whileErasing = 0;
    for (int guard = 0; guard < 1500; ++guard) {
        const bool erasing = ReadFile(dir + "/sim.log").find(": erase 00000-07FFF") != std::string::npos;
        const std::string line = MessageLine(s.Capture());
        if (line == "Стирание завершено") break;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
        if (erasing) ++whileErasing;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(s.WaitFor("Стирание завершено")) << s.Capture();
    EXPECT_GT(whileErasing, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"Ждите ..."});
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
}
