// SPDX-License-Identifier: GPL-3.0-or-later
// Every subcommand end to end: the vertan process against the emulator on
// a pseudo-terminal; files written equal the emulator's memory, programming
// leaves the memory equal to the file, and each outcome has its exit status.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "buffer/srec_file.h"
#include "cli/cli_fixture.h"
#include "support/srec_cases.h"
#include "text/checksums.h"

namespace {

// "; crc32 ..., sha256 ..." as a result line ends for these data.
std::string ChecksumsOf(const Bytes& data) {
    // Each digest gets the whole of the data in a single call. The leading "; " belongs to the
    // result, so a test can append it straight to a line's text or compare it with what follows
    // from the first semicolon.
    Crc32 crc;
    Sha256 sha;
    crc.Add(data.data(), data.size());
    sha.Add(data.data(), data.size());
    return "; crc32 " + crc.Hex() + ", sha256 " + sha.Hex();
}

// Lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    // getline drops the line end, and a final newline adds no empty last element, so "a\nb\n"
    // gives two lines. The exact line counts expected in the tests rest on this. An empty line in
    // the middle does count, as an empty string.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The emulator's memory is the reference here: it is filled first, then the chip is read out three
// ways, and each output is turned back into bytes and compared. 32768 bytes is 0x8000, which is
// why the result line says 00000-07FFF.
TEST_F(CommandLineTest, ReadWritesTheEmulatorsMemoryInEveryFormat) {
    const Bytes memory = RandomBytes(32768, 1);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));

    // The name is given in lower case, while the result line is expected in the catalogue's
    // spelling, 27C256.
    ChildResult r = Run({"read", "-c", "27c256", "-f", "dump.bin"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(ReadBytes("dump.bin") == memory);
    uint16_t sum = 0;
    // The sum is kept to 16 bits and wraps: FFFF plus 02 gives 0001. That is also why four hex
    // digits are enough to print it.
    for (uint8_t b : memory) sum = static_cast<uint16_t>(sum + b);
    char expected[96];
    std::snprintf(expected, sizeof expected, "read 27C256 00000-07FFF: 32768 bytes, sum %04X -> dump.bin", sum);
    EXPECT_EQ(r.Out, expected + ChecksumsOf(memory) + "\n");

    // S-record by its extension, read back by the reader srec_cat agrees with.
    r = Run({"read", "-c", "27C256", "-f", "dump.s19"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::istringstream text(ReadText("dump.s19"));
    SrecImage image;
    ASSERT_EQ(ReadSrecords(text, image).Problem, SrecProblem::None);
    Bytes back(memory.size());
    // at() throws on an address past the last byte, so a record outside the chip fails the test
    // instead of writing beyond the vector.
    image.ForEach([&](uint32_t a, uint8_t v) { back.at(a) = v; });
    // The count is needed beside the comparison: an address missing from the file stays 00 in the
    // copy and would go unnoticed wherever the memory holds 00 too.
    EXPECT_EQ(image.Size(), memory.size());
    EXPECT_TRUE(back == memory);

    // Standard output carries the data; the result goes to standard error.
    r = Run({"read", "-c", "1", "-f", "-", "--range", "100-1FF"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Both ends of --range are hex and inclusive, so 100-1FF is 0x100 bytes and the end iterator
    // stands at 0x200. The chip was chosen by its number, 1, and the result line still gives its
    // name.
    EXPECT_TRUE(Bytes(r.Out.begin(), r.Out.end()) == Bytes(memory.begin() + 0x100, memory.begin() + 0x200));
    EXPECT_NE(r.Err.find("read 27C256 00100-001FF: 256 bytes"), std::string::npos) << r.Err;
}

// The order matters. The emulator holds the data while vertan reads it out into the HEX and
// S-record files; only then is the memory blanked and programmed from each file in turn.
TEST_F(CommandLineTest, ProgramLeavesTheMemoryEqualToTheFile) {
    const Bytes data = RandomBytes(32768, 2);
    // A binary, and the same bytes as Intel HEX and as S-records made by
    // vertan itself from the emulator.
    struct Row {
        const char* File;
        const char* Format;  // nullptr: told by content
    };
    WriteBytes("fw.bin", data);
    ASSERT_TRUE(sim().SetMemory(0, 5, data));
    ASSERT_EQ(Run({"read", "-c", "27C256", "-f", "fw.hex"}).Status, 0);
    ASSERT_EQ(Run({"read", "-c", "27C256", "-f", "fw.srec"}).Status, 0);
    WriteBytes("fw.data", Bytes(ReadBytes("fw.srec")));  // no telling extension: told by content
    for (const Row& row :
         {Row{"fw.bin", nullptr}, Row{"fw.hex", nullptr}, Row{"fw.data", nullptr}, Row{"fw.hex", "hex"}}) {
        SCOPED_TRACE(row.File);
        // Blanking before each row keeps the data left by the previous row from making this one
        // pass without any programming.
        ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
        std::vector<std::string> args{"program", "-c", "27C256", "-f", row.File};
        if (row.Format) args.insert(args.end(), {"--format", row.Format});
        const ChildResult r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(Eprom() == data);
        const auto lines = Lines(r.Out);
        // A program run verifies afterwards unless told not to, so two result lines are expected
        // here; the run with --no-verify further down gives one.
        ASSERT_EQ(lines.size(), 2u) << r.Out;
        EXPECT_EQ(lines[0].rfind("program 27C256 00000-07FFF: 32768 bytes, sum ", 0), 0u) << lines[0];
        // Compares everything from the first semicolon on. Without a semicolon, find returns npos
        // and substr throws, which fails the test as well.
        EXPECT_EQ(lines[0].substr(lines[0].find(';')), ChecksumsOf(data));
        EXPECT_EQ(lines[1],
                  std::string("verify 27C256 00000-07FFF: 32768 bytes equal to ") + row.File + ChecksumsOf(data));
    }

    // Standard input, told by content.
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    const ChildResult piped = Run({"program", "-c", "27C256", "-f", "-"}, ReadText("fw.hex"));
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_TRUE(Eprom() == data);

    // A range and a file offset: the file's bytes from the offset on go to
    // the range's first address (--truncate: the file holds more).
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    // The offset is hex like the range: 20 means byte 32. The range 1000-10FF takes 256 bytes, so
    // file bytes 0x20 to 0x11F land at 0x1000 to 0x10FF.
    const ChildResult r = Run({"program", "-c", "27C256", "-f", "fw.bin", "--range", "1000-10FF", "--file-offset", "20",
                               "--no-verify", "--truncate"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    Bytes expected(32768, 0xFF);
    std::copy(data.begin() + 0x20, data.begin() + 0x120, expected.begin() + 0x1000);
    // The whole chip is compared, not just the range, so a byte written outside 1000-10FF shows up
    // too.
    EXPECT_TRUE(Eprom() == expected);
    EXPECT_EQ(Lines(r.Out).size(), 1u) << r.Out;
}

TEST_F(CommandLineTest, VerifyListsExactlyTheChangedBytes) {
    const Bytes data = RandomBytes(32768, 3);
    ASSERT_TRUE(sim().SetMemory(0, 5, data));
    Bytes changed = data;
    // The last entry is the chip's final address, which catches a comparison that stops one byte
    // short. The addresses ascend because the listed lines and the JSON entries are matched to
    // them by position.
    const uint32_t at[3] = {0x0005, 0x3E8, 0x7FFF};
    // An exclusive or with a value other than zero changes any byte, whatever the random data
    // holds (00 becomes 5A, 5A becomes 00), so exactly three bytes differ.
    for (uint32_t a : at) changed[a] ^= 0x5A;
    WriteBytes("changed.bin", changed);

    ChildResult r = Run({"verify", "-c", "27C256", "-f", "changed.bin", "--diff", "all.txt"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 4u) << r.Out;
    EXPECT_EQ(lines[0], "verify 27C256 00000-07FFF: 3 of 32768 bytes differ from changed.bin");
    for (int i = 0; i < 3; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  %05X: chip %02X, file %02X", at[i], data[at[i]], changed[at[i]]);
        EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1], line);
    }
    const auto diff = Lines(ReadText("all.txt"));
    // Two lines come before the first difference, then one for each of the three changed bytes.
    ASSERT_EQ(diff.size(), 5u);
    EXPECT_EQ(diff[0][0], '#');
    char first[32];
    std::snprintf(first, sizeof first, "00005 %02X %02X", data[5], changed[5]);
    EXPECT_EQ(diff[2], first);

    // The same as JSON, read by a JSON parser.
    r = Run({"verify", "-c", "27C256", "-f", "changed.bin", "--json"});
    EXPECT_EQ(r.Status, 1);
    const auto j = nlohmann::json::parse(Lines(r.Out).at(0));
    EXPECT_EQ(j["operation"], "verify");
    EXPECT_EQ(j["chip"], "27C256");
    // JSON carries addresses as plain decimal numbers, so the chip's last address 7FFF appears as
    // 32767.
    EXPECT_EQ(j["range"], nlohmann::json::array({0, 32767}));
    EXPECT_EQ(j["bytes"], 32768);
    EXPECT_EQ(j["result"], "differs");
    EXPECT_EQ(j["exit"], 1);
    EXPECT_EQ(j["differences"], 3);
    ASSERT_EQ(j["first"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(j["first"][i]["address"], at[i]);
        EXPECT_EQ(j["first"][i]["chip"], data[at[i]]);
        EXPECT_EQ(j["first"][i]["file"], changed[at[i]]);
    }
    // The duration varies from run to run, so only its type is checked.
    EXPECT_TRUE(j["seconds"].is_number());
    EXPECT_TRUE(j["sum"].is_number());
}

TEST_F(CommandLineTest, JsonObjectsCarryEveryKeyOfTheirOperation) {
    WriteBytes("fw.bin", RandomBytes(8192, 6));
    const ChildResult r = Run({"program", "-c", "2764", "-f", "fw.bin", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ChildResult read = Run({"read", "-c", "2764", "-f", "back.bin", "--json", "--range", "10-1F"});
    ASSERT_EQ(read.Status, 0) << read.Err;
    std::vector<nlohmann::json> objects;
    // One object stands on each line. The program run gives two, for itself and its verify, and
    // the read gives one, so the joined output holds three in the order of ops.
    for (const std::string& line : Lines(r.Out + read.Out)) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 3u);
    const char* ops[] = {"program", "verify", "read"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& j = objects[i];
        SCOPED_TRACE(j.dump());
        EXPECT_EQ(j["operation"], ops[i]);
        EXPECT_EQ(j["chip"], "2764");
        for (const char* key : {"range", "bytes", "sum", "result", "exit", "seconds"})
            EXPECT_TRUE(j.contains(key)) << key;
        EXPECT_EQ(j["result"], "ok");
        EXPECT_EQ(j["exit"], 0);
    }
    EXPECT_EQ(objects[0]["bytes"], 8192);
    EXPECT_EQ(objects[1]["differences"], 0);
    EXPECT_TRUE(objects[1]["first"].empty());
    // The range 10-1F was given in hex: 0x10 is 16 and 0x1F is 31, which makes 16 bytes.
    EXPECT_EQ(objects[2]["range"], nlohmann::json::array({16, 31}));
    EXPECT_EQ(objects[2]["bytes"], 16);
    EXPECT_EQ(objects[2]["file"], "back.bin");

    // A usage failure is an object too, with the chip unknown.
    const ChildResult bad = Run({"blank", "-c", "nosuch", "--json"});
    EXPECT_EQ(bad.Status, 2);
    // The output is parsed as a whole, so anything printed beside the single object would make the
    // parse throw.
    const auto j = nlohmann::json::parse(bad.Out);
    EXPECT_EQ(j["result"], "usage");
    EXPECT_EQ(j["exit"], 2);
    EXPECT_TRUE(j["chip"].is_null());
    EXPECT_NE(j["message"].get<std::string>().find("unknown chip"), std::string::npos);
}

// Status 1 marks a check that ran and came out negative, such as not blank or faulty RAM, as
// against 2 for a refused command and 3 for a port that cannot be opened.
TEST_F(CommandLineTest, ChecksExitByTheirVerdict) {
    // The flash part 28F512 (family 2, device code 15) erases; the 6264 tests
    // its RAM; the AT89C51 takes a security bit.
    ASSERT_TRUE(sim().SetMemory(2, 15, RandomBytes(65536, 4)));
    // The blank check runs before and after the erase on the same part, so both of its verdicts
    // are seen; the order cannot be changed.
    ChildResult r = Run({"blank", "-c", "28F512"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Out, "blank 28F512 00000-0FFFF: not blank\n");
    r = Run({"erase", "-c", "28F512"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "erase 28F512 00000-0FFFF: erased\n");
    EXPECT_TRUE(sim().Memory(2, 15) == Bytes(65536, 0xFF));
    r = Run({"blank", "-c", "28f512", "--json"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(nlohmann::json::parse(r.Out)["result"], "ok");

    r = Run({"ramtest", "-c", "6264"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The fault is planted only after a passing run, so the second verdict can be put down to it
    // alone.
    sim().AddRamFaultAt(0x100);
    r = Run({"ramtest", "-c", "6264", "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(nlohmann::json::parse(r.Out)["result"], "ram-error");

    r = Run({"lock", "-c", "at89c51-24"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(sim().Locked(1, 10));

    r = Run({"id", "-c", "27C256", "--json"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The expected bytes come from the emulator itself, so the test holds no identification values
    // of its own.
    const auto id = sim().IdBytes(0, 5);
    EXPECT_EQ(nlohmann::json::parse(r.Out)["id"], nlohmann::json::array({id[0], id[1]}));
}

TEST_F(CommandLineTest, RefusalsExitTwoBeforeTheProgrammerHearsAByte) {
    WriteBytes("fw.bin", RandomBytes(100, 5));
    link->WriteWorkFile("empty.bin", "");
    link->WriteWorkFile("bad.hex", ":10000000000102030405060708090A0B0C0D0E0F78\r\nxyz\r\n");
    link->WriteWorkFile("bad.s19", SrecLine('1', {0x00, 0x00, 0x41}, -1, 1) + "\n");
    link->WriteWorkFile("huge.bin", "");
    std::filesystem::resize_file(Path("huge.bin"), 200u << 20);  // sparse: nothing is written
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so this
    // file has to be turned away by its kind rather than read.
    ASSERT_EQ(mkfifo(Path("pipe.bin").c_str(), 0600), 0);
    // Each row pairs the arguments with text expected in the complaint. Some sit right at a limit:
    // the range 0-8000 ends one address past the chip's last, 7FFF.
    const Refusal rows[] = {
        {{"read", "-c", "27C2566", "-f", "x.bin"}, "unknown chip \"27C2566\"; candidates:\n  27C256 (chip 1)"},
        {{"read", "-c", "AT89", "-f", "x.bin"}, "ambiguous chip \"AT89\"; candidates:\n  AT89C51 (chip 4)"},
        {{"erase", "-c", "27C256"}, "27C256 does not allow erasing"},
        {{"read", "-c", "AT89C51", "-f", "x.bin", "--vpp", "12.5"}, "AT89C51 allows no change of its programming mode"},
        {{"read", "-c", "27C256", "-f", "x.bin", "--algorithm", "fastest"}, "--algorithm fastest names none of"},
        {{"read", "-c", "27C256", "-f", "x.bin", "--range", "0-8000"}, "--range 0-8000 is not START-END"},
        {{"program", "-c", "27C256", "-f", "missing.bin"}, "missing.bin: No such file or directory"},
        {{"program", "-c", "27C256", "-f", "empty.bin"}, "empty.bin: file holds no data"},
        {{"program", "-c", "27C256", "-f", "huge.bin"}, "huge.bin: too large for the buffer"},
        {{"verify", "-c", "27C256", "-f", "pipe.bin"}, "pipe.bin: not a regular file"},
        {{"verify", "-c", "27C256", "-f", "bad.hex"}, "bad.hex: file damaged at line 2: no \":\" at the start"},
        {{"verify", "-c", "27C256", "-f", "bad.s19"}, "bad.s19: file damaged at line 1: checksum mismatch"},
        {{"program", "-c", "27C256", "-f", "fw.bin", "--buffer-offset", "1000"}, "--buffer-offset 01000 lies past"},
        {{"program", "-c", "27C256", "-f", "fw.bin", "--speed", "19200"}, "--speed"},
        {{"read", "-c", "27C256"}, "read needs -f FILE"},
        {{"frobnicate"}, "frobnicate"},
    };
    ExpectRefusedBeforeTheLine(rows);
}

TEST_F(CommandLineTest, AMissingDeviceExitsThreeAtOnce) {
    // The first command names no port and so depends on this list; the second gives its own with
    // -p. Both must fail the same way.
    link->WriteWorkFile("vertan.ports", "/dev/vertan-no-such-device\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"blank", "-c", "27C256"},
          std::vector<std::string>{"read", "-c", "27C256", "-f", "x.bin", "-p", "/dev/vertan-none", "--json"}}) {
        // A steady clock is not moved by changes to the system time, so the two-second bound
        // measures only the run.
        const auto start = std::chrono::steady_clock::now();
        const ChildResult r = Run(args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.Status, 3) << r.Err;
        EXPECT_LT(seconds, 2.0);
        EXPECT_NE(r.Err.find("cannot open"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("No such file or directory"), std::string::npos) << r.Err;
    }
}

// A port that cannot be used is named once, with what went wrong in the
// system's words, on standard error and in the JSON message alike.
TEST_F(CommandLineTest, APortThatCannotBeOpenedIsNamedOnceWithTheSystemsReason) {
    link->WriteWorkFile("plain.txt", "not a port\n");
    // The emulator's port, held by another program.
    const int held = open(link->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const struct {
        std::string port;
        std::string says;
    } rows[] = {
        {"/dev/vertan-none", "cannot open /dev/vertan-none: No such file or directory"},
        {"plain.txt", "cannot open plain.txt: not a terminal device (Inappropriate ioctl for device)"},
        {link->SlavePath(),
         "cannot open " + link->SlavePath() + ": in use by another program (Resource temporarily unavailable)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        ChildResult r = Run({"blank", "-c", "27C256", "-p", row.port});
        EXPECT_EQ(r.Status, 3);
        EXPECT_EQ(r.Err, "vertan: " + row.says + "\n");
        r = Run({"blank", "-c", "27C256", "-p", row.port, "--json"});
        EXPECT_EQ(r.Status, 3);
        EXPECT_EQ(nlohmann::json::parse(r.Out)["message"], row.says);
    }
    close(held);
    EXPECT_TRUE(link->HostSent().empty());
}

TEST_F(CommandLineTest, ModeOptionsReachTheCommandPacket) {
    // Vpp 25 is the third entry (index 2), "quick" the third algorithm.
    ChildResult r = Run({"blank", "-c", "27C256", "--vpp", "25", "--algorithm", "quick", "--speed", "9600"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Bytes sent = link->HostSent();
    // The blank check's packet: 07, operation 6 | Vpp 2 << 4, device 5 | algorithm 2 << 6.
    const Bytes head{0x07, 0x26, 0x85};
    // The packet is searched for anywhere in the sent bytes, as other traffic may surround it. Its
    // values work out as 6 | 2 << 4 = 26 and 5 | 2 << 6 = 85, in hex.
    EXPECT_NE(std::search(sent.begin(), sent.end(), head.begin(), head.end()), sent.end());
}

TEST_F(CommandLineTest, ChipsListsTheCatalogueAndThePartBase) {
    ChildResult r = Run({"chips", "c51"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("  4  AT89C51          MICRO     4096x8      read"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("read program verify blank erase id lock\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Atmel"), std::string::npos);
    EXPECT_NE(r.Out.find("AT89C51-24PC"), std::string::npos);
    // The pattern must also leave chips out: 27C256 does not contain c51.
    EXPECT_EQ(r.Out.find("27C256"), std::string::npos);

    r = Run({"chips", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    int chips = 0, parts = 0;
    for (const std::string& line : Lines(r.Out)) {
        const auto j = nlohmann::json::parse(line);
        if (j["type"] == "chip") ++chips;
        if (j["type"] == "part") ++parts;
    }
    // These counts are exact, so adding a chip or a part to the catalogue this test runs with
    // means changing them as well.
    EXPECT_EQ(chips, 13);
    EXPECT_EQ(parts, 3);
}

}  // namespace
