// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of a job (erase, blank, program, verify, lock), through the
// real vertan against the emulator that feeds chips: what a run does to
// each chip and in what order, the chips whose steps refuse them, jobs
// written before there were steps, and the steps a chip does not allow.
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "production/job.h"
#include "production/run_fixture.h"

namespace {

class RunStepsTest : public FedRunFixture {
protected:
    // The verdicts of a run with --json, without its tally.
    static std::vector<nlohmann::json> Verdicts(const std::string& out) {
        std::istringstream in(out);
        std::vector<nlohmann::json> verdicts;
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            if (!j.contains("operation")) verdicts.push_back(std::move(j));
        }
        return verdicts;
    }
};

using Words = std::vector<std::string>;

}  // namespace

// Every step, named in another order: the job keeps them in the order of
// the trade, and each chip gets them in it, the security bit last.
TEST_F(RunStepsTest, EveryStepIsDoneInTheOrderOfTheTrade) {
    WriteBytes("fw.bin", RandomBytes(3072, 20));
    const ChildResult made = Run({"job", "new", "job.toml", "-c", "AT89C51", "-f", "fw.bin", "--steps",
                                  "lock,verify,program,blank,erase", "--serial", "FF0:2:le", "--count", "2"});
    ASSERT_EQ(made.Status, 0) << made.Err;
    EXPECT_NE(made.Out.find("; erase, blank, program, verify, lock)"), std::string::npos) << made.Out;
    Job job;
    std::vector<JobFault> faults;
    ASSERT_TRUE(ReadJob(Path("job.toml"), &job, &faults));
    EXPECT_EQ(job.Steps,
              (std::vector<JobStep>{JobStep::Erase, JobStep::Blank, JobStep::Program, JobStep::Verify, JobStep::Lock}));

    const ChildResult run = Run({"run", "job.toml", "--db", Db(), "--json"}, "\n\n\n");
    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto verdicts = Verdicts(run.Out);
    ASSERT_EQ(verdicts.size(), 2u) << run.Out;
    for (const auto& v : verdicts) {
        SCOPED_TRACE(v.dump());
        EXPECT_EQ(v["result"], "ok");
        EXPECT_EQ(v["operations"].get<Words>(), (Words{"erase", "blank", "program", "verify", "lock"}));
    }
    EXPECT_EQ(verdicts[1]["serial"], 2);
    // The chip in the socket is the second one: its security bit is set.
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(sim().Locked(1, 10));
    EXPECT_EQ(sim().Stats().ChipsFed, 1);
}

// A programmed chip in the socket of a job that checks blank first: it is
// refused, with no number and nothing written; the next chip gets the
// number it would have had.
TEST_F(RunStepsTest, AChipThatIsNotBlankGetsNoNumber) {
    WriteBytes("fw.bin", RandomBytes(28672, 21));
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--steps", "blank,program,verify", "--serial", "7F00:2:le", "--name",
             "blank-first"});
    ChildProcess vertan(Vertan(), {"run", "job.toml", "--db", Db()});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed")) << vertan.Err();
    sim().InsertPatternChip(7);
    const Bytes programmed = Eprom();
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 2: FAILED")) << vertan.Err();
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(Eprom() == programmed);  // nothing written to it
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 3: passed")) << vertan.Err();
    vertan.CloseInput();
    EXPECT_EQ(vertan.Wait(), 1) << vertan.Err();
    const std::string& out = vertan.Out();
    const char* const lines[] = {
        "COM1 27C256 serial 1: ok (blank, program, verify; ",
        "COM1 27C256: not-blank, exit 1 (blank: the chip is not blank)",
        "COM1 27C256 serial 2: ok (blank, program, verify; ",
        "blank-first: 3 chips, 2 passed, 1 failed (not-blank 1); serial numbers used: 1-2",
    };
    std::size_t at = 0;
    for (const char* line : lines) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
    }
}

