// SPDX-License-Identifier: GPL-3.0-or-later
// A pipe whose reader goes away is an output error, not the end of vertan:
// the unit goes back to 9600 baud, so that the next command finds it there
// at once. A read writes its data as the chunks come, so that a closed
// output stops it at the next chunk end; so does a closed standard error.
// What the unit was asked for is judged by the wire, not by a clock.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/cli_fixture.h"
#include "link/op_codes.h"
#include "support/host_exchanges.h"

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
    EXPECT_NE(ReadText("err.txt").find("vertan: stopped: the output was closed\n"), std::string::npos)
        << ReadText("err.txt");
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

// At the line's real byte rate a chunk of the 27C1024 (4 KiB) takes about
// 0.7 s at 57600 baud, the whole chip (32 chunks) 23 s: time enough for a
// reader to go away in the middle.
class PacedClosedOutputTest : public ClosedOutputTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = ClosedOutputTest::Options();
        o.Sim.Pace = true;
        return o;
    }

    static constexpr int kChunks = 32;  // the 27C1024 of the test catalogue: 64K x 16, 4 KiB a chunk

    // The read packets the 27C1024 (family 0, device code 19) was sent.
    int ReadPackets() {
        EXPECT_TRUE(link->Settle());
        int reads = 0;
        for (const HostExchange& x : CutHostExchanges(link->HostSent(), 0, 19)) reads += x.Op() == opRead;
        return reads;
    }

    // The result the session log of the run kept ("result: read WORD ...").
    std::string LoggedResult(const std::string& log) {
        const std::string text = ReadText(log);
        const std::size_t at = text.find("result: ");
        return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
    }
};

TEST_F(PacedClosedOutputTest, AReadToStandardOutputStopsAtTheChunkThatFindsThePipeClosed) {
    const Bytes chip = RandomBytes(2 * 65536, 31);
    ASSERT_TRUE(sim().SetMemory(0, 19, chip));
    // The reader takes the first chunk whole and goes.
    EXPECT_EQ(Pipeline("$V read -c 27C1024 -f - --json 2> err.txt | head -c 4096 > first.bin"), 2);
    EXPECT_TRUE(ReadBytes("first.bin") == Bytes(chip.begin(), chip.begin() + 4096));
    // The first chunk went to the reader, the next found it gone, and one
    // more may have been under way when it went; not the whole chip.
    const int reads = ReadPackets();
    EXPECT_GE(reads, 2);
    EXPECT_LE(reads, 3) << "of " << kChunks;
    // The result (on standard error, as the data go to standard output)
    // has the closed output's own word and says it once.
    const std::string err = ReadText("err.txt");
    std::istringstream lines(err);
    std::string first;
    std::getline(lines, first);
    const auto j = nlohmann::json::parse(first);
    EXPECT_EQ(j["result"], "output-closed");
    EXPECT_EQ(j["exit"], 2);
    EXPECT_EQ(j["message"], "stopped: the output was closed");
    const Bytes memory = RandomBytes(32768, 32);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    NextCommandSucceedsAtOnce(memory);
}

TEST_F(PacedClosedOutputTest, AStandardErrorThatNobodyReadsStopsTheRunAsAClosedOutputDoes) {
    // Standard error into a pipe that takes three lines: --progress writes
    // one at the start and one at every 5 % (of 32 chunks: before chunks 3,
    // 5, 6, ...), -v a line for each step. The write that finds the pipe
    // gone stops the read at the end of its chunk; the file the read did
    // not finish is not made.
    const struct {
        const char* option;
        int mostReads;  // the chunk whose line found the pipe gone, and one more
    } cases[] = {{"--progress", 6}, {"-v", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string log = std::string("run") + c.option + ".log";
        const int before = ReadPackets();
        EXPECT_EQ(Pipeline("$V read -c 27C1024 -f dump.bin " + std::string(c.option) + " --log " + log +
                           " 2>&1 | head -3 > head.txt"),
                  2);
        EXPECT_LE(ReadPackets() - before, c.mostReads) << "of " << kChunks;
        EXPECT_EQ(LoggedResult(log).rfind("result: read output-closed", 0), 0u) << LoggedResult(log);
        EXPECT_FALSE(std::ifstream(Path("dump.bin")).good());
        ASSERT_TRUE(link->Settle());
        EXPECT_EQ(sim().Baud(), 9600);
    }
}

}  // namespace
