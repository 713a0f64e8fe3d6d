// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as production and fault-finding use it: the --repeat
// loop, the session log with its line trace, an interrupt in the middle of
// programming, the progress bar on a terminal, the line speed rules, and
// where the catalogue is found.
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/cli_fixture.h"

namespace {

using namespace std::chrono_literals;

// The child stays running between chips so that the test can change the simulator while the loop
// waits at its prompt. One good chip and one bad one show that a failure is counted and reaches
// the exit status.
TEST_F(CommandLineTest, RepeatCountsPassedAndFailedChips) {
    const Bytes data = RandomBytes(32768, 10);
    WriteBytes("fw.bin", data);
    ChildProcess vertan(Vertan(), {"program", "-c", "27C256", "-f", "fw.bin", "--repeat"});
    // The prompt comes after the first chip's outcome, so from here its memory can be compared,
    // and a fault added, without disturbing that pass.
    ASSERT_TRUE(vertan.WaitForError("press Enter")) << vertan.Err();
    EXPECT_NE(vertan.Err().find("chip 1: passed"), std::string::npos) << vertan.Err();
    EXPECT_TRUE(Eprom() == data);

    // The second chip cannot take a byte.
    sim().AddWriteErrorAt(0x1234);
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 2: FAILED")) << vertan.Err();
    // A failed chip does not end the loop; the end of the input does. With the pipe left open the
    // child would go on waiting for an answer, and Wait() with it.
    vertan.CloseInput();
    EXPECT_EQ(vertan.Wait(), 1);
    std::istringstream out(vertan.Out());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "1 passed, 1 failed");
    // The fault set at 0x1234 is reported with five hex digits, like the range before it.
    EXPECT_NE(vertan.Out().find("program 27C256 00000-07FFF: write error at 01234: chip"), std::string::npos)
        << vertan.Out();
}

TEST_F(CommandLineTest, RepeatStopsAtQAndEveryChipPassing) {
    WriteBytes("fw.bin", RandomBytes(8192, 11));
    // The first chip is programmed without asking, so two Enters and a q make three chips.
    const ChildResult r = Run({"program", "-c", "2764", "-f", "fw.bin", "--repeat", "--json"}, "\n\nq\n");
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::istringstream out(r.Out);
    std::string line, last;
    int programs = 0;
    while (std::getline(out, line)) {
        const auto j = nlohmann::json::parse(line);
        if (j["operation"] == "program") ++programs;
        // After the loop this holds the final line, which is the summary and not a chip's outcome.
        last = line;
    }
    EXPECT_EQ(programs, 3);
    const auto summary = nlohmann::json::parse(last);
    EXPECT_EQ(summary["passed"], 3);
    EXPECT_EQ(summary["failed"], 0);
    EXPECT_EQ(summary["exit"], 0);
}

// The hex bytes of the trace lines of one direction, in order.
Bytes TracedBytes(const std::string& log, char direction) {
    Bytes out;
    std::istringstream in(log);
    // Two fields without spaces, the speed, the direction (group 2), then the bytes (group 3),
    // each after a space and perhaps followed by '!' and a second pair. Lines of any other form,
    // such as speed changes and outcomes, do not match and are skipped.
    const std::regex entry(R"(^\S+ \S+ (9600|57600) ([<>])((?: [0-9A-F]{2}(?:![0-9A-F]{2})?)+)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, entry) || m[2].str()[0] != direction) continue;
        std::istringstream bytes(m[3].str());
        // Only the first two digits count: an entry "41!43" yields 0x41.
        for (std::string b; bytes >> b;) out.push_back(static_cast<uint8_t>(std::stoul(b.substr(0, 2), nullptr, 16)));
    }
    return out;
}

