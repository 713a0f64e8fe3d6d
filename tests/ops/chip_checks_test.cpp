// SPDX-License-Identifier: GPL-3.0-or-later
// Blank check, RAM test, erase, security bit and identification read,
// against the emulator.
#include <gtest/gtest.h>

#include <unistd.h>

#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "text/hex_digits.h"
#include "tv/event.h"

namespace {

using Range = std::pair<int32_t, int32_t>;

// Runs the chip checks against the emulator and looks at three things: the outcomes told to the
// user, the commands seen on the wire, and the state left in TestUnit. A test picks a chip,
// narrows the range or arms a fault where it needs to, calls one operation and then compares. The
// wire record grows over a test, so a test that runs several operations clears it before each one
// whose commands it reads. Failures of the link are also checked by whether the link was reset
// afterwards.
class ChecksTest : public OpsTest {
protected:
    std::vector<Range> Commands(uint8_t op) {
        // The line must come to rest first, or the last exchange could be missing from the record.
        // A macro that returns on failure cannot be used here, because the method returns a value.
        EXPECT_TRUE(link->Settle());
        std::vector<Range> out;
        for (const auto& x : HostExchanges()) {
            // A command of another kind fails the test but is still listed, so the comparison of
            // ranges shows it too.
            EXPECT_EQ(x.Op(), op);
            out.push_back({x.Start, x.End});
        }
        return out;
    }
    // Puts the emulator's port back into the ports file and resets the link onto it. Needed after
    // a test has let the link be reset under the probe and still wants to read the wire through
    // Commands.
    void RestorePorts() {
        ::unlink(link->WorkFile("probe-tty").c_str());
        link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n");
        ResetLink(TestUnit);
    }
};

}  // namespace

TEST_F(ChecksTest, RangeWalksStepThroughTheRangeWithTheBar) {
    struct Case {
        const char* what;
        bool ramTest;
        int32_t start, end;
        std::vector<Range> commands;
        // Filled bar cells at each key poll, one poll per command. The numbers agree with done *
        // 32 / total + 1, held at 32: after 4096 of 8192 addresses that is 16 + 1 = 17, and after
        // 4096 of 4097 it is 31 + 1 = 32.
        std::vector<int> cells;
    };
    // A command covers at most 0x1000 addresses, counted from the start of the range and not from
    // a multiple of 0x1000, so 0x100 to 0x10FF is a single command. The last command is cut at the
    // end of the range, even to one address.
    const Case cases[] = {
        {"8192 addresses", false, 0, 0x1FFF, {{0, 0xFFF}, {0x1000, 0x1FFF}}, {17, 32}},
        {"4097 addresses", false, 0, 0x1000, {{0, 0xFFF}, {0x1000, 0x1000}}, {32, 32}},
        {"4096 from 0x100", false, 0x100, 0x10FF, {{0x100, 0x10FF}}, {32}},
        {"a few addresses", false, 0x7FF0, 0x7FFF, {{0x7FF0, 0x7FFF}}, {32}},
        {"RAM test", true, 0, 0x1FFF, {{0, 0xFFF}, {0x1000, 0x1FFF}}, {17, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ramTest)
            Chip(3, 8, 0x2000);  // 6264
        else
            Chip(0, 5, 0x8000);  // 27C256, erased
        TestUnit.RangeStart = c.start;
        TestUnit.RangeEnd = c.end;
        sim().ClearWire();
        std::vector<int> cells;
        std::string window;
        // The bar and the window can be read only while the walk runs, since the window is gone
        // when the operation returns. The key poll is the moment the test gets control in between.
        backend.onKeyPoll = [&] {
            cells.push_back(BarCells());
            for (int y = 0; y < 25; ++y)
                if (backend.RowText(y).find("Выполняется") != std::string::npos) window = backend.RowText(y);
        };

        if (c.ramTest)
            RamTest(TestUnit);
        else
            BlankCheck(TestUnit);

        EXPECT_EQ(TakeOutcomes(), Outcomes{c.ramTest ? Outcome::RamTestPassed : Outcome::Blank});
        EXPECT_EQ(Commands(c.ramTest ? opRamTest : opBlankCheck), c.commands);
        EXPECT_EQ(cells, c.cells);
        EXPECT_NE(window.find(c.ramTest ? " Выполняется операция \"Тестирование\""
                                        : " Выполняется операция \"Вх. контроль\""),
                  std::string::npos)
            << window;
        EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
    }
}

TEST_F(ChecksTest, NegativeVerdictStopsTheWalk) {
    Chip(0, 5, 0x8000);
    // One programmed byte in the first 0x1000 addresses: the verdict on that command ends the
    // walk, and the rest of the chip is not asked about.
    sim().SetMemory(0, 5, {0x00}, 0x0123);
    BlankCheck(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::NotBlank});
    EXPECT_EQ(Commands(opBlankCheck), (std::vector<Range>{{0, 0xFFF}}));

    Chip(3, 8, 0x2000);
    sim().ClearWire();
    // The fault lies in the second half of the chip, so the first command passes and both must be
    // sent.
    sim().AddRamFaultAt(0x1800);
    RamTest(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::RamTestFailed});
    EXPECT_EQ(Commands(opRamTest), (std::vector<Range>{{0, 0xFFF}, {0x1000, 0x1FFF}}));
}

