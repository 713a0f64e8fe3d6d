// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a terminal: start-up, menus, quitting, the settings file.
#include <gtest/gtest.h>

#include <fstream>

#include "tmux_session.h"

namespace {

const std::string kVertan = std::string(VERTAN_BINARY_DIR) + "/vertan";

TEST(StartupE2E, OpensTheScreenWalksTheMenusAndSavesTheSettings) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    // No programmer on the line: COM1 names a device that does not exist.
    std::ofstream(dir + "/vertan.ports") << dir + "/no-such-tty\n";
    TmuxSession s(dir, kVertan);
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
    const std::string screen = s.Capture();
    EXPECT_NE(screen.find("Установить"), std::string::npos) << screen;
    EXPECT_NE(screen.find("F10 Меню"), std::string::npos) << screen;
    EXPECT_NE(screen.find("< ВЕРТАН >"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Микросхема"), std::string::npos) << screen;
    EXPECT_NE(screen.find("COM1"), std::string::npos) << screen;

    // F10 and the hot letters open the submenus.
    s.Keys("F10");
    s.Keys("-l у");
    EXPECT_TRUE(s.WaitFor("Выбор микросхемы по базе")) << s.Capture();
    s.Keys("Escape");
    s.Keys("-l н");
    EXPECT_TRUE(s.WaitFor("Чтение файла")) << s.Capture();
    s.Keys("Escape");
    s.Keys("Escape");

    // The format command changes the panel at once.
    s.Keys("F10");
    s.Keys("-l н");
    s.Keys("-l о");
    s.Keys("-l ш");
    EXPECT_TRUE(s.WaitFor("HEX")) << s.Capture();

    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
    EXPECT_EQ(ReadFile(dir + "/vertan.cfg"), "1 1 2\r\n");
}

TEST(StartupE2E, WithoutTheChipListTheScreenStillOpens) {
    const WorkDir work(false);
    const std::string& dir = work.Path();
    std::ofstream(dir + "/vertan.ports") << dir + "/no-such-tty\n";
    TmuxSession s(dir, kVertan);
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
    EXPECT_TRUE(s.WaitFor("Отсутствует файл описания микросхем")) << s.Capture();
    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
    EXPECT_EQ(ReadFile(dir + "/vertan.cfg"), "1 0 0\r\n");
}

}  // namespace
