// SPDX-License-Identifier: GPL-3.0-or-later
// vertan verify and vertan program (which verifies what it wrote) against
// vertan-sim --sum-collision and --random sum-collision=P, both as the
// processes an operator runs: a data block whose bytes were changed without
// changing its sum makes no good chip differ, and a chip that truly differs
// is reported as it is on a clean line.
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

class VerifyCollisionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = dir_ + "/sim-tty";
        std::ofstream(dir_ + "/vertan.ports") << link_ << "\n";
        in_.WorkDir = dir_;
        // The chip as a clean line reads it.
        SimProcess sim(link_, Sim({}), dir_ + "/clean.log");
        const ChildResult r = Vertan({"read", "-c", "27256", "-f", "good.bin"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        good_ = ReadFile(dir_ + "/good.bin");
        ASSERT_EQ(good_.size(), 32768u);
    }

    // vertan-sim's arguments: the shipped catalogue, no slow operations, the
    // memories filled from a pattern, and `more`.
    std::vector<std::string> Sim(const std::vector<std::string>& more, bool pattern = true) const {
        std::vector<std::string> args{"--catalogue", dir_ + "/prgplus.lst", "--fast", "-v"};
        if (pattern) args.insert(args.end(), {"--pattern", "5"});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    ChildResult Vertan(const std::vector<std::string>& args) const { return RunChild(kBin + "/vertan", args, {}, in_); }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }

    const WorkDir work_{true};
    const std::string dir_ = work_.Path();
    std::string link_;
    ChildProcess::Options in_;
    std::string good_;
};

// The number of data blocks the emulator changed with their sum kept, from
// its log.
int Collisions(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find("its sum unchanged"); at != std::string::npos;
         at = log.find("its sum unchanged", at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(VerifyCollisionE2E, OneChangedBlockMakesNoGoodChipDiffer) {
    {
        SimProcess sim(link_, Sim({"--sum-collision", "1"}), dir_ + "/verify.log");
        const ChildResult r = Vertan({"verify", "-c", "27256", "-f", "good.bin"});
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
        EXPECT_NE(r.Out.find("32768 bytes equal to good.bin"), std::string::npos) << r.Out;
        EXPECT_EQ(Collisions(sim.Stop()), 1);
    }
    {
        // Programming an erased chip: the first block the unit sends is the
        // first of the verify.
        SimProcess sim(link_, Sim({"--sum-collision", "1"}, false), dir_ + "/program.log");
        const ChildResult r = Vertan({"program", "-c", "27256", "-f", "good.bin", "--json"});
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
        // One line for the programming, one for its verify.
        const std::string verify = r.Out.substr(r.Out.find('\n') + 1);
        const nlohmann::json j = nlohmann::json::parse(verify, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.Out;
        EXPECT_EQ(j["operation"], "verify") << r.Out;
        EXPECT_EQ(j["result"], "ok") << r.Out;
        EXPECT_EQ(j["differences"], 0) << r.Out;
        EXPECT_EQ(Collisions(sim.Stop()), 1);
    }
}

TEST_F(VerifyCollisionE2E, AChipThatDiffersIsReportedAsOnACleanLine) {
    // Three bytes that differ, one in the first chunk (whose first reading
    // the emulator changes), one in the middle, the last byte.
    std::string bad = good_;
    bad[0x10] = static_cast<char>(bad[0x10] ^ 0x01);
    bad[0x2345] = static_cast<char>(bad[0x2345] ^ 0x80);
    bad[0x7FFF] = static_cast<char>(bad[0x7FFF] ^ 0xFF);
    WriteFile("bad.bin", bad);
    struct Said {
        ChildResult Text, Json;
    };
    auto verify = [&](const std::vector<std::string>& faults, const std::string& log) {
        SimProcess sim(link_, Sim(faults), dir_ + "/" + log);
        Said said{Vertan({"verify", "-c", "27256", "-f", "bad.bin"}), {}};
        sim.Stop();
        SimProcess again(link_, Sim(faults), dir_ + "/json-" + log);
        said.Json = Vertan({"verify", "-c", "27256", "-f", "bad.bin", "--json"});
        return said;
    };
    const Said clean = verify({}, "clean-bad.log");
    ASSERT_EQ(clean.Text.Status, 1) << clean.Text.Err;
    EXPECT_NE(clean.Text.Out.find("3 of 32768 bytes differ from bad.bin\n  00010: chip "), std::string::npos)
        << clean.Text.Out;
    const Said changed = verify({"--sum-collision", "1"}, "changed-bad.log");
    EXPECT_EQ(changed.Text.Status, 1) << changed.Text.Err;
    EXPECT_EQ(changed.Text.Out, clean.Text.Out);
    const nlohmann::json a = nlohmann::json::parse(clean.Json.Out, nullptr, false);
    const nlohmann::json b = nlohmann::json::parse(changed.Json.Out, nullptr, false);
    ASSERT_FALSE(a.is_discarded()) << clean.Json.Out;
    ASSERT_FALSE(b.is_discarded()) << changed.Json.Out;
    for (const char* key : {"result", "exit", "bytes", "sum", "file_sum", "differences", "first"})
        EXPECT_EQ(b[key], a[key]) << key;
}

// Many runs, each against a fresh emulator with its own seed: whatever
// blocks the random collisions hit, every verify says equal and every
// programming ends verified.
TEST_F(VerifyCollisionE2E, RandomCollisionsMakeNoGoodChipDiffer) {
    constexpr int kRuns = 48;
    int verifyHit = 0, programHit = 0;
    for (int seed = 1; seed <= kRuns; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<std::string> faults{"--random", "sum-collision=0.05", "--seed", std::to_string(seed)};
        {
            SimProcess sim(link_, Sim(faults), dir_ + "/random-verify.log");
            const ChildResult r = Vertan({"verify", "-c", "27256", "-f", "good.bin"});
            EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
            EXPECT_NE(r.Out.find("32768 bytes equal to good.bin"), std::string::npos) << r.Out;
            if (Collisions(sim.Stop()) > 0) ++verifyHit;
        }
        {
            SimProcess sim(link_, Sim(faults, false), dir_ + "/random-program.log");
            const ChildResult r = Vertan({"program", "-c", "27256", "-f", "good.bin"});
            EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
            if (Collisions(sim.Stop()) > 0) ++programHit;
        }
    }
    // The campaign shows something only when collisions came.
    EXPECT_GE(verifyHit, kRuns / 5);
    EXPECT_GE(programHit, kRuns / 5);
    RecordProperty("verify_runs_hit", verifyHit);
    RecordProperty("program_runs_hit", programHit);
}
