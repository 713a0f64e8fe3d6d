// SPDX-License-Identifier: GPL-3.0-or-later
// What scripts and logs get from the command line, end to end against the
// emulator: checksums of the data moved, the sums of verify, progress for a
// log or a script, verbosity, the session log's story, the exit statuses
// of signals, grep's status of chips, the placeholder mode entries refused.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/cli_fixture.h"
#include "text/checksums.h"

namespace {

using namespace std::chrono_literals;

// Runs the program as a child process against the emulator and checks what it prints, logs and
// returns. A test usually seeds the emulated chip or a firmware file, runs a command, then
// compares the output with values worked out from the same bytes by the helpers below. Output is
// taken apart line by line, because with JSON each line is an object of its own. A final newline
// gives no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string CrcOf(const Bytes& data) {
    Crc32 c;
    c.Add(data.data(), data.size());
    return c.Hex();
}

std::string ShaOf(const Bytes& data) {
    Sha256 s;
    s.Add(data.data(), data.size());
    return s.Hex();
}

// The sum is kept to 16 bits and wraps: 32768 bytes of FF add up to 7F8000 hex and leave 8000.
uint16_t SumOf(const Bytes& data) {
    uint16_t sum = 0;
    for (uint8_t b : data) sum = static_cast<uint16_t>(sum + b);
    return sum;
}

