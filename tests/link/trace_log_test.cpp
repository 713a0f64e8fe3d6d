// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the line trace of a session log into the steps the replay player
// plays: entries and their times, speeds and directions, the session chosen,
// and every other line of the log passed over.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim_replay.h"

namespace {

using namespace std::chrono_literals;

// Feeds ReadTraceLog small logs held in strings and checks the ReplayScript, the TraceLogInfo and
// the error text that come back. A log is split into sessions, and each well-formed trace entry of
// the chosen session becomes one step with its direction, bytes, speed and time since the first
// entry. The sample log has an untraced session and then a traced one, and the tests depend on
// that order and on its exact times. Its irregular lines, such as a carriage return, an error mark
// and a damaged entry, are there on purpose.
const char* const kLog =
    "2026-12-24 04:10:30.000 session starts, process 100\n"
    "2026-12-24 04:10:30.001 command line: chips\n"
    "2026-12-24 04:10:30.002 session ends\n"
    "2026-12-24 04:10:31.000 session starts, process 101, with trace\n"
    "2026-12-24 04:10:31.001 line speed 9600 baud\n"
    "2026-12-24 04:10:31.123 9600 > 07 21 05 00 00 00 00 7F FF A4\n"
    "2026-12-24 04:10:31.135 9600 < 55\r\n"
    "2026-12-24 04:10:31.140 read: begins, 32768 units\n"
    "2026-12-24 04:10:31.500 9600 < 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
    "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
    "2026-12-24 04:10:31.555 9600 < 20 C3!08 21\n"
    "2026-12-24 04:10:31.556 9600 > 01\n"
    "2026-12-24 04:10:31.600 9600 > 07 zz\n"  // damaged: passed over
    "2026-12-24 04:10:32.000 line speed 57600 baud\n"
    "2026-12-24 04:10:32.001 57600 > 55\n"
    "2026-12-24 04:10:33.000 session ends\n";

TEST(ReadTraceLog, EntriesOfTheLastTracedSessionBecomeSteps) {
    std::istringstream in(kLog);
    ReplayScript script;
    TraceLogInfo info;
    std::string error;
    // Session 0 asks for the last session that has a trace, here the second of two.
    ASSERT_TRUE(ReadTraceLog(in, 0, &script, &info, &error)) << error;
    EXPECT_EQ(info.Sessions, 2);
    EXPECT_EQ(info.Session, 2);
    EXPECT_EQ(info.ErrorBytes, 1);

    struct Expected {
        WireDir dir;
        std::size_t bytes;
        uint8_t first, last;
        std::chrono::microseconds at;
        int baud;
    };
    // Times count from the first entry, at 31.123: the reply at 31.135 is due at 12 ms and the
    // entry at 32.001 at 878 ms. The damaged entry gives no step, not even for its readable 07.
    const Expected expected[] = {
        {WireDir::HostToSim, 10, 0x07, 0xA4, 0ms, 9600},   {WireDir::SimToHost, 1, 0x55, 0x55, 12ms, 9600},
        {WireDir::SimToHost, 32, 0x00, 0x1F, 377ms, 9600}, {WireDir::SimToHost, 3, 0x20, 0x21, 432ms, 9600},
        {WireDir::HostToSim, 1, 0x01, 0x01, 433ms, 9600},  {WireDir::HostToSim, 1, 0x55, 0x55, 878ms, 57600},
    };
    ASSERT_EQ(script.Steps.size(), std::size(expected));
    for (std::size_t i = 0; i < script.Steps.size(); ++i) {
        SCOPED_TRACE(i);
        const ReplayStep& s = script.Steps[i];
        const Expected& x = expected[i];
        EXPECT_EQ(s.Dir, x.dir);
        // Must stop the test on a mismatch, as front() and back() need a block that is not empty.
        ASSERT_EQ(s.Bytes.size(), x.bytes);
        EXPECT_EQ(s.Bytes.front(), x.first);
        EXPECT_EQ(s.Bytes.back(), x.last);
        EXPECT_EQ(s.At, x.at);
        EXPECT_EQ(s.Baud, x.baud);
    }
    EXPECT_EQ(script.Steps[3].Bytes[1], 0xC3);  // the byte with a framing error, as received
}

TEST(ReadTraceLog, ChoosingASession) {
    struct Case {
        int session;
        bool ok;
        const char* error;
    } cases[] = {
        {2, true, ""},
        {1, false, "session 1 of the log holds no line trace"},
        {3, false, "the log holds 2 sessions, no session 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        std::istringstream in(kLog);
        ReplayScript script;
        std::string error;
        // The info pointer may be null when the caller wants only the script.
        EXPECT_EQ(ReadTraceLog(in, c.session, &script, nullptr, &error), c.ok);
        // The string starts empty in each case, so a successful read must leave it untouched.
        EXPECT_EQ(error, c.error);
    }
    std::istringstream untraced(
        "2026-12-24 04:10:30.000 session starts, process 100\n"
        "2026-12-24 04:10:30.001 read: ok\n");
    ReplayScript script;
    std::string error;
    // With no session named, the message speaks of the whole log and not of one session.
    EXPECT_FALSE(ReadTraceLog(untraced, 0, &script, nullptr, &error));
    EXPECT_EQ(error, "the log holds no line trace (was it written with --trace?)");
}

TEST(ReadTraceLog, ALogCutAtItsHeadStillPlays) {
    // The "session starts" line is gone; the clock went back a second.
    std::istringstream in(
        "2026-12-24 04:10:31.123 9600 > 07\n"
        "2026-12-24 04:10:30.200 9600 < 55\n"
        "2026-12-24 04:10:30.300 9600 > 01\n");
    ReplayScript script;
    TraceLogInfo info;
    std::string error;
    ASSERT_TRUE(ReadTraceLog(in, 0, &script, &info, &error)) << error;
    ASSERT_EQ(script.Steps.size(), 3u);
    // Entries ahead of any start line count as a session of their own.
    EXPECT_EQ(info.Sessions, 1);
    EXPECT_EQ(script.Steps[1].At, 0ms);    // no pause below zero
    EXPECT_EQ(script.Steps[2].At, 100ms);  // the pauses after it kept
}

}  // namespace