// A job written before there were steps: verify = false programs only,
// no key at all programs and verifies, as such jobs always did.
TEST_F(RunStepsTest, AJobWithoutStepsRunsAsItsVerifyKeySays) {
    WriteBytes("fw.bin", RandomBytes(28672, 22));
    MakeJob({"-c", "27C256", "-f", "fw.bin"});
    const std::string made = ReadText("job.toml");
    const std::regex steps("steps = \\[[^\\]]*\\]\n");
    ASSERT_TRUE(std::regex_search(made, steps)) << made;
    const struct {
        const char* Key;
        Words Operations;
    } cases[] = {
        {"verify = false\n", {"program"}}, {"verify = true\n", {"program", "verify"}}, {"", {"program", "verify"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        link->WriteWorkFile("job.toml", std::regex_replace(made, steps, c.Key));
        const ChildResult check = Run({"job", "check", "job.toml"});
        EXPECT_EQ(check.Status, 0) << check.Out;
        const ChildResult run = Run({"run", "job.toml", "--db", Db(), "--json"}, "q\n");
        EXPECT_EQ(run.Status, 0) << run.Err;
        const auto verdicts = Verdicts(run.Out);
        ASSERT_EQ(verdicts.size(), 1u) << run.Out;
        EXPECT_EQ(verdicts[0]["operations"].get<Words>(), c.Operations);
    }
}

// A step the chip does not allow refuses the job: job new writes nothing,
// job check names the key; words that are no steps are refused too.
TEST_F(RunStepsTest, AStepTheChipDoesNotAllowRefusesTheJob) {
    WriteBytes("fw.bin", RandomBytes(32768, 23));
    WriteBytes("ram.bin", RandomBytes(8192, 24));
    const struct {
        const char* Chip;
        const char* File;
        const char* Steps;
        const char* Said;
    } cases[] = {
        {"27C256", "fw.bin", "erase,program,verify",
         "steps: 27C256 does not allow erasing; leave erase out of the steps"},
        {"27C256", "fw.bin", "program,lock",
         "steps: 27C256 does not allow setting the security bit; leave lock out of the steps"},
        {"6264", "ram.bin", "blank,program",
         "steps: 6264 does not allow the blank check; leave blank out of the steps"},
        {"27C256", "fw.bin", "program,burn",
         "--steps program,burn: \"burn\" is none of erase, blank, program, verify, lock"},
        {"27C256", "fw.bin", "verify", "--steps verify: program is missing: every chip of a run is programmed"},
        {"27C256", "fw.bin", "program,program", "--steps program,program: \"program\" is named twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Steps);
        const ChildResult r = Run({"job", "new", "refused.toml", "-c", c.Chip, "-f", c.File, "--steps", c.Steps});
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(std::string("vertan: ") + c.Said + "\n"), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(Path("refused.toml")));
    }
    const ChildResult both =
        Run({"job", "new", "refused.toml", "-c", "27C256", "-f", "fw.bin", "--steps", "program,verify", "--no-verify"});
    EXPECT_EQ(both.Status, 2);
    EXPECT_NE(both.Err.find("vertan: --no-verify goes with no --steps"), std::string::npos) << both.Err;

    // A job file that names such a step by hand: job check tells it, run
    // refuses it before anything is sent.
    MakeJob({"-c", "27C256", "-f", "fw.bin"});
    const std::string made = ReadText("job.toml");
    link->WriteWorkFile("job.toml", std::regex_replace(made, std::regex("steps = \\[[^\\]]*\\]"),
                                                       "steps = [ 'program', 'verify', 'lock' ]"));
    const ChildResult check = Run({"job", "check", "job.toml"});
    EXPECT_EQ(check.Status, 1);
    EXPECT_EQ(check.Out,
              "job.toml: steps: 27C256 does not allow setting the security bit; leave lock out of the steps\n");
    const ChildResult run = Run({"run", "job.toml", "--db", Db()});
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(link->HostSent().empty());
}