TEST_F(CommandLineTest, TraceLogHoldsTheBytesOfTheWire) {
    ASSERT_TRUE(sim().SetMemory(0, 5, RandomBytes(32768, 12)));
    const ChildResult r = Run({"read", "-c", "27C256", "-f", "dump.bin", "--log", "session.log", "--trace"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ASSERT_TRUE(link->Settle());
    const std::string log = ReadText("session.log");
    EXPECT_TRUE(TracedBytes(log, '>') == link->HostSent()) << log.substr(0, 2000);
    EXPECT_TRUE(TracedBytes(log, '<') == link->SimSent());
    // The chip's contents alone are 32768 bytes, so the two comparisons above cannot pass on empty
    // records.
    EXPECT_GT(link->SimSent().size(), 32768u);
    // Both speeds, the outcome with its figures, and the exit.
    EXPECT_NE(log.find(" 9600 > 07 "), std::string::npos);
    EXPECT_NE(log.find(" 57600 > 07 "), std::string::npos);
    EXPECT_NE(log.find("read chip: chip read bytes=32768 sum="), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("exit status 0"), std::string::npos);

    // Without the trace: the outcomes only, appended to the same log.
    ASSERT_EQ(Run({"blank", "-c", "27C256", "--log", "session.log"}).Status, 1);
    const std::string more = ReadText("session.log");
    // The whole earlier log must be a prefix of the new one, which fails if the second run
    // truncates the file.
    EXPECT_EQ(more.compare(0, log.size(), log), 0);
    EXPECT_NE(more.find("blank check: not blank", log.size()), std::string::npos);
    // The search starts at the old length because the first run's part does contain traced bytes.
    EXPECT_EQ(more.find(" > 07 ", log.size()), std::string::npos);
}

TEST_F(CommandLineTest, TraceLogHoldsTheSystemsReason) {
    const ChildResult r = Run({"blank", "-c", "27C256", "-p", "/dev/vertan-none", "--log", "fault.log", "--trace"});
    EXPECT_EQ(r.Status, 3);
    EXPECT_NE(ReadText("fault.log").find("system: cannot open: /dev/vertan-none: No such file or directory"),
              std::string::npos)
        << ReadText("fault.log");
}

// Keeps the base fixture's options and changes only the pacing. Without it programming could be
// over before the test has seen the first chunk and sent its signal.
class PacedCommandLineTest : public CommandLineTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = CommandLineTest::Options();
        o.Sim.Pace = true;  // bytes at the line's rate: programming takes seconds
        return o;
    }
};

TEST_F(PacedCommandLineTest, InterruptStopsProgrammingAtAChunksEndAndLeavesTheUnitAt9600) {
    const Bytes data = RandomBytes(32768, 13);
    WriteBytes("fw.bin", data);
    ChildProcess vertan(Vertan(), {"program", "-c", "27C256", "-f", "fw.bin"});
    // Interrupted once the first chunk of 4096 bytes is in the chip.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::equal(data.begin(), data.begin() + 4096, Eprom().begin())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << vertan.Err();
        std::this_thread::sleep_for(20ms);
    }
    vertan.Signal(SIGINT);
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
    EXPECT_EQ(vertan.Wait(), 130) << vertan.Err();
    EXPECT_NE(vertan.Out().find("program 27C256 00000-07FFF: interrupted after"), std::string::npos) << vertan.Out();
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);

    // Whole chunks: the file's first k chunks, erased bytes after them.
    const Bytes memory = Eprom();
    std::size_t written = 0;
    while (written < memory.size() && memory[written] == data[written]) ++written;
    // Rounded up so that a partly written chunk is caught: 5000 matching bytes give 2 chunks, and
    // the comparison of 8192 bytes below then fails.
    const std::size_t chunks = (written + 4095) / 4096;
    EXPECT_GE(chunks, 1u);
    // All 32768 bytes would be 8 chunks; fewer shows that the interrupt really cut the run short.
    EXPECT_LT(chunks, 8u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(chunks * 4096), memory.begin()));
    EXPECT_TRUE(std::all_of(memory.begin() + static_cast<long>(chunks * 4096), memory.end(),
                            [](uint8_t b) { return b == 0xFF; }));

    // The next run finds the unit where it begins.
    char range[16];
    // The end of a range is inclusive: 3 chunks give "0-2FFF".
    std::snprintf(range, sizeof range, "0-%zX", chunks * 4096 - 1);
    // The file is longer than the range that was written, hence --truncate.
    const ChildResult again = Run({"verify", "-c", "27C256", "-f", "fw.bin", "--range", range, "--truncate"});
    EXPECT_EQ(again.Status, 0) << again.Err;
}

