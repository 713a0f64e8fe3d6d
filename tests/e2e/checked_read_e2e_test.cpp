// SPDX-License-Identifier: GPL-3.0-or-later
// vertan read --check against vertan-sim --sum-collision, both as the
// processes an operator runs: the block whose bytes were changed without
// changing its sum passes a plain read and not a checked one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sim_process.h"
#include "tmux_session.h"

namespace {

const std::string kBin = VERTAN_BINARY_DIR;

TEST(CheckedReadE2E, ACheckedReadTakesNoBlockThatTheSumPassedWrongly) {
    const WorkDir work(true);
    const std::string& dir = work.Path();
    const std::string link = dir + "/sim-tty";
    // The first two data blocks get two bytes changed with their sum kept:
    // the plain read takes the first; the checked read's first reading is
    // the second, and its next two, clean, agree.
    SimProcess sim(link,
                   {"--catalogue", dir + "/prgplus.lst", "--fast", "--pattern", "5", "--sum-collision", "2", "-v"},
                   dir + "/sim.log");
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ofstream(dir + "/vertan.ports") << link << "\n";
    ChildProcess::Options in;
    in.WorkDir = dir;

    const ChildResult plain = RunChild(kBin + "/vertan", {"read", "-c", "2716", "-f", "plain.bin"}, {}, in);
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    const ChildResult checked =
        RunChild(kBin + "/vertan", {"read", "-c", "2716", "-f", "checked.bin", "--check", "--json"}, {}, in);
    ASSERT_EQ(checked.Status, 0) << checked.Err;
    const nlohmann::json j = nlohmann::json::parse(checked.Out);
    EXPECT_EQ(j["checked"], true) << checked.Out;
    EXPECT_EQ(j["result"], "ok") << checked.Out;
    // No fault is left: a read now is the chip as it is.
    const ChildResult clean = RunChild(kBin + "/vertan", {"read", "-c", "2716", "-f", "clean.bin", "--check"}, {}, in);
    ASSERT_EQ(clean.Status, 0) << clean.Err;
    EXPECT_NE(clean.Out.find("-> clean.bin (checked); crc32 "), std::string::npos) << clean.Out;

    const std::string right = ReadFile(dir + "/clean.bin");
    ASSERT_EQ(right.size(), 2048u);
    EXPECT_NE(ReadFile(dir + "/plain.bin"), right);
    EXPECT_EQ(ReadFile(dir + "/checked.bin"), right);
    const std::string log = sim.Stop();
    EXPECT_NE(log.find("its sum unchanged"), std::string::npos) << log;

    // The same chip on a noisy line: every checked read that succeeds is
    // right.
    SimProcess noisy(link,
                     {"--catalogue", dir + "/prgplus.lst", "--fast", "--pattern", "5", "--random",
                      "heavy-noise=0.3,sum-collision=0.05,flip-out=0.05", "--seed", "3"},
                     dir + "/noisy.log");
    int succeeded = 0;
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const ChildResult r = RunChild(kBin + "/vertan", {"read", "-c", "2716", "-f", "noisy.bin", "--check"}, {}, in);
        if (r.Status != 0) {
            EXPECT_EQ(r.Status, 3) << r.Err;  // a link error, never a wrong file
            continue;
        }
        ASSERT_EQ(ReadFile(dir + "/noisy.bin"), right);
        ++succeeded;
    }
    EXPECT_GE(succeeded, 7);
}

}  // namespace
