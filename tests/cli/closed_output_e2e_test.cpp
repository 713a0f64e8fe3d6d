// SPDX-License-Identifier: GPL-3.0-or-later
// A pipe whose reader goes away is an output error, not the end of vertan:
// the unit goes back to 9600 baud, so that the next command finds it there
// at once.
#include <string>

#include "cli/cli_fixture.h"

namespace {

class ClosedOutputTest : public CommandLineTest {
protected:
    // Runs a shell pipeline in the working folder ($V is vertan); the exit
    // status of vertan, the first command of the pipeline.
    int Pipeline(const std::string& commands) {
        const ChildResult r =
            RunChild("/bin/bash", {"-c", "V=" + Vertan() + "; " + commands + "; echo ${PIPESTATUS[0]} > status.txt"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        return std::stoi(ReadText("status.txt"));
    }

    // The next command: right at once, with no search for the unit.
    void NextCommandSucceedsAtOnce(const Bytes& memory) {
        ASSERT_TRUE(link->Settle());
        EXPECT_EQ(sim().Baud(), 9600);
        const ChildResult r = Run({"read", "-c", "27C256", "-f", "next.bin", "--log", "next.log"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(ReadBytes("next.bin") == memory);
        const std::string log = ReadText("next.log");
        EXPECT_EQ(log.find("no answer"), std::string::npos) << log;
    }
};

TEST_F(ClosedOutputTest, AReadToAPipeClosedEarlyEndsWithStatusTwoAndTheUnitAtNineThousandSixHundred) {
    // More than a pipe holds, so that the reader is gone before the last
    // write.
    const Bytes flash = RandomBytes(0x40000, 21);
    ASSERT_TRUE(sim().SetMemory(2, 17, flash));
    EXPECT_EQ(Pipeline("$V read -c 29C020 -f - 2> err.txt | head -c 100 > head.bin"), 2);
    EXPECT_TRUE(ReadBytes("head.bin") == Bytes(flash.begin(), flash.begin() + 100));
    EXPECT_NE(ReadText("err.txt").find("vertan: stopped: the output was closed\n"), std::string::npos) << ReadText("err.txt");
    const Bytes memory = RandomBytes(32768, 22);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    NextCommandSucceedsAtOnce(memory);
}

TEST_F(ClosedOutputTest, ProgrammingIntoAClosedPipeProgramsAndPutsTheUnitBack) {
    const Bytes data = RandomBytes(32768, 23);
    WriteBytes("fw.bin", data);
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    EXPECT_EQ(Pipeline("$V program -c 27C256 -f fw.bin 2> err.txt | true"), 0) << ReadText("err.txt");
    EXPECT_TRUE(Eprom() == data);
    NextCommandSucceedsAtOnce(data);
}

}  // namespace