TEST_F(CommandLineTest, ProgressIsDrawnOnlyOnATerminal) {
    ASSERT_TRUE(sim().SetMemory(0, 5, RandomBytes(32768, 14)));
    ChildProcess::Options terminal;
    terminal.StderrOnTerminal = true;
    ChildResult r = Run({"read", "-c", "27C256", "-f", "a.bin"}, {}, terminal);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("\rread 27C256 ["), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("32.0/32.0 KiB"), std::string::npos) << r.Err;
    // Carriage return and erase to the end of the line: the bar is wiped and leaves no remains on
    // the terminal.
    EXPECT_NE(r.Err.find("\r\x1b[K"), std::string::npos);
    EXPECT_EQ(r.Out.rfind("read 27C256", 0), 0u);

    // With -q both streams stay empty, even though standard error is a terminal.
    r = Run({"read", "-c", "27C256", "-f", "b.bin", "-q"}, {}, terminal);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "");

    r = Run({"read", "-c", "27C256", "-f", "c.bin"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
}

TEST_F(CommandLineTest, WordWideChipsTravelInWireOrder) {
    // 27C1024: 64K words of 16 bits, two bytes a unit on the wire.
    const Bytes words = RandomBytes(131072, 15);
    WriteBytes("fw.bin", words);
    ChildResult r = Run({"program", "-c", "27C1024", "-f", "fw.bin"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(sim().Memory(0, 19) == words);
    // Addresses count words and the size counts bytes: 00000-0FFFF is 65536 words, 131072 bytes.
    EXPECT_NE(r.Out.find("verify 27C1024 00000-0FFFF: 131072 bytes equal to fw.bin"), std::string::npos) << r.Out;
    r = Run({"read", "-c", "27C1024", "-f", "back.bin", "--range", "8000-8FFF"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The range is in words, the file in bytes: word 0x8000 begins at byte 0x10000, and 0x1000
    // words take 0x2000 bytes.
    EXPECT_TRUE(ReadBytes("back.bin") == Bytes(words.begin() + 0x10000, words.begin() + 0x12000));
}

TEST_F(CommandLineTest, DeviceCode16IsProgrammedAt9600AndTheUnitEndsThere) {
    const Bytes data = RandomBytes(131072, 16);
    WriteBytes("fw.bin", data);
    const ChildResult r = Run({"program", "-c", "29C010", "-f", "fw.bin", "--log", "speed.log", "--trace"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Device codes 16 and 17 share one memory, sized for the larger chip.
    const Bytes memory = sim().Memory(2, 16);
    // Only as many bytes as the file has are compared, since the memory may be longer.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin()));
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    // Up to 57600, down for programming, up for the verify, down at the end.
    const std::string log = ReadText("speed.log");
    std::vector<std::string> speeds;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("line speed ");
        // 11 is the length of "line speed ", so what remains is the speed itself.
        if (at != std::string::npos) speeds.push_back(line.substr(at + 11));
    }
    // The list opens with the starting speed and has no entry for the last step down; that one is
    // covered by the Baud() check above.
    EXPECT_EQ(speeds, (std::vector<std::string>{"9600 baud", "57600 baud", "9600 baud", "57600 baud"})) << log;
}

TEST_F(CommandLineTest, TheCatalogueIsFoundFromAnyFolder) {
    const std::string elsewhere = Path("elsewhere");
    std::filesystem::create_directory(elsewhere);
    std::filesystem::copy_file(Path("vertan.ports"), elsewhere + "/vertan.ports");
    ChildProcess::Options in;
    in.WorkDir = elsewhere;
    // Nothing there, no $VERTAN_DATA: the build tree has no installed data.
    ChildResult r = Run({"chips"}, {}, in);
    EXPECT_EQ(r.Status, 2);
    // Only the beginning of the message is compared; it goes on after the semicolon.
    EXPECT_EQ(r.Err.rfind("vertan: cannot read the catalogue (\"prgplus.lst\" and \"schf.lst\"): ./prgplus.lst: No "
                          "such file or directory; ",
                          0),
              0u)
        << r.Err;
    in.Env = {"VERTAN_DATA=" + link->WorkDir()};
    r = Run({"blank", "-c", "27C256"}, {}, in);
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The variable names a useless folder on purpose: the run succeeds only if --catalogue takes
    // precedence over it.
    in.Env = {"VERTAN_DATA=/nonexistent"};
    r = Run({"chips", "AT89", "--catalogue", link->WorkDir()}, {}, in);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("AT89C52"), std::string::npos);
    // The command line never reads or writes the screen's settings.
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/vertan.cfg"));
    EXPECT_FALSE(std::filesystem::exists(Path("vertan.cfg")));
}

}  // namespace