TEST_F(ChecksTest, MissingVerdictIsAnExchangeError) {
    Chip(0, 5, 0x8000);
    ShortWaits();
    ArmResetProbe();
    // The first part gets its verdict and the second does not, so the failure comes in the middle
    // of the walk.
    InjectOnPacket(": blank check ", 2, SimFault::NoBlock);
    BlankCheck(TestUnit);
    // A lost exchange leaves osCancelled, while a key pressed by the user leaves osAborted.
    EXPECT_EQ(TestUnit.OpStatus, osCancelled);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    EXPECT_TRUE(LinkWasReset());
}

TEST_F(ChecksTest, KeyEndsTheWalkSilentlyEvenAfterAFailedReply) {
    Chip(0, 5, 0x8000);
    ShortWaits();
    ArmResetProbe();
    // The very first reply fails and a key arrives at the poll that follows. The key wins: no
    // error is told and the link is not reset.
    InjectOnPacket(": blank check ", 1, SimFault::NoBlock);
    backend.onKeyPoll = [&] {
        if (backend.KeyPollCount() == 1) backend.PushKey(kbF2);
    };
    BlankCheck(TestUnit);
    EXPECT_EQ(TestUnit.OpStatus, osAborted);
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
    EXPECT_FALSE(LinkWasReset());
    // The key that ended the walk is only noticed, not taken, and stays queued for the next
    // reader.
    EXPECT_FALSE(backend.Empty());
    EXPECT_EQ(Commands(opBlankCheck).size(), 1u);
}

