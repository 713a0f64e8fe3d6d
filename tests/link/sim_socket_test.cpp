// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated socket: the chips the feeder puts in at the start of each
// chip's work, the chips a control line puts in or takes out, and the
// control FIFO itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "sim_control.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The unit driven packet by packet, as the operations drive it, on the
// 27C256 of the test catalogue (family 0, device code 5, 32 K).
class SocketTest : public SimFixture {
protected:
    virtual bool Feeder() const { return true; }
    SimLinkOptions Options() override {
        SimLinkOptions o;
        o.Sim.Feeder = Feeder();
        return o;
    }
    void SetUp() override {
        SimFixture::SetUp();
        UseChip(0, 5, 0x8000);
    }

    // A status-block operation on a range; its verdict byte, -1 when the
    // exchange failed.
    int Verdict(uint8_t op, int32_t start, int32_t end) {
        TestUnit.OperationCode = op;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = end;
        if (SendCommand(TestUnit) != 0) return -1;
        if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0) return -1;
        return TestUnit.StatusBuf[0];
    }
    // Programs bytes at a unit address in one chunk; the last status block.
    Bytes Program(int32_t start, const Bytes& data) {
        TestUnit.OperationCode = opProgram;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = start + static_cast<int32_t>(data.size()) - 1;
        if (SendCommand(TestUnit) != 0) return {};
        if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0 || TestUnit.StatusBuf[0] != 0x55)
            return {};
        for (size_t off = 0; off < data.size(); off += 128) {
            const int n = static_cast<int>(std::min<size_t>(128, data.size() - off));
            if (SendBlock(TestUnit, std::span<const uint8_t>(data.data() + off, n)) != 0) return {};
            if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0) return {};
            if (TestUnit.StatusLen != 1) break;
        }
        return Bytes(TestUnit.StatusBuf, TestUnit.StatusBuf + TestUnit.StatusLen);
    }
    Bytes Read(int32_t start, int32_t end) {
        TestUnit.OperationCode = opRead;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = end;
        Bytes page(4096);
        uint16_t total = 0;
        if (SendCommand(TestUnit) != 0 || ReceiveBlock(TestUnit, page, 0, total) != 0) return {};
        page.resize(static_cast<size_t>(DataBlockLength(TestUnit)));
        return page;
    }
    uint8_t ReadId(int32_t address) {
        TestUnit.OperationCode = opReadId;
        TestUnit.StartAddress = TestUnit.EndAddress = address;
        uint8_t id[2] = {0, 0};
        uint16_t total = 0;
        EXPECT_EQ(SendCommand(TestUnit), 0);
        EXPECT_EQ(ReceiveBlock(TestUnit, id, 0, total), 0);
        return id[0];
    }
    void SelectChip() {
        TestUnit.OperationCode = opSelectChip;
        ASSERT_EQ(SendCommand(TestUnit), 0);
    }

    // One packet of a step of the work, by a letter: i identification (at
    // the address), e erase, b blank check, p program, r read, l security
    // bit, s select chip; the address is a chunk's (4 K units).
    void Do(char step, int chunk = 0) {
        const int32_t at = chunk * 0x1000;
        switch (step) {
        case 'i': ReadId(chunk); break;
        case 'e': Verdict(opErase, 0, 0x7FFF); break;
        case 'b': Verdict(opBlankCheck, at, at + 0xFFF); break;
        case 'p': Program(at, Bytes(16, 0x00)); break;
        case 'r': Read(at, at + 15); break;
        case 'l': Verdict(opSecurityBit, 0, 0x7FFF); break;
        case 's': SelectChip(); break;
        }
    }
    long Fed() { return sim().Stats().ChipsFed; }
};

class NoFeederTest : public SocketTest {
protected:
    bool Feeder() const override { return false; }
};

}  // namespace

