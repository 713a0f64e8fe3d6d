// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator of a run sees, through the real vertan against the
// emulator that feeds chips: the job's line before the first chip, the
// job's progress at the end of every verdict, a tally that keeps a chip
// whose outcome was not recorded apart, and a word when the record is held
// locked by another station. The record is a real SQLite file.
#include <nlohmann/json.hpp>
#include <sstream>

#include "production/database.h"
#include "production/digest.h"
#include "production/run_fixture.h"

namespace {

class OperatorViewTest : public FedRunFixture {
protected:
    std::string ImageSha() const {
        std::string sha;
        EXPECT_TRUE(Sha256OfFile(Path("fw.bin"), &sha));
        return sha;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Two runs of one job with a count: each begins with the job's line (its
// chip, the image's digest, how many chips have passed so far), every
// verdict ends with the passed chips over the whole record, and a run of
// one chip says "1 chip".
TEST_F(OperatorViewTest, EveryVerdictTellsHowFarTheJobIs) {
    WriteBytes("fw.bin", RandomBytes(28672, 3));
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "7F00:2:le", "--count", "4", "--name", "tally"});
    const std::string head = "job tally: 27C256, image fw.bin sha256 " + ImageSha().substr(0, 16) + ", ";

    const ChildResult first = Run({"run", "job.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Err.rfind(head + "passed 0 of 4 so far\n", 0), 0u) << first.Err;
    const std::vector<std::string> one = Lines(first.Out);
    ASSERT_EQ(one.size(), 2u) << first.Out;
    EXPECT_TRUE(EndsWith(one[0], "; passed 1 of 4")) << one[0];
    EXPECT_EQ(one[1], "tally: 1 chip, 1 passed, 0 failed; serial numbers used: 1");

    // The rest of the count, in JSON: the same figures in each verdict.
    const ChildResult second = Run({"run", "job.toml", "--db", Db(), "--json"}, std::string(5, '\n'));
    EXPECT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(second.Err.rfind(head + "passed 1 of 4 so far\n", 0), 0u) << second.Err;
    const std::vector<std::string> lines = Lines(second.Out);
    ASSERT_EQ(lines.size(), 4u) << second.Out;
    for (int chip = 0; chip < 3; ++chip) {
        SCOPED_TRACE(lines[static_cast<std::size_t>(chip)]);
        const auto v = nlohmann::json::parse(lines[static_cast<std::size_t>(chip)]);
        EXPECT_EQ(v["result"], "ok");
        EXPECT_EQ(v["passed"], chip + 2);
        EXPECT_EQ(v["count"], 4);
    }
    const auto tally = nlohmann::json::parse(lines[3]);
    EXPECT_EQ(tally["chips"], 3);
    EXPECT_EQ(tally["passed"], 3);
    EXPECT_EQ(tally["not_recorded"], 0);

    // A job without a count says how many of its chips have passed.
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--name", "open"});
    const ChildResult open = Run({"run", "job.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(open.Status, 0) << open.Err;
    EXPECT_EQ(open.Err.rfind(
                  "job open: 27C256, image fw.bin sha256 " + ImageSha().substr(0, 16) + ", 0 chips passed so far\n", 0),
              0u)
        << open.Err;
    EXPECT_EQ(open.Out.find("passed 1"), std::string::npos) << open.Out;
}

// A chip whose outcome the record refuses (a trigger of the test's makes
// the row's update fail) passed in the socket, but the tally does not count
// it as passed: it is told apart, with its number.
TEST_F(OperatorViewTest, AChipNotRecordedIsCountedApart) {
    WriteBytes("fw.bin", RandomBytes(28672, 4));
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "7F00:2:le", "--serial-start", "10", "--name", "apart"});
    ChildProcess vertan(Vertan(), {"run", "job.toml", "--db", Db()});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed")) << vertan.Err();
    {
        std::string error;
        auto db = OpenDatabase(Db(), &error);
        ASSERT_TRUE(db) << error;
        db->Run(
            "CREATE TRIGGER refuse_outcome BEFORE UPDATE ON chips WHEN NEW.result IS NOT NULL "
            "BEGIN SELECT RAISE(ABORT, 'outcomes refused by the test'); END");
    }
    vertan.Write("\n");
    EXPECT_EQ(vertan.Wait(), 4) << vertan.Err();
    const std::vector<std::string> lines = Lines(vertan.Out());
    ASSERT_EQ(lines.size(), 3u) << vertan.Out();
    EXPECT_NE(lines[1].find("serial 11: ok (program, verify; "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("; NOT RECORDED: "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2],
              "apart: 2 chips, 1 passed, 0 failed, 1 not recorded; serial numbers used: 10; taken by chips not "
              "recorded: 11");
}

// Another station holds the record's file locked while this one wants its
// next number: after a second the operator hears why nothing happens, and
// the chip goes on once the lock is let go.
TEST_F(OperatorViewTest, AWaitForALockedRecordIsSaid) {
    WriteBytes("fw.bin", RandomBytes(28672, 5));
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "7F00:2:le", "--name", "locked"});
    ChildProcess vertan(Vertan(), {"run", "job.toml", "--db", Db()});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed")) << vertan.Err();
    std::string error;
    auto other = OpenDatabase(Db(), &error);
    ASSERT_TRUE(other) << error;
    {
        Transaction held(*other);
        vertan.Write("\n");
        ASSERT_TRUE(vertan.WaitForError("vertan: waiting for the record: another station holds SQLite " +
                                        Path("rec.sqlite") + " locked (waiting up to 60 s)\n"))
            << vertan.Err();
        EXPECT_EQ(vertan.Err().find("chip 2:"), std::string::npos) << vertan.Err();
    }
    ASSERT_TRUE(vertan.WaitForError("chip 2: passed")) << vertan.Err();
    vertan.CloseInput();
    EXPECT_EQ(vertan.Wait(), 0) << vertan.Err();
    EXPECT_NE(vertan.Out().find("locked: 2 chips, 2 passed, 0 failed; serial numbers used: 1-2"), std::string::npos)
        << vertan.Out();
}