TEST_F(ChecksTest, EraseAndSecurityBitCarryTheWholeRange) {
    struct Case {
        const char* what;
        bool erase;
        uint8_t family, device;
        int32_t units;
        Outcome outcome;
    };
    // The two failing cases are refused by the chip and not by the program, so their command still
    // goes out, with the range exactly as set.
    const Case cases[] = {
        {"erase AT89C51", true, 1, 10, 0x1000, Outcome::Erased},
        {"erase UV EPROM", true, 0, 5, 0x8000, Outcome::EraseFailed},
        {"security bit AT89C51", false, 1, 10, 0x1000, Outcome::SecurityBitSet},
        {"security bit FLASH", false, 2, 16, 0x20000, Outcome::SecurityBitFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chip(c.family, c.device, c.units);
        TestUnit.RangeStart = 0x10;
        TestUnit.RangeEnd = 0x7FF;
        sim().ClearWire();

        if (c.erase)
            EraseChip(TestUnit);
        else
            SetSecurityBit(TestUnit);

        EXPECT_EQ(TakeOutcomes(), Outcomes{c.outcome});
        EXPECT_EQ(Commands(c.erase ? opErase : opSecurityBit), (std::vector<Range>{{0x10, 0x7FF}}));
    }
    // The lock belongs to the emulated chip and outlasts the switch to the FLASH part in the last
    // case.
    EXPECT_TRUE(sim().Locked(1, 10));
}

TEST_F(ChecksTest, EraseWithoutAnAnswerIsAnExchangeError) {
    Chip(1, 10, 0x1000);
    ShortWaits();
    ArmResetProbe();
    sim().InjectFault(SimFault::NoReply, 3);
    EraseChip(TestUnit);
    // No verdict came at all, so this is told as a failed exchange and not as a failed erase.
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    EXPECT_TRUE(LinkWasReset());
}

TEST_F(ChecksTest, IdentificationAddressesPerFamily) {
    struct Case {
        const char* what;
        uint8_t family, device;
        int32_t units;
        int width;
        std::vector<Range> commands;
        int replyBytes;  // bytes per address
    };
    // Each address is asked for with a command of its own. Families 1 and 6 have three addresses,
    // families 0 and 2 only two.
    const Case cases[] = {
        {"EPROM", 0, 5, 0x8000, 8, {{0, 0}, {1, 1}}, 1},
        {"FLASH", 2, 16, 0x20000, 8, {{0, 0}, {1, 1}}, 1},
        {"MICRO", 1, 10, 0x1000, 8, {{0x30, 0x30}, {0x31, 0x31}, {0x60, 0x60}}, 1},
        {"*AVR", 6, 4, 0x2000, 8, {{0x30, 0x30}, {0x31, 0x31}, {0x60, 0x60}}, 1},
        {"word-wide EPROM", 0, 19, 0x10000, 16, {{0, 0}, {1, 1}}, 2},
        {"word-wide MICRO", 1, 20, 0x10000, 16, {{0x30, 0x30}, {0x31, 0x31}, {0x60, 0x60}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chip(c.family, c.device, c.units, c.width);
        for (auto& b : TestUnit.IdBytes) b = 0xAA;  // not cleared by the read
        sim().ClearWire();

        ReadIdentification(TestUnit);

        EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::IdRead});
        EXPECT_EQ(Commands(opReadId), c.commands);
        const auto id = sim().IdBytes(c.family, c.device);
        // Each reply fills its slot and, from a word-wide chip, the next one
        // with the reply's second byte (the emulator sends 0x00), which the
        // next reply overwrites; the last one's lands in the spare byte.
        Bytes expect{0xAA, 0xAA, 0xAA, 0xAA};
        // For the word-wide EPROM this gives id[0], id[1], 0x00, 0xAA: the zero behind the first
        // reply is overwritten by the second, and the fourth byte is not reached. With three
        // addresses the last zero lands in the fourth byte.
        for (size_t k = 0; k < c.commands.size(); ++k) {
            expect[k] = id[k];
            if (c.replyBytes == 2) expect[k + 1] = 0x00;
        }
        EXPECT_EQ(Bytes(TestUnit.IdBytes, TestUnit.IdBytes + 4), expect);
    }
}

TEST_F(ChecksTest, IdentificationBytesShowOnThePanel) {
    Chip(0, 5, 0x8000);
    for (auto& b : TestUnit.IdBytes) b = 0;
    ReadIdentification(TestUnit);
    const auto id = sim().IdBytes(0, 5);
    // Panel row 3 (screen row 19), from panel column 28 (screen column 30).
    EXPECT_EQ(backend.Text(29, 18, 8), HexDigits(id[0], 2) + " " + HexDigits(id[1], 2) + "   ") << backend.Dump();
}

TEST_F(ChecksTest, IdentificationStopsAtTheFirstFailure) {
    Chip(1, 10, 0x1000);
    ShortWaits();
    ArmResetProbe();
    for (auto& b : TestUnit.IdBytes) b = 0xAA;
    InjectOnPacket(": read id ", 2, SimFault::NoBlock);
    ReadIdentification(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    EXPECT_TRUE(LinkWasReset());
    // Only the first reply was stored; the slots of the failed address and of the one after it
    // keep their filler.
    EXPECT_EQ(Bytes(TestUnit.IdBytes, TestUnit.IdBytes + 4), (Bytes{0x1E, 0xAA, 0xAA, 0xAA}));
    // Has to come before Commands, which needs a working link to settle. The address 0x60 must not
    // appear there.
    RestorePorts();
    EXPECT_EQ(Commands(opReadId), (std::vector<Range>{{0x30, 0x30}, {0x31, 0x31}}));
}

TEST_F(ChecksTest, RefusedChecksSayWhichOperationAndSendNothing) {
    struct Case {
        // A pointer to the member that permits the operation, so that one loop can switch off a
        // different one in each case.
        int16_t UnitContext::*flag;
        void (*run)(UnitContext&);
        Operation op;
    };
    const Case cases[] = {
        {&UnitContext::OpSupportedBlankCheck, BlankCheck, Operation::BlankCheck},
        {&UnitContext::OpSupportedRamTest, RamTest, Operation::RamTest},
        {&UnitContext::OpSupportedErase, EraseChip, Operation::Erase},
        {&UnitContext::OpSupportedSecurityBit, SetSecurityBit, Operation::SecurityBit},
        {&UnitContext::OpSupportedReadId, ReadIdentification, Operation::ReadId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.op));
        Chip(0, 5, 0x8000);
        TestUnit.*c.flag = 0;
        c.run(TestUnit);
        // Must stop the test on a mismatch, as the lines below read the first entry.
        ASSERT_EQ(recorder->told.size(), 1u);
        EXPECT_EQ(recorder->told[0].What, Outcome::NotSupported);
        EXPECT_EQ(recorder->told[0].Op, c.op);
        recorder->Clear();
    }
    // The wire is not cleared between the cases, so this one check covers all five operations.
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
}