TEST_F(CommandLineTest, ResultsCarryCrc32AndSha256OfTheDataMoved) {
    const Bytes memory = RandomBytes(32768, 21);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    ChildResult r = Run({"read", "-c", "27C256", "-f", "dump.bin", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["crc32"], CrcOf(memory));
    EXPECT_EQ(j["sha256"], ShaOf(memory));
    EXPECT_EQ(std::string(j["crc32"]).size(), 8u);
    EXPECT_EQ(std::string(j["sha256"]).size(), 64u);

    // A range: the checksums are of its bytes only.
    r = Run({"read", "-c", "27C256", "-f", "part.bin", "--range", "0x100-0x1FF"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The range on the command line includes its last address, the iterator pair does not: 100-1FF
    // is 256 bytes and ends at 0x200 here.
    const Bytes part(memory.begin() + 0x100, memory.begin() + 0x200);
    EXPECT_NE(r.Out.find("; crc32 " + CrcOf(part) + ", sha256 " + ShaOf(part) + "\n"), std::string::npos) << r.Out;

    // Programmed: the file's; verified equal: the same.
    const Bytes data = RandomBytes(32768, 22);
    WriteBytes("fw.bin", data);
    // An EPROM is programmed from its erased state, all FF, so the random contents used for the
    // reads are replaced first.
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    r = Run({"program", "-c", "27C256", "-f", "fw.bin", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Programming is followed by a verify, each with its own JSON line, and both must carry the
    // file's checksums.
    for (const std::string& line : Lines(r.Out)) {
        j = nlohmann::json::parse(line);
        SCOPED_TRACE(line);
        EXPECT_EQ(j["crc32"], CrcOf(data));
        EXPECT_EQ(j["sha256"], ShaOf(data));
    }
}

TEST_F(CommandLineTest, VerifyGivesTheChipsSumAndTheFilesApart) {
    const Bytes data = RandomBytes(32768, 23);
    WriteBytes("fw.bin", data);
    Bytes chip = data;
    // The XOR and the increment each change a byte whatever its random value was, even FF, which
    // wraps to 00. That is what makes the count of exactly two differences below certain.
    chip[0x10] = static_cast<uint8_t>(chip[0x10] ^ 0x0F);
    chip[0x7FF0] = static_cast<uint8_t>(chip[0x7FF0] + 1);
    ASSERT_TRUE(sim().SetMemory(0, 5, chip));
    const ChildResult r = Run({"verify", "-c", "27C256", "-f", "fw.bin", "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    const auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["sum"], SumOf(chip));
    EXPECT_EQ(j["file_sum"], SumOf(data));
    EXPECT_EQ(j["differences"], 2);
    // A chip that differs has no checksum of "the data": they are two.
    EXPECT_FALSE(j.contains("crc32"));
}

TEST_F(CommandLineTest, ProgressForALogAndForAScript) {
    ASSERT_TRUE(sim().SetMemory(0, 5, RandomBytes(32768, 24)));
    // Standard error is a pipe here: no progress unless asked for.
    ChildResult r = Run({"read", "-c", "27C256", "-f", "d.bin"});
    ASSERT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");

    r = Run({"read", "-c", "27C256", "-f", "d.bin", "--progress"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto lines = Lines(r.Err);
    ASSERT_GE(lines.size(), 3u) << r.Err;
    EXPECT_EQ(lines.front(), "read 27C256: 0% 0 of 32768 bytes");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rate and time that follow vary from run to run.
    EXPECT_EQ(lines.back().rfind("read 27C256: 100% 32768 of 32768 bytes", 0), 0u) << lines.back();
    // A line per 5 % step at most (the chip's 8 chunks are 12.5 % each).
    EXPECT_LE(lines.size(), 21u);

    // At 10 bits a byte the ceilings are 5760 bytes a second for 57600 baud and 960 for 9600.
    for (const char* speed : {"57600", "9600"}) {
        SCOPED_TRACE(speed);
        r = Run({"read", "-c", "27C256", "-f", "d.bin", "--progress", "--json", "--speed", speed});
        ASSERT_EQ(r.Status, 0) << r.Err;
        const auto json = Lines(r.Err);
        ASSERT_GE(json.size(), 2u) << r.Err;
        // Starting below zero lets the first line report 0 bytes done; after that the count may
        // stand still but not go back.
        int64_t last = -1;
        for (const std::string& line : json) {
            const auto j = nlohmann::json::parse(line);
            ASSERT_TRUE(j.contains("progress")) << line;
            const auto& p = j["progress"];
            EXPECT_EQ(p["total"], 32768);
            EXPECT_GE(p["done"].get<int64_t>(), last);
            last = p["done"];
            // The emulator answers as fast as the pseudo-terminal goes; the
            // rate shown stays within what the line carries (10 bits a byte).
            EXPECT_LE(p["rate"].get<double>(), std::stoi(speed) / 10.0) << line;
            EXPECT_TRUE(p["left"].is_null() || p["left"].is_number()) << line;
        }
        EXPECT_EQ(last, 32768);
        // Progress goes to standard error, so standard output is still one JSON object that parses
        // whole.
        EXPECT_EQ(nlohmann::json::parse(r.Out)["result"], "ok");
    }
}

TEST_F(CommandLineTest, QuietVerboseAndVeryVerbose) {
    ChildResult r = Run({"blank", "-c", "27C256", "-q"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");

    r = Run({"blank", "-c", "27C256", "-v"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "blank 27C256 00000-07FFF: blank\n");
    // The port line is matched only up to the slash that begins its path, as the path itself is
    // the emulator's link and not fixed. The 8 chunks are 32768 / 4096.
    for (const std::string& step :
         {std::string("vertan: chip 27C256 (number 1 "), std::string("vertan: port COM1 (/"),
          std::string("vertan: operations at 57600 baud"),
          std::string("vertan: blank 27C256: 32768 bytes in 8 chunks of up to 4096 bytes, a command packet for each"),
          std::string("vertan: exit status 0")})
        EXPECT_NE(r.Err.find(step), std::string::npos) << step << "\n" << r.Err;
    EXPECT_EQ(r.Err.find(" > 07 "), std::string::npos) << r.Err;

    // -vv: every exchange too, as the trace has it.
    r = Run({"blank", "-c", "27C256", "-vv", "--speed", "9600"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("vertan: 9600 > 07 "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("vertan: 9600 < 55"), std::string::npos) << r.Err;
}

TEST_F(CommandLineTest, SessionLogTellsTheWholeStory) {
    ChildResult r = Run({"id", "-c", "27C256", "--log", "s.log"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The expected ID comes from the emulator, so the test holds no fixed ID of its own.
    const auto id = sim().IdBytes(0, 5);
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02X %02X", id[0], id[1]);
    std::string log = ReadText("s.log");
    const auto lines = Lines(log);
    // Guards the indexing of the second and third lines below.
    ASSERT_GE(lines.size(), 3u);
    // After the session's start: the version and the arguments, then the port.
    EXPECT_TRUE(std::regex_search(
        lines[1], std::regex(R"( vertan [0-9]+\.[0-9]+\.[0-9]+, arguments: id -c 27C256 --log s\.log$)")))
        << log;
    EXPECT_NE(lines[2].find(" port COM1 (/"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("result: id ok: ") + bytes), std::string::npos) << log;

    // The production loop: each chip's index and verdict, and the tally.
    WriteBytes("fw.bin", RandomBytes(4096, 25));
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    // One Enter asks for a second chip, and the end of the input then stops the loop, so exactly
    // two are programmed. Both are the same emulated memory; the second pass finds the file's
    // bytes already there.
    r = Run({"program", "-c", "27C256", "-f", "fw.bin", "--repeat", "--json", "--log", "p.log"}, "\n");
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::vector<int> indexes;
    for (const std::string& line : Lines(r.Out)) {
        const auto j = nlohmann::json::parse(line);
        // The closing tally is an object too, with the operation "repeat"; it is passed over
        // before an index is asked for.
        if (j["operation"] != "repeat") indexes.push_back(j["index"]);
    }
    EXPECT_EQ(indexes, (std::vector<int>{1, 1, 2, 2})) << r.Out;  // program and verify of each chip
    log = ReadText("p.log");
    EXPECT_NE(log.find("chip 1: passed"), std::string::npos) << log;
    EXPECT_NE(log.find("chip 2: passed"), std::string::npos) << log;
    EXPECT_NE(log.find("repeat: 2 passed, 0 failed"), std::string::npos) << log;
}

TEST_F(CommandLineTest, AWriteErrorLeavesSkippedOnlyForTheChunksBeforeIt) {
    // Chunks 0 and 2 blank, 1 and 3 data, the rest blank; the chip cannot
    // take the byte at 3010 (chunk 3).
    Bytes data(32768, 0xFF);
    // Chunks are 0x1000 bytes, so chunk 1 is 1000-1FFF and chunk 3 is 3000-3FFF. The fault at 3010
    // therefore strikes after chunks 0 to 2 are dealt with and before 4 to 7 are reached.
    std::fill(data.begin() + 0x1000, data.begin() + 0x2000, 0x00);
    std::fill(data.begin() + 0x3000, data.begin() + 0x4000, 0x00);
    WriteBytes("fw.bin", data);
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    sim().AddWriteErrorAt(0x3010);
    const ChildResult r = Run({"program", "-c", "27C256", "-f", "fw.bin", "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    const auto j = nlohmann::json::parse(Lines(r.Out).at(0));
    EXPECT_EQ(j["result"], "write-error");
    EXPECT_EQ(j["skipped"], 2) << r.Out;  // chunks 0 and 2; not the four behind the error

    // Programmed whole, all six blank chunks are left out.
    sim().ClearFaults();
    // The failed run left data in the chip, so it is erased again before the second one.
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    // Without the verify there is a single JSON object, which can be parsed without splitting
    // lines.
    const ChildResult ok = Run({"program", "-c", "27C256", "-f", "fw.bin", "--json", "--no-verify"});
    EXPECT_EQ(ok.Status, 0) << ok.Err;
    EXPECT_EQ(nlohmann::json::parse(ok.Out)["skipped"], 6);
}

TEST_F(CommandLineTest, ChipsWithNoMatchIsStatusOne) {
    ChildResult r = Run({"chips", "nosuchchip"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("no chip or part number of the catalogue in . contains \"nosuchchip\""), std::string::npos)
        << r.Err;
    // The lower-case search text finds 27C256: case does not matter.
    r = Run({"chips", "27c"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("27C256"), std::string::npos);
}

TEST_F(CommandLineTest, PlaceholderModeEntriesAreRefused) {
    for (const char* entry : {"4", "5"}) {
        const ChildResult r = Run({"blank", "-c", "27C256", "--vpp", entry});
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find("names none of 1 \"12.50V\", 2 \"21.00V\", 3 \"25.00V\"\n"), std::string::npos) << r.Err;
    }
    // The refusal has to come before the first byte goes out, since a wrong programming voltage
    // must not reach a chip.
    EXPECT_TRUE(link->HostSent().empty());
}

// Every key of every JSON object the command line prints is in the man
// page, set in bold as its keys are.
TEST_F(CommandLineTest, EveryJsonKeyIsInTheManPage) {
    std::ifstream in(std::string(VERTAN_SOURCE_DIR) + "/man/vertan.1");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteBytes("fw.bin", RandomBytes(32768, 26));
    ASSERT_TRUE(sim().SetMemory(0, 5, RandomBytes(32768, 27)));
    // Several of these runs are meant to fail: the random file and chip differ, the chip is not
    // blank, and the last two have bad arguments. Their objects carry keys as well, so the exit
    // statuses are not checked.
    const std::vector<std::vector<std::string>> runs = {
        {"read", "-c", "27C256", "-f", "d.bin", "--json", "--progress"},
        {"verify", "-c", "27C256", "-f", "fw.bin", "--json", "--map"},
        {"blank", "-c", "27C256", "--json", "--map"},
        {"id", "-c", "27C256", "--json"},
        {"program", "-c", "27C256", "-f", "fw.bin", "--json", "--repeat"},
        {"chips", "--json"},
        {"ports", "--json"},
        {"read", "-c", "nosuchchip", "-f", "x.bin", "--json"},
        {"read", "-c", "27C256", "-f", "x.bin", "--json", "--speed", "fast"},
    };
    std::set<std::string> keys;
    // The function calls itself to reach keys nested in objects and arrays, which is why it is a
    // std::function captured by reference and not a plain lambda.
    std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& j) {
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                keys.insert(it.key());
                collect(it.value());
            }
        } else if (j.is_array()) {
            for (const auto& e : j) collect(e);
        }
    };
    for (const auto& args : runs) {
        const ChildResult r = Run(args);
        // Both streams are read because progress objects arrive on standard error. Lines that do
        // not begin with a brace are plain text and are left out.
        for (const std::string* text : {&r.Out, &r.Err})
            for (const std::string& line : Lines(*text))
                if (!line.empty() && line[0] == '{') collect(nlohmann::json::parse(line));
    }
    // Without this floor, runs that printed no JSON would leave the loop below with nothing to
    // check, and the test would pass.
    ASSERT_GE(keys.size(), 30u);
    for (const std::string& key : keys) {
        // The space before the key and the space or newline after it demand the whole name, so an
        // entry for file_sum does not stand in for sum. The key becomes part of the pattern and
        // must hold no regex special characters.
        const std::regex bold("\n\\.BR? " + key + "( |\n)");
        EXPECT_TRUE(std::regex_search(page, bold)) << "the man page does not name the key " << key;
    }
}

// Takes the base fixture's options and changes only the pacing. At 5760 bytes a second a
// 32768-byte read lasts over five seconds, where the unpaced emulator could finish before a signal
// arrived.
class PacedScriptTest : public CommandLineTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = CommandLineTest::Options();
        o.Sim.Pace = true;  // reading takes seconds: time for a signal
        return o;
    }
};

// The notice of a signal is a line of its own: on a pipe or in a file the
// first line when nothing came before, after other lines without an empty
// one; on a terminal it wipes the line it lands on (the bar, the echoed
// "^C") first.
TEST_F(PacedScriptTest, TheNoticeOfASignalStartsNoEmptyLine) {
    const std::string notice =
        "vertan: interrupted; stopping where the operation can stop (a second signal stops at once)\n";
    {
        SCOPED_TRACE("nothing before it");
        ChildProcess vertan(Vertan(), {"read", "-c", "27C256", "-f", "d.bin", "--log", "run.log"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadText("run.log").find("chunks of up to") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        vertan.Signal(SIGINT);
        EXPECT_EQ(vertan.Wait(), 130);
        EXPECT_EQ(vertan.Err(), notice + "vertan: interrupted (SIGINT)\n");
    }
    {
        SCOPED_TRACE("after progress lines");
        ChildProcess vertan(Vertan(), {"read", "-c", "27C256", "-f", "d.bin", "--progress"});
        ASSERT_TRUE(vertan.WaitForError("4096 of 32768 bytes")) << vertan.Err();
        vertan.Signal(SIGINT);
        EXPECT_EQ(vertan.Wait(), 130);
        EXPECT_EQ(vertan.Err().rfind("read 27C256: 0% ", 0), 0u) << vertan.Err();
        EXPECT_NE(vertan.Err().find("\n" + notice), std::string::npos) << vertan.Err();
        EXPECT_EQ(vertan.Err().find("\n\n"), std::string::npos) << vertan.Err();
    }
    {
        SCOPED_TRACE("on a terminal");
        ChildProcess::Options terminal;
        terminal.StderrOnTerminal = true;
        ChildProcess vertan(Vertan(), {"read", "-c", "27C256", "-f", "d.bin"}, terminal);
        ASSERT_TRUE(vertan.WaitForError("8.0/32.0 KiB")) << vertan.Err();
        vertan.Signal(SIGINT);
        EXPECT_EQ(vertan.Wait(), 130);
        // The terminal ends each line with CR LF.
        EXPECT_NE(vertan.Err().find("\x1b[K\r\x1b[Kvertan: interrupted; "), std::string::npos) << vertan.Err();
        EXPECT_EQ(vertan.Err().find("\n\r\n"), std::string::npos) << vertan.Err();
    }
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
}

TEST_F(PacedScriptTest, EachSignalEndsWithItsShellStatus) {
    const struct {
        int Signal;
        int Status;
    } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Signal);
        ChildProcess vertan(Vertan(), {"read", "-c", "27C256", "-f", "d.bin", "--json", "--progress"});
        // The signal is sent only once the first of eight chunks is reported, so it lands in the
        // middle of the transfer and not during start-up.
        ASSERT_TRUE(vertan.WaitForError("\"done\":4096")) << vertan.Err();
        vertan.Signal(c.Signal);
        EXPECT_EQ(vertan.Wait(), c.Status) << vertan.Err();
        const auto j = nlohmann::json::parse(Lines(vertan.Out()).at(0));
        EXPECT_EQ(j["result"], "interrupted");
        EXPECT_EQ(j["exit"], c.Status);
        ASSERT_TRUE(link->Settle());
        // The next case starts a new process on the same emulator, so each interrupted run has to
        // leave the unit at the speed where a session begins.
        EXPECT_EQ(sim().Baud(), 9600);
    }
}

}  // namespace
