// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as a workshop and a production line use it, end to end
// against the emulator: programming that leaves out the blank chunks of an
// EPROM, a backup of the chip before it is programmed, the chip map of
// verify and blank, and the check of a catalogue.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/cli_fixture.h"
#include "support/catalogue_lines.h"
#include "support/host_exchanges.h"

namespace {

// An image of `chunks` chunks of 4096 bytes, every second one (from the
// second) all 0xFF; the data chunks hold 0xFF bytes of their own.
Bytes HalfBlankImage(int chunks, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes image(static_cast<std::size_t>(chunks) * 4096);
    for (auto& b : image) b = static_cast<uint8_t>(gen());
    for (std::size_t i = 0; i < image.size(); i += 5) image[i] = 0xFF;
    for (int c = 1; c < chunks; c += 2) std::fill_n(image.begin() + c * 4096, 4096, 0xFF);
    return image;
}

class WorkshopTest : public CommandLineTest {
protected:
    // The start addresses of the program packets on the wire since the last
    // ClearWire, each checked to be followed by a whole chunk of blocks.
    std::vector<uint32_t> ProgramPackets(uint8_t family, uint8_t device) {
        EXPECT_TRUE(link->Settle());
        std::vector<uint32_t> starts;
        for (const HostExchange& x : CutHostExchanges(link->HostSent(), family, device)) {
            if (x.Op() != opProgram) continue;
            starts.push_back(static_cast<uint32_t>(x.Start));
            EXPECT_EQ(x.End - x.Start + 1, 4096);
            int bytes = 0;
            for (int b : x.Blocks) bytes += b;
            EXPECT_EQ(bytes, 4096) << x.Start;
        }
        return starts;
    }
};

TEST_F(WorkshopTest, ProgramLeavesOutTheBlankChunksWhereTheChipAllowsIt) {
    const Bytes image = HalfBlankImage(8, 40);
    WriteBytes("half.bin", image);
    const std::vector<uint32_t> dataChunks = {0x0000, 0x2000, 0x4000, 0x6000};
    std::vector<uint32_t> every;
    for (uint32_t a = 0; a < 0x8000; a += 0x1000) every.push_back(a);
    struct Case {
        const char* chip;
        uint8_t family, device;
        std::vector<std::string> extra;
        std::vector<uint32_t> packets;
        const char* said;  // in the result line, or empty: "not sent" must not be there
    } cases[] = {
        {"27C256", 0, 5, {}, dataChunks, "(4 blank chunks not sent)"},
        {"27C256", 0, 5, {"--no-skip"}, every, ""},
        {"28F512", 2, 15, {}, every, ""},  // flash: every chunk, blank or not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + (c.extra.empty() ? "" : " " + c.extra[0]));
        const std::size_t units = c.family == 0 ? 0x8000 : 0x10000;
        ASSERT_TRUE(sim().SetMemory(c.family, c.device, Bytes(units, 0xFF)));
        sim().ClearWire();
        std::vector<std::string> args = {"program", "-c", c.chip, "-f", "half.bin"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ChildResult r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
        const Bytes memory = sim().Memory(c.family, c.device);
        EXPECT_TRUE(Bytes(memory.begin(), memory.begin() + static_cast<long>(image.size())) == image);
        EXPECT_EQ(ProgramPackets(c.family, c.device), c.packets);
        if (*c.said)
            EXPECT_NE(r.Out.find(c.said), std::string::npos) << r.Out;
        else
            EXPECT_EQ(r.Out.find("not sent"), std::string::npos) << r.Out;
        // The verify after it reads the whole range all the same.
        EXPECT_NE(r.Out.find("verify " + std::string(c.chip) + " "), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("32768 bytes equal to half.bin"), std::string::npos) << r.Out;
    }
}

TEST_F(WorkshopTest, DataUnderASkippedChunkIsCaughtByTheVerify) {
    const Bytes image = HalfBlankImage(2, 41);
    WriteBytes("half.bin", image);
    Bytes chip(0x8000, 0xFF);
    chip[0x1000 + 300] = 0x5A;  // inside the chunk that is not sent
    ASSERT_TRUE(sim().SetMemory(0, 5, chip));
    const ChildResult r = Run({"program", "-c", "27C256", "-f", "half.bin", "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    std::istringstream out(r.Out);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const auto program = nlohmann::json::parse(line);
    EXPECT_EQ(program["result"], "ok");
    EXPECT_EQ(program["skipped"], 1);
    ASSERT_TRUE(std::getline(out, line));
    const auto verify = nlohmann::json::parse(line);
    EXPECT_EQ(verify["result"], "differs");
    EXPECT_EQ(verify["differences"], 1);
    EXPECT_EQ(verify["first"][0]["address"], 0x112C);
    EXPECT_EQ(verify["first"][0]["chip"], 0x5A);
}

TEST_F(WorkshopTest, BackupHoldsTheChipsOldContentsWhateverTheRange) {
    const Bytes old = RandomBytes(4096, 42), fresh = RandomBytes(4096, 43);
    WriteBytes("new.bin", fresh);
    ASSERT_TRUE(sim().SetMemory(1, 10, old));
    const ChildResult r =
        Run({"program", "-c", "AT89C51", "-f", "new.bin", "--range", "0-7FF", "--truncate", "--backup", "old.bin"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(ReadBytes("old.bin") == old);
    EXPECT_NE(r.Out.find("backup AT89C51 00000-00FFF: 4096 bytes, sum"), std::string::npos) << r.Out;
    // Programmed after it, in its range only.
    Bytes expected = old;
    std::copy(fresh.begin(), fresh.begin() + 0x800, expected.begin());
    EXPECT_TRUE(sim().Memory(1, 10) == expected);

    // The format follows the extension, as vertan read writes it.
    ASSERT_EQ(Run({"program", "-c", "AT89C51", "-f", "new.bin", "--backup", "old.hex", "-q"}).Status, 0);
    const std::string hex = ReadText("old.hex");
    EXPECT_EQ(hex.rfind(":10000000", 0), 0u) << hex.substr(0, 80);
    EXPECT_NE(hex.find(":00000001FF"), std::string::npos);
    EXPECT_TRUE(sim().Memory(1, 10) == fresh);
}

TEST_F(WorkshopTest, ABackupThatFailsProgramsNothing) {
    const Bytes old = RandomBytes(4096, 44);
    WriteBytes("new.bin", RandomBytes(4096, 45));
    std::filesystem::create_directory(Path("taken"));
    struct Case {
        const char* backup;
        const char* said;
    } cases[] = {
        {"no-such-folder/old.bin", "cannot write"},
        {"taken", "cannot write"},       // a folder stands where the file would go
        {"new.bin", "would overwrite"},  // the file to program itself
        {"-", "give it a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backup);
        ASSERT_TRUE(sim().SetMemory(1, 10, old));
        sim().ClearWire();
        const ChildResult r = Run({"program", "-c", "AT89C51", "-f", "new.bin", "--backup", c.backup});
        EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
        EXPECT_NE(r.Err.find(c.said), std::string::npos) << r.Err;
        EXPECT_TRUE(sim().Memory(1, 10) == old);
        EXPECT_TRUE(ProgramPackets(1, 10).empty());
    }

    // The chip cannot be read: a link failure, and nothing programmed.
    AllowComplaints();
    sim().ClearWire();
    sim().InjectFault(SimFault::BadSum, 10);
    const ChildResult r = Run({"program", "-c", "AT89C51", "-f", "new.bin", "--backup", "old.bin"});
    EXPECT_EQ(r.Status, 3) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("nothing programmed"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(Path("old.bin")));
    sim().ClearFaults();
    EXPECT_TRUE(sim().Memory(1, 10) == old);
    ASSERT_TRUE(link->Settle());
    for (const std::string& line : sim().LogLines())  // the retries break the shapes of the wire: its log then
        EXPECT_EQ(line.find(": program "), std::string::npos) << line;
}

TEST_F(WorkshopTest, VerifyMapShowsWhereTheChipDiffersFromTheFile) {
    const Bytes image = HalfBlankImage(8, 46);
    WriteBytes("half.bin", image);
    Bytes chip = image;
    chip[0x2000 + 17] ^= 0x01;  // a data chunk
    chip[0x7000 + 5] = 0x00;    // a blank one
    ASSERT_TRUE(sim().SetMemory(0, 5, chip));
    const ChildResult r = Run({"verify", "-c", "27C256", "-f", "half.bin", "--map"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Out.find("\n00000  #.X.#.#X\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("legend: . blank  # data  X differs  ? not reached; one character = 4096 addresses\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("chunks: 3 blank, 3 data, 2 differs\n"), std::string::npos) << r.Out;

    const ChildResult j = Run({"verify", "-c", "27C256", "-f", "half.bin", "--map", "--json"});
    const auto object = nlohmann::json::parse(j.Out);
    EXPECT_EQ(object["map"]["chunks"], "#.X.#.#X");
    EXPECT_EQ(object["map"]["units"], 4096);
    EXPECT_EQ(object["map"]["first"], 0);
}

TEST_F(WorkshopTest, BlankMapGoesOnPastTheFirstData) {
    struct Case {
        std::vector<uint32_t> data;  // addresses holding something
        int status;
        const char* row;
        const char* verdict;
    } cases[] = {
        {{}, 0, "00000  ........\n", "blank 27C256 00000-07FFF: blank\n"},
        {{0x0010, 0x5FFF}, 1, "00000  #....#..\n", "blank 27C256 00000-07FFF: not blank\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Bytes chip(0x8000, 0xFF);
        for (uint32_t a : c.data) chip[a] = 0x12;
        ASSERT_TRUE(sim().SetMemory(0, 5, chip));
        const ChildResult r = Run({"blank", "-c", "27C256", "--map"});
        EXPECT_EQ(r.Status, c.status) << r.Err;
        EXPECT_EQ(r.Out.rfind(c.verdict, 0), 0u) << r.Out;
        EXPECT_NE(r.Out.find(c.row), std::string::npos) << r.Out;
    }
    // A range of its own: the map begins at its start.
    const ChildResult r = Run({"blank", "-c", "27C256", "--map", "--range", "2000-5FFF", "--json"});
    const auto object = nlohmann::json::parse(r.Out);
    EXPECT_EQ(object["map"]["chunks"], "...#");
    EXPECT_EQ(object["map"]["first"], 0x2000);
}

TEST_F(WorkshopTest, CatalogueCheckNamesEachFaultyLine) {
    std::filesystem::create_directory(Path("bad"));
    link->WriteWorkFile("bad/prgplus.lst",
                        ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "2764") +                  // 1 clean
                            ChipLine(0, 6, 16, kEpromModes, "1 0 1 0 1 1 1 1 0", "27128") +    // 2 RAM test
                            ChipLine(0, 7, 16, kEpromModes, kEpromFlags, "2764") +             // 3 name twice
                            ChipLine(4, 36, 1024, "0 1 0 8", "1 1 1 0 0 0 1 1 0", "24C8M") +   // 4 size
                            ChipLine(0, 16, 64, kEpromModes, "1 0 1 0 0 0 1 1 1", "27PAGE"));  // 5 code
    link->WriteWorkFile("bad/schf.lst", BaseLine("Intel", "D2764", "2764") + BaseLine("Intel", "D27999", "27999"));
    const ChildResult r = Run({"chips", "--check", "--catalogue", "bad"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    for (const char* line : {"bad/prgplus.lst:2: 27128: RAM test flag set", "bad/prgplus.lst:3: 2764: ",
                             "bad/prgplus.lst:4: 24C8M: ", "bad/prgplus.lst:5: 27PAGE: ", "bad/schf.lst:2: D27999: "})
        EXPECT_NE(("\n" + r.Out).find(std::string("\n") + line), std::string::npos) << line << "\n" << r.Out;
    EXPECT_NE(r.Out.find("catalogue bad: 5 findings\n"), std::string::npos) << r.Out;

    const ChildResult j = Run({"chips", "--check", "--catalogue", "bad", "--json"});
    std::istringstream lines(j.Out);
    std::vector<std::string> kinds;
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        if (object.contains("kind")) kinds.push_back(object["kind"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"flag-not-for-family", "name-twice", "size-out-of-range",
                                               "code-against-family", "key-matches-no-chip"}));

    const std::string sample = std::string(VERTAN_SOURCE_DIR) + "/data";
    const ChildResult good = Run({"chips", "--check", "--catalogue", sample});
    EXPECT_EQ(good.Status, 0) << good.Out;
    EXPECT_EQ(good.Out, "catalogue " + sample + ": no findings\n");
}

}  // namespace
