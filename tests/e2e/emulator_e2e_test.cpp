// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the real emulator, both as separate processes on
// a pseudo-terminal, driven through tmux as an operator would.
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

// The emulator's options for the sample catalogue of dir, answering at once;
// with verbose every packet goes to its log as well.
std::vector<std::string> EmulatorOptions(const std::string& dir, bool verbose = false) {
    std::vector<std::string> options{"--catalogue", dir + "/prgplus.lst", "--fast"};
    if (verbose) options.push_back("-v");
    return options;
}

TEST(EmulatorE2E, SpeedToggleAndChipChoiceReachTheProgrammer) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    SimProcess sim(link, EmulatorOptions(dir), dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    TmuxSession s(dir, kBin + "/vertan");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();

    // 57600 baud through the speed menu: the panel shows TURBO and the toggle packet.
    ToggleSpeedThroughMenu(s);
    ASSERT_TRUE(s.WaitFor("COM1-TURBO")) << s.Capture();
    EXPECT_TRUE(s.WaitFor("07 24 01 00 00 00 00 07 FF 2B")) << s.Capture();

    // Alt+T, one chip down, OK: the panel follows and the select packet went out.
    s.Keys("M-t");
    ASSERT_TRUE(s.WaitFor("Выбор микросхемы")) << s.Capture();
    s.Keys("Down");
    s.Keys("Enter");
    EXPECT_TRUE(s.WaitFor("00FFF")) << s.Capture();
    EXPECT_TRUE(s.WaitFor("07 20 02 00 00 00 00 07 FF 28")) << s.Capture();

    // F7 reads the chip at 57600 into the buffer.
    s.Keys("F7");
    EXPECT_TRUE(s.WaitFor("ПЗУ считано в буфер")) << s.Capture();
    EXPECT_TRUE(s.WaitFor("01000")) << s.Capture();

    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
    EXPECT_EQ(ReadFile(dir + "/vertan.cfg"), "1 2 1\r\n");
}

// Waits until the screen no longer contains `text`.
bool WaitUntilGone(const TmuxSession& s, const std::string& text, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (s.Capture().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until the emulator's log (it runs with -v) holds `text`.
bool WaitForLog(const std::string& path, const std::string& text, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The 2716 of the sample list is read in one chunk, two seconds on a paced
// line at 9600 baud: Esc pressed while its block arrives stops the read,
// as any other key does, with nothing said and the buffer left empty.
TEST(EmulatorE2E, ALoneEscStopsAOneChunkRead) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    std::vector<std::string> options = EmulatorOptions(dir, true);
    options.push_back("--pace");
    SimProcess sim(link, options, dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    TmuxSession s(dir, kBin + "/vertan");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Микросхема      2716")) << s.Capture();

    s.Keys("F7");
    ASSERT_TRUE(s.WaitFor("\"Чтение\"")) << s.Capture();  // the read's window
    // The emulator has taken the read's packet: its block is on its way.
    ASSERT_TRUE(WaitForLog(dir + "/sim.log", ": read 00000-")) << ReadFile(dir + "/sim.log");
    s.Keys("Escape");
    ASSERT_TRUE(WaitUntilGone(s, "\"Чтение\"")) << s.Capture();
    const std::string screen = s.Capture();
    EXPECT_EQ(screen.find("ПЗУ считано в буфер"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Размер буфера   00000"), std::string::npos) << screen;

    // Left alone, the same read ends with the chip in the buffer. F7 comes
    // at an operator's pace: bytes within the escape delay of the Esc (25 ms
    // from when it was read) would make Alt+F7 of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.Keys("F7");
    EXPECT_TRUE(s.WaitFor("ПЗУ считано в буфер")) << s.Capture();
    EXPECT_TRUE(s.WaitFor("Размер буфера   00800")) << s.Capture();
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
}

TEST(EmulatorE2E, ASmallTerminalRunsNoCommandButAltXQuits) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    SimProcess sim(link, EmulatorOptions(dir, true), dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    TmuxSession s(dir, kBin + "/vertan");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();

    s.Resize(60, 20);
    ASSERT_TRUE(s.WaitFor("(сейчас 60 × 20; клавиши и мышь не действуют, Alt+X — выход)")) << s.Capture();
    s.Keys("F7");
    s.Keys("F10");
    s.Keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.Resize(80, 25);
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
    EXPECT_EQ(ReadFile(dir + "/sim.log").find("packet"), std::string::npos) << ReadFile(dir + "/sim.log");
    const std::string screen = s.Capture();
    EXPECT_NE(screen.find("Cообщение >>>" + std::string(61, ' ') + "║"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("▒"), std::string::npos) << screen;                       // no operation window
    EXPECT_NE(screen.find("Установить   Направить"), std::string::npos) << screen;  // no menu open

    // The log does see a read once the terminal is large enough.
    s.Keys("F7");
    ASSERT_TRUE(s.WaitFor("ПЗУ считано в буфер")) << s.Capture();
    EXPECT_NE(ReadFile(dir + "/sim.log").find("packet 07 21"), std::string::npos) << ReadFile(dir + "/sim.log");

    // In a default 80 x 24 terminal Alt+X still quits.
    s.Resize(80, 24);
    ASSERT_TRUE(s.WaitFor("(сейчас 80 × 24")) << s.Capture();
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
    EXPECT_TRUE(std::filesystem::exists(dir + "/vertan.cfg"));
}

// vertan --log FILE --trace without a subcommand: the screen program keeps
// the command line's session log, outcomes and line bytes alike.
TEST(EmulatorE2E, TheScreenProgramKeepsASessionLog) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    SimProcess sim(link, EmulatorOptions(dir), dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    TmuxSession s(dir, kBin + "/vertan --log screen.log --trace");
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
    s.Keys("F7");
    ASSERT_TRUE(s.WaitFor("ПЗУ считано в буфер")) << s.Capture();
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();

    const std::string log = ReadFile(dir + "/screen.log");
    EXPECT_NE(log.find("screen program"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("read chip: begins"), std::string::npos);
    EXPECT_NE(log.find("read chip: chip read bytes="), std::string::npos);
    EXPECT_NE(log.find(" 9600 > 07 21"), std::string::npos);  // the read packet, traced
    EXPECT_NE(log.find(" 9600 < "), std::string::npos);
    EXPECT_NE(log.find("session ends"), std::string::npos);
}

}  // namespace