// The shapes of the work on chips, each a string of steps ("p0" programs
// chunk 0), and the chips the feeder put in over them.
TEST_F(SocketTest, TheFeederPutsAChipInWhereTheWorkStartsOver) {
    struct Case {
        const char* What;
        const char* Steps;
        long Fed;
    } cases[] = {
        {"identification, program, verify, three chips", "i0i1p0p1r0r1 i0i1p0p1r0r1 i0i1p0p1r0r1", 2},
        {"program and verify, three chips", "p0p1r0r1 p0p1r0r1 p0p1r0r1", 2},
        {"program only, three chips", "p0p1p2 p0p1p2 p0p1p2", 2},
        {"a one-chunk program only, three chips", "p0 p0 p0", 2},
        {"blank chunks left out of the programming", "p0p3p7r0 p1p3", 1},
        {"three chips refused for their identification", "i0i1 i0i1 i0i1", 2},
        {"a write error in the first chunk, then the next chip", "i0i1p0 i0i1p0p1", 1},
        {"erase, blank, program, verify, lock, two chips", "e0b0b1p0p1r0r1l0 e0b0b1p0p1r0r1l0", 1},
        {"a backup read, program, verify: one chip", "r0r1p0p1r0r1", 0},
        {"blank check, then program: one chip", "b0b1p0p1", 0},
        {"chip chosen again between steps of one chip", "s0i0i1s0p0p1s0r0", 0},
        {"the chip read again and again", "r0r1r0r1r0", 0},
        {"the identification read, then programmed; read again", "i0i1 p0r0 i0i1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        sim().InsertChip();
        const long before = Fed();
        for (const char* s = c.Steps; *s != '\0'; ++s) {
            if (*s == ' ') continue;
            Do(s[0], s[1] - '0');
            ++s;
        }
        EXPECT_EQ(Fed() - before, c.Fed);
    }
}

TEST_F(NoFeederTest, WithoutTheFeederTheChipStays) {
    for (const char* s = "i0i1p0p1r0r1i0i1p0p1r0r1"; *s != '\0'; s += 2) Do(s[0], s[1] - '0');
    EXPECT_EQ(Fed(), 0);
    // The same EPROM programmed again: a bit that must be set fails.
    ASSERT_EQ(Program(0x100, {0x0F}), Bytes{0x55});
    EXPECT_EQ(Program(0x100, {0xF0}), (Bytes{0x00, 0x01, 0x00, 0xF0, 0x00}));
}

TEST_F(SocketTest, EachChipFedIsFreshAndErased) {
    ASSERT_EQ(Program(0, {0x0F, 0x00}), Bytes{0x55});
    EXPECT_EQ(Read(0, 1), (Bytes{0x0F, 0x00}));
    // The next chip's programming: a fresh chip takes what the last one
    // could not.
    EXPECT_EQ(Program(0, {0xF0, 0xFF}), Bytes{0x55});
    EXPECT_EQ(Read(0, 1), (Bytes{0xF0, 0xFF}));
    EXPECT_EQ(Fed(), 1);
    EXPECT_EQ(Verdict(opBlankCheck, 0x1000, 0x1FFF), 0x55);
}

TEST_F(SocketTest, AChipPutInByHandIsWorkedOnBeforeTheFeederTakesItsPlace) {
    ASSERT_EQ(Program(0, {0x12}), Bytes{0x55});
    sim().InsertChipWithId({0x1E, 0x51, 0xFF});
    EXPECT_EQ(ReadId(0), 0x1E);
    EXPECT_EQ(ReadId(1), 0x51);
    EXPECT_EQ(Fed(), 0);
    // The next chip's identification: the feeder's chip, of the type's own.
    const auto own = sim().IdBytes(0, 5);
    EXPECT_EQ(ReadId(0), own[0]);
    EXPECT_EQ(ReadId(1), own[1]);
    EXPECT_EQ(Fed(), 1);
}

TEST_F(NoFeederTest, AnEmptySocketReadsHighAndTakesNoWrite) {
    sim().RemoveChip();
    EXPECT_TRUE(sim().SocketEmpty());
    EXPECT_EQ(ReadId(0), 0xFF);
    EXPECT_EQ(ReadId(1), 0xFF);
    EXPECT_EQ(Read(0, 3), Bytes(4, 0xFF));
    EXPECT_EQ(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
    // Nothing holds the byte: it reads back FF.
    EXPECT_EQ(Program(0x20, {0xFF, 0x12}), (Bytes{0x00, 0x00, 0x21, 0x12, 0xFF}));
    EXPECT_NE(Verdict(opSecurityBit, 0, 0x7FFF), 0x55);
    UseChip(3, 8, 0x2000);
    EXPECT_NE(Verdict(opRamTest, 0, 0xFFF), 0x55);
    // A chip put in again answers.
    sim().InsertChip();
    EXPECT_FALSE(sim().SocketEmpty());
    EXPECT_EQ(Verdict(opRamTest, 0, 0xFFF), 0x55);
}

TEST_F(NoFeederTest, AChipHoldingAPatternIsNotBlankAndTakesOnlyClearedBits) {
    sim().InsertPatternChip(7);
    const Bytes first = Read(0, 63);
    EXPECT_NE(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
    sim().InsertPatternChip(8);
    EXPECT_NE(Read(0, 63), first);
    sim().InsertPatternChip(7);
    EXPECT_EQ(Read(0, 63), first);
    sim().InsertChip();
    EXPECT_EQ(Read(0, 63), Bytes(64, 0xFF));
}

// Lines of the control file: taken as the command they name, or refused
// with their reason.
TEST(SocketControlLines, AreTakenWholeOrRefused) {
    struct Case {
        const char* Line;
        const char* Taken;   // the command's own text; null: refused
        const char* Reason;  // part of the reason
    } cases[] = {
        {"insert", "insert", nullptr},
        {"  insert  ", "insert", nullptr},
        {"insert pattern 7", "insert pattern 7", nullptr},
        {"insert pattern 4294967295", "insert pattern 4294967295", nullptr},
        {"insert id 1E 51 FF", "insert id 1E 51 FF", nullptr},
        {"insert id 1e 51", "insert id 1E 51", nullptr},
        {"insert id 89", "insert id 89", nullptr},
        {"remove", "remove", nullptr},
        {"insert pattern", nullptr, "one seed"},
        {"insert pattern 4294967296", nullptr, "one seed"},
        {"insert pattern -1", nullptr, "one seed"},
        {"insert pattern 7 8", nullptr, "one seed"},
        {"insert id", nullptr, "one to three"},
        {"insert id 1E 51 FF 00", nullptr, "one to three"},
        {"insert id 1E5", nullptr, "two hex digits): 1E5"},
        {"insert id G1", nullptr, "two hex digits): G1"},
        {"insert idd", nullptr, "not idd"},
        {"remove now", nullptr, "nothing after it"},
        {"Insert", nullptr, "not a command"},
        {"eject", nullptr, "not a command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        SimSocketCommand command;
        bool skip = true;
        std::string error;
        const bool ok = ParseSocketCommand(c.Line, &command, &skip, &error);
        EXPECT_FALSE(skip);
        if (c.Taken) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(SocketCommandText(command), c.Taken);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        }
    }
    for (const char* line : {"", "   ", "# a comment", "#insert"}) {
        SimSocketCommand command;
        bool skip = false;
        std::string error;
        EXPECT_TRUE(ParseSocketCommand(line, &command, &skip, &error)) << line;
        EXPECT_TRUE(skip) << line;
    }
}

// The FIFO: always open for a writer, lines taken whole and in order, a bad
// one said and skipped; a line written before a packet takes effect for it.
TEST_F(NoFeederTest, TheControlFifoTakesLinesBeforeEachPacket) {
    const std::string path = link->WorkFile("socket");
    SimControl control;
    std::string error;
    ASSERT_TRUE(control.Open(path, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::vector<std::string> bad;
    sim().SetBeforePacket([&] {
        control.Drain([this](const SimSocketCommand& c) { sim().Apply(c); },
                      [&bad](const std::string& why) { bad.push_back(why); });
    });
    auto put = [&](const std::string& text) {
        // With no reader this open would fail (ENXIO): the emulator is one.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    };
    put("remove\n");
    EXPECT_EQ(ReadId(0), 0xFF);
    put("insert id 1E 51\ninsert idd\nins");
    EXPECT_EQ(ReadId(0), 0x1E);
    EXPECT_EQ(ReadId(1), 0x51);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0],
              "line 3: 'insert idd': insert takes nothing, \"pattern SEED\" or \"id XX ...\", not idd; ignored");
    // The line's end comes with another writer.
    put("ert\n");
    EXPECT_EQ(ReadId(0), sim().IdBytes(0, 5)[0]);
    EXPECT_EQ(bad.size(), 1u);
    sim().SetBeforePacket(nullptr);
    control.Close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SocketControlFile, KeepsAFifoItFoundAndRefusesAnythingElse) {
    const std::string dir = testing::TempDir();
    const std::string fifo = dir + "/vertan-socket-fifo";
    const std::string file = dir + "/vertan-socket-file";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        SimControl control;
        std::string error;
        ASSERT_TRUE(control.Open(fifo, &error)) << error;
    }
    EXPECT_TRUE(std::filesystem::exists(fifo));
    std::filesystem::remove(fifo);
    std::ofstream(file) << "insert\n";
    SimControl control;
    std::string error;
    EXPECT_FALSE(control.Open(file, &error));
    EXPECT_EQ(error, "the control file " + file + " is there and is not a FIFO");
    std::filesystem::remove(file);
}
