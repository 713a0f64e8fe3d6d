// SPDX-License-Identifier: GPL-3.0-or-later
// A fault report that replays, as a workshop would use it: sessions of the
// command line recorded with "--log LOG --trace" against the emulator with
// injected faults, each played back by "vertan-sim --replay LOG", give the
// same result line, exit status and file, and the same bytes on the line in
// both directions at the same speeds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "install/shell.h"
#include "support/sim_process.h"
#include "tmux_session.h"

namespace {

const std::string kBin = VERTAN_BINARY_DIR;

// The line trace of session `session` (from 1) of a log: each entry without
// its time ("9600 > 07 21 ..."), in order.
std::vector<std::string> TraceEntries(const std::string& logPath, int session) {
    std::istringstream log(ReadFile(logPath));
    std::vector<std::string> entries;
    std::string line;
    int seen = 0;
    while (std::getline(log, line)) {
        if (line.size() < 24) continue;
        const std::string rest = line.substr(24);
        if (rest.rfind("session starts", 0) == 0) ++seen;
        if (seen != session) continue;
        const auto dir = rest.find(' ');
        if (dir != std::string::npos && dir + 1 < rest.size() && (rest[dir + 1] == '>' || rest[dir + 1] == '<'))
            entries.push_back(rest);
    }
    return entries;
}

struct RunResult {
    int status = -1;
    std::string output;
};

RunResult Vertan(const std::string& dir, const std::string& args) {
    const ShellResult r = Shell("cd " + Quote(dir) + " && env -u TERM " + Quote(kBin + "/vertan") + " " + args +
                                " </dev/null 2>/dev/null");
    return {r.status, r.output};
}

TEST(ReplayE2E, RecordedFaultySessionsPlayBackToTheSameEndByteForByte) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    ASSERT_EQ(Vertan(dir, "read --help").status, 0) << "vertan has no command line";
    {
        std::ofstream image(dir + "/img.bin", std::ios::binary);
        for (int i = 0; i < 16384; ++i) image.put(static_cast<char>((i * 7 + i / 256) & 0xFF));
    }

    // Session 1: a read that recovers from a flipped block, a refused packet,
    // a packet without reply and a wrong sum. Session 2: programming into a
    // write error, after a refused packet.
    struct Session {
        std::vector<std::string> faults;
        std::string command;  // with FILE for the file of the run
        int status;
    };
    const Session sessions[] = {
        {{"--pattern", "5", "--flip-out", "1", "--refuse", "1", "--no-reply", "1", "--bad-sum", "1"},
         "read -c 27256 -p LINK -f FILE",
         0},
        {{"--write-error", "2100", "--refuse", "1"}, "program -c 27256 -p LINK -f img.bin", 1},
    };
    const std::string recorded = dir + "/fault.log";
    std::vector<RunResult> first;
    for (std::size_t i = 0; i < std::size(sessions); ++i) {
        std::vector<std::string> args = sessions[i].faults;
        args.push_back("--fast");
        args.push_back("--catalogue");
        args.push_back(dir + "/prgplus.lst");
        SimProcess sim(dir + "/sim-tty", args, dir + "/sim.err");
        std::string command = sessions[i].command;
        command.replace(command.find("LINK"), 4, Quote(dir + "/sim-tty"));
        if (const auto at = command.find("FILE"); at != std::string::npos) command.replace(at, 4, "first.bin");
        first.push_back(Vertan(dir, "--log " + Quote(recorded) + " --trace " + command));
        SCOPED_TRACE(command);
        EXPECT_EQ(first.back().status, sessions[i].status) << first.back().output;
    }
    EXPECT_NE(first[1].output.find("write error at 02100"), std::string::npos) << first[1].output;

    for (std::size_t i = 0; i < std::size(sessions); ++i) {
        const int number = static_cast<int>(i) + 1;
        SCOPED_TRACE("session " + std::to_string(number));
        const std::string replayLog = dir + "/replay" + std::to_string(number) + ".log";
        SimProcess player(dir + "/replay-tty", {"--replay", recorded, "--session", std::to_string(number)},
                          dir + "/replay.err");
        std::string command = sessions[i].command;
        command.replace(command.find("LINK"), 4, Quote(dir + "/replay-tty"));
        if (const auto at = command.find("FILE"); at != std::string::npos) command.replace(at, 4, "again.bin");
        const RunResult again = Vertan(dir, "--log " + Quote(replayLog) + " --trace " + command);
        const std::string playerSaid = player.Stop();

        EXPECT_EQ(again.status, first[i].status);
        std::string expected = first[i].output;
        if (const auto at = expected.find("first.bin"); at != std::string::npos) expected.replace(at, 9, "again.bin");
        EXPECT_EQ(again.output, expected);
        const auto recordedTrace = TraceEntries(recorded, number);
        ASSERT_GT(recordedTrace.size(), 10u);
        EXPECT_EQ(TraceEntries(replayLog, 1), recordedTrace);
        EXPECT_NE(playerSaid.find(" 0 divergences"), std::string::npos) << playerSaid;
    }
    EXPECT_EQ(ReadFile(dir + "/again.bin"), ReadFile(dir + "/first.bin"));
    EXPECT_EQ(ReadFile(dir + "/first.bin").size(), 32768u);
}

}  // namespace
