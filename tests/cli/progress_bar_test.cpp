// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar on standard error: what a line says, how often it is
// redrawn, and that nothing is written while it is off.
#include <gtest/gtest.h>

#include "cli/progress_bar.h"

namespace {

using namespace std::chrono_literals;
using Clock = ProgressBar::Clock;

TEST(ProgressBarLine, SaysPercentBytesRateAndTimes) {
    EXPECT_EQ(ProgressBar::Line("read 27C256", 16384, 32768, 2.9),
              "read 27C256 [######......]  50% 16.0/32.0 KiB 5.5 KiB/s 0:03 eta 0:03");
    EXPECT_EQ(ProgressBar::Line("read 2716", 0, 2048, 0),
              "read 2716 [............]   0% 0.0/2.0 KiB -- 0:00 eta --:--");
    EXPECT_EQ(ProgressBar::Line("blank 24C02", 256, 256, 1),
              "blank 24C02 [############] 100% 256/256 B 256 B/s 0:01 eta 0:00");
    EXPECT_EQ(ProgressBar::Line("program 27C801", 524288, 1048576, 91.0),
              "program 27C801 [######......]  50% 0.5/1.0 MiB 5.6 KiB/s 1:31 eta 1:31");
    EXPECT_EQ(ProgressBar::Line("x", 1, 2 * 1024 * 1024, 4000).substr(0, 4), "x [.");
    // A long label gives way so that the line fits 79 columns.
    const std::string line = ProgressBar::Line(std::string(100, 'L'), 1, 2, 1);
    EXPECT_EQ(line.size(), 79u);
    EXPECT_EQ(line.substr(line.size() - 8), "eta 0:01");
}

TEST(ProgressBar, RedrawsAtMostTenTimesASecondAndAlwaysTheEnd) {
    std::vector<std::string> out;
    ProgressBar bar(true, [&](std::string_view s) { out.emplace_back(s); });
    const Clock::time_point t0{};
    bar.Begin("read 27C256", 32768, t0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 1), "\r");
    // Chunks every 10 ms for one second: one redraw per 100 ms.
    for (int i = 1; i <= 100; ++i) bar.Update(i * 300, t0 + i * 10ms);
    EXPECT_EQ(out.size(), 11u);
    // The last chunk is drawn at once, however soon it comes.
    bar.Update(32768, t0 + 1001ms);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_NE(out.back().find("100%"), std::string::npos);
    bar.End();
    EXPECT_EQ(out.back(), "\r\x1b[K");
    EXPECT_FALSE(bar.Active());
}

TEST(ProgressBar, ANoteStandsUntilTheEnd) {
    std::vector<std::string> out;
    ProgressBar bar(true, [&](std::string_view s) { out.emplace_back(s); });
    bar.Note("erase 28F512: waiting for the programmer");
    EXPECT_TRUE(bar.Active());
    bar.End();
    EXPECT_EQ(out, (std::vector<std::string>{"\rerase 28F512: waiting for the programmer\x1b[K", "\r\x1b[K"}));
}

TEST(ProgressBar, WritesNothingWhileOff) {
    int writes = 0;
    ProgressBar bar(false, [&](std::string_view) { ++writes; });
    bar.Begin("read 27C256", 100, Clock::time_point{});
    bar.Update(50, Clock::time_point{} + 1s);
    bar.Update(100, Clock::time_point{} + 2s);
    bar.End();
    bar.Note("waiting");
    bar.End();
    EXPECT_EQ(writes, 0);
}

TEST(ProgressBarLine, TheRateNeverExceedsWhatTheLineCarries) {
    // 16 KiB in 0.5 s is what the system's buffers hand over, not the line.
    EXPECT_EQ(ProgressBar::Line("read 27C256", 16384, 32768, 0.5, 5760),
              "read 27C256 [######......]  50% 16.0/32.0 KiB 5.6 KiB/s 0:01 eta 0:03");
    EXPECT_EQ(ProgressBar::PlainLine("read 27C256", 16384, 32768, 0.5, 5760),
              "read 27C256: 50% 16384 of 32768 bytes, 5.6 KiB/s, 0:03 left");
    EXPECT_EQ(ProgressBar::JsonLine(16384, 32768, 0.5, 5760),
              "{\"progress\":{\"done\":16384,\"total\":32768,\"rate\":5760,\"left\":3}}");
    // Too early to tell: no rate, no time left.
    EXPECT_EQ(ProgressBar::PlainLine("read 2716", 0, 2048, 0), "read 2716: 0% 0 of 2048 bytes");
    EXPECT_EQ(ProgressBar::JsonLine(0, 2048, 0), "{\"progress\":{\"done\":0,\"total\":2048,\"rate\":0,\"left\":null}}");
}

TEST(ProgressBar, OffATerminalALinePerFivePercent) {
    for (const auto style : {ProgressBar::Style::Lines, ProgressBar::Style::Json}) {
        std::vector<std::string> out;
        ProgressBar bar(
            true, [&](std::string_view s) { out.emplace_back(s); }, style);
        const Clock::time_point t0{};
        bar.Begin("read 27C801", 1000000, t0);
        // A thousand small steps, 1 ms apart: the start, then one line per 5 % step.
        for (int i = 1; i <= 1000; ++i) bar.Update(i * 1000, t0 + i * 1ms);
        bar.End();
        ASSERT_EQ(out.size(), 21u);
        for (const std::string& line : out) {
            EXPECT_EQ(line.back(), '\n');
            EXPECT_EQ(line.find('\r'), std::string::npos);
        }
        if (style == ProgressBar::Style::Lines) {
            EXPECT_EQ(out[1].rfind("read 27C801: 5% 50000 of 1000000 bytes", 0), 0u) << out[1];
            EXPECT_EQ(out[20].rfind("read 27C801: 100% 1000000 of 1000000 bytes", 0), 0u) << out[20];
        } else {
            EXPECT_EQ(out[20].rfind("{\"progress\":{\"done\":1000000,\"total\":1000000,", 0), 0u) << out[20];
        }
    }
}

}  // namespace
