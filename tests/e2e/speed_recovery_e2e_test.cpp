// SPDX-License-Identifier: GPL-3.0-or-later
// The screen program finds a unit that is not at its speed: the real
// program in tmux at 57600 baud, the emulator behind its port restarted
// (a fresh unit, at 9600) behind the same path; the next F7 reads the chip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "tmux_session.h"

namespace {

const std::string kBin = VERTAN_BINARY_DIR;

TEST(SpeedRecoveryE2E, AnEmulatorRestartedUnderTurboIsReadByTheNextF7) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    const std::vector<std::string> options{"--catalogue", dir + "/prgplus.lst", "--fast", "-v"};
    auto sim = std::make_unique<SimProcess>(link, options, dir + "/sim1.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    TmuxSession s(dir, kBin + "/vertan --log " + dir + "/session.log");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();

    // 57600 baud through the speed menu.
    ToggleSpeedThroughMenu(s);
    ASSERT_TRUE(s.WaitFor("COM1-TURBO")) << s.Capture();

    // The unit is switched off and on: a fresh one at 9600 behind the same
    // path, the program still at 57600.
    sim->Stop();
    sim = std::make_unique<SimProcess>(link, options, dir + "/sim2.log");
    ASSERT_TRUE(std::filesystem::exists(link));

    s.Keys("F7");
    EXPECT_TRUE(s.WaitFor("ПЗУ считано в буфер", 30000)) << s.Capture();
    EXPECT_TRUE(s.WaitFor("COM1-TURBO")) << s.Capture();
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();

    // The new unit went to 57600 by the toggle the program sent at 9600,
    // and back to 9600 when the program left.
    const std::string unitLog = sim->Stop();
    EXPECT_NE(unitLog.find(": read "), std::string::npos) << unitLog;
    const std::string log = ReadFile(dir + "/session.log");
    EXPECT_NE(log.find("no answer from the programmer at 57600 baud: the speed toggle goes out at 9600"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the programmer answered at 9600 baud and runs at 57600 again"), std::string::npos) << log;
}

}  // namespace
