// SPDX-License-Identifier: GPL-3.0-or-later
// Programming from the buffer and from a file, the comparison, and the
// write-error report, against the emulator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "buffer/page_buffer.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops/repeat.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "text/hex_digits.h"
#include "tv/event.h"

namespace {

// Programs, compares and repeats against the emulator and checks the result from several sides:
// the outcomes told, the chip's memory, the boxes shown and the commands and blocks on the wire.
// An operation runs to its end inside one call, so keys and box answers are queued beforehand, or
// pushed from the key poll hook when they must arrive in the middle. TestUnit, the emulator's
// memory, the wire record and the key poll count carry over from one case to the next within a
// test. Loops therefore set up the chip again and clear, or count from, whatever they are about to
// check.
class ProgramTest : public OpsTest {
protected:
    // Answers the next box with a key and keeps its text.
    void AnswerBox(uint16_t key) {
        // The action is queued ahead of the key, so the text is read while the box is still open;
        // the key then closes it. Calling this twice prepares the answers for two boxes in a row.
        backend.PushAction([this] { boxes.push_back(BoxText()); });
        backend.PushKey(key);
    }
    void WriteFile(const std::string& name, const Bytes& data) {
        link->WriteWorkFile(name, std::string(data.begin(), data.end()));
    }
    // The operation codes of the command packets in the order sent. Settling first lets the
    // traffic arrive completely; data blocks belong to their packet and add no entry.
    std::vector<uint8_t> Ops() {
        EXPECT_TRUE(link->Settle());
        std::vector<uint8_t> ops;
        for (const auto& x : HostExchanges()) ops.push_back(x.Op());
        return ops;
    }
    // Grows with every box answered, so a test that loops has to clear it before counting.
    std::vector<std::string> boxes;
};

// The status after a data block takes longer than the program waits.
class SlowProgrammerTest : public ProgramTest {
protected:
    // Only the time for a block changes; the other options stay those of the base fixture. At 1500
    // ms the status comes after the short waits have run out, though the programmer is working.
    SimLinkOptions Options() override {
        SimLinkOptions o = ProgramTest::Options();
        o.Sim.Timings.ProgramPerBlock = std::chrono::milliseconds(1500);
        return o;
    }
};

// The expected block sizes of one chunk: n full blocks and, if last is above 0, a shorter one.
// Blocks(51, 80, 16) stands for 51 * 80 + 16 = 4096 bytes.
std::vector<int> Blocks(int n, int size, int last = 0) {
    std::vector<int> b(static_cast<size_t>(n), size);
    if (last > 0) b.push_back(last);
    return b;
}

}  // namespace

TEST(BlockSize, ByFamilyAlgorithmAndDeviceCode) {
    struct Case {
        uint8_t family, device, algorithm;
        int16_t before, expect;
    };
    // In family 4 the algorithm decides: 1 to 5 give 4, 8, 16, 32 and 64, 0 and 7 give 80, and 6
    // starts and ends with 16. Device codes 16, 17 and 30 give 128, 256 and 64 in the rows that
    // have them. Algorithm 1 does not count in family 0, where the row expects 80.
    const Case cases[] = {
        {4, 3, 0, 0, 80},  {4, 3, 1, 0, 4},    {4, 3, 2, 0, 8},   {4, 3, 3, 0, 16},   {4, 3, 4, 0, 32},
        {4, 3, 5, 0, 64},  {4, 3, 6, 16, 16},  {4, 3, 7, 0, 80},  {2, 16, 0, 0, 128}, {2, 17, 0, 0, 256},
        {2, 30, 0, 0, 64}, {0, 5, 1, 256, 80}, {1, 10, 0, 4, 80}, {5, 16, 0, 0, 128}, {6, 17, 0, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.family) << "/" << int(c.device) << "/" << int(c.algorithm));
        TestUnit.FamilyCode = c.family;
        TestUnit.DeviceCode = c.device;
        TestUnit.AlgorithmIndex = c.algorithm;
        // A size left by an earlier chip is put in first, to show that it does not survive: 256
        // becomes 80 for family 0, device 5.
        TestUnit.BlockSize = c.before;
        ChooseBlockSize(TestUnit);
        EXPECT_EQ(TestUnit.BlockSize, c.expect);
    }
}

TEST_F(ProgramTest, ChunksGoOutInBlocksOfTheChipsSize) {
    struct Case {
        const char* name;
        uint8_t family, device;
        int32_t units;
        std::vector<int> blocks;
    };
    // Each list adds up to one chunk of 4096 bytes: 51 * 80 + 16, 16 * 256, 32 * 128 and 64 * 64.
    const Case cases[] = {
        {"2764", 0, 3, 0x2000, Blocks(51, 80, 16)},
        {"29C020", 2, 17, 0x40000, Blocks(16, 256)},
        {"29C010", 2, 16, 0x20000, Blocks(32, 128)},
        {"W29EE011", 2, 30, 0x20000, Blocks(64, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip(c.family, c.device, c.units);
        // Without the blank memory the 29C010 would start out with the data of the 29C020 case
        // before it.
        sim().SetMemory(c.family, c.device, Bytes(static_cast<size_t>(c.units), 0xFF));  // 16 and 17 share one
        // No verification follows with 2, which is why a single exchange is expected on the wire.
        TestUnit.AutoVerify = 2;
        const Bytes data = Pattern(4096, c.device);
        FillBuffer(data);
        sim().ClearWire();

        ProgramFromBuffer(TestUnit, 0);

        // Taking the outcomes also forgets them, so the next case starts with none.
        EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::Programmed});
        EXPECT_EQ(ChipBytes(0, 4096), data);
        ASSERT_TRUE(link->Settle());
        const auto exchanges = HostExchanges();
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_EQ(exchanges[0].Op(), opProgram);
        EXPECT_EQ(exchanges[0].Blocks, c.blocks);
    }
}

TEST_F(ProgramTest, BufferShorterThanTheRangeProgramsTheBuffer) {
    Chip(0, 3, 0x2000);
    TestUnit.AutoVerify = 2;
    const Bytes data = Pattern(5000, 5);
    FillBuffer(data);
    int cells = 0;
    // Each key test overwrites the value, so what remains is the bar as it stood at the last one.
    backend.onKeyPoll = [&] { cells = BarCells(); };

    ProgramFromBuffer(TestUnit, 0);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::Programmed});
    // The full 32 cells show that the bar is measured against the 5000 bytes to be programmed.
    // Against the range of 8192 it would end near 5000 * 32 / 8192, about 19.
    EXPECT_EQ(cells, 32);
    EXPECT_EQ(ChipBytes(0, 5000), data);
    EXPECT_EQ(ChipBytes(5000, 0x2000 - 5000), Bytes(0x2000 - 5000, 0xFF));
    ASSERT_TRUE(link->Settle());
    const auto exchanges = HostExchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].End, 0x0FFF);
    EXPECT_EQ(exchanges[1].Start, 0x1000);
    // The end address is inclusive: 0x1387 is 4999, the last byte of the buffer. The second chunk
    // has 904 bytes, which makes 11 blocks of 80 and one of 24.
    EXPECT_EQ(exchanges[1].End, 0x1387);
    EXPECT_EQ(exchanges[1].Blocks, Blocks(11, 80, 24));
    EXPECT_EQ(pauses, (std::vector<int>{1, 1}));  // a millisecond before each chunk
}

TEST_F(ProgramTest, WordWideChipProgramsWholeUnits) {
    Chip(0, 19, 0x10000, 16);  // 27C1024
    TestUnit.AutoVerify = 2;
    const Bytes data = Pattern(5001, 9);  // the odd last byte makes no unit
    FillBuffer(data);

    ProgramFromBuffer(TestUnit, 0);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::Programmed});
    EXPECT_EQ(ChipBytes(0, 5000), Bytes(data.begin(), data.begin() + 5000));
    // Byte 5000 would be the first half of word 2500. The word is left out whole, so neither half
    // of it may change.
    EXPECT_EQ(ChipBytes(5000, 2), Bytes(2, 0xFF));
    ASSERT_TRUE(link->Settle());
    const auto exchanges = HostExchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    // Packet addresses count words: 4096 bytes are words 0 to 2047, and 5000 bytes end at word
    // 2499.
    EXPECT_EQ(exchanges[0].End, 2047);
    EXPECT_EQ(exchanges[1].End, 2499);
}

TEST_F(ProgramTest, DeviceCodeSixteenIsProgrammedAtNineThousandSixHundred) {
    Chip(2, 16, 0x20000);  // 29C010
    TestUnit.AutoVerify = 1;
    // The test starts at the high speed, so that the drop to 9600 for writing and the return for
    // the comparison can both be seen.
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    ASSERT_EQ(TestUnit.TurboMode, 1);
    const Bytes data = Pattern(5000, 16);
    FillBuffer(data);
    // Selecting the speed has itself sent a toggle; clearing the wire keeps it out of the list
    // checked at the end.
    sim().ClearWire();
    // A snapshot at a key test: the operation named in the window, the speed of the program's line
    // and that of the programmer. Both speeds are kept because the two ends have to change
    // together.
    struct Poll {
        std::string operation;
        int line, programmer;
    };
    std::vector<Poll> polls;
    backend.onKeyPoll = [&] {
        polls.push_back({Utf8FromCp866(TestUnit.OperationName), LineSpeed(TestUnit), sim().Baud()});
    };

    ProgramFromBuffer(TestUnit, 0);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::VerifyEqual});
    EXPECT_EQ(TestUnit.TurboMode, 1);
    EXPECT_EQ(TestUnit.SpeedDropped, 0);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);
    EXPECT_EQ(sim().Baud(), 57600);
    EXPECT_EQ(ChipBytes(0, 5000), data);
    int writing = 0, comparing = 0;
    for (const Poll& p : polls) {
        SCOPED_TRACE(p.operation);
        if (p.operation == "\"Запись\"") {
            ++writing;
            EXPECT_EQ(p.line, 9600);
            EXPECT_EQ(p.programmer, 9600);
        } else {
            // Besides writing, the comparison is the one operation that may appear, and by then
            // the line must be back at 57600.
            EXPECT_EQ(p.operation, "\"Сравнение\"");
            ++comparing;
            EXPECT_EQ(p.line, 57600);
            EXPECT_EQ(p.programmer, 57600);
        }
    }
    // Guards the loop above, whose checks on writing would pass unnoticed if no such key test had
    // occurred.
    EXPECT_GT(writing, 0);
    // The comparison tests for a key once a chunk, and 5000 bytes make two chunks.
    EXPECT_EQ(comparing, 2);
    // One toggle lowers the speed ahead of both program commands and one raises it before the two
    // reads, so the speed is not changed between chunks.
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{opSpeedToggle, opProgram, opProgram, opSpeedToggle, opRead, opRead}));
}

TEST_F(ProgramTest, EmptyBufferSendsNothingButTheSpeedDrop) {
    Chip(0, 3, 0x2000);
    // This chip does not have device code 16, so the empty buffer is reported without a single
    // command.
    ProgramFromBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::BufferEmpty});
    EXPECT_TRUE(Ops().empty());

    Chip(2, 16, 0x20000);
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    sim().ClearWire();
    ProgramFromBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::BufferEmpty});
    // The speed is lowered before the buffer is found empty, and nothing raises it again in that
    // run. SpeedDropped stays 1 to remember that the line is still owed its return to 57600.
    EXPECT_EQ(Ops(), std::vector<uint8_t>{opSpeedToggle});
    EXPECT_EQ(TestUnit.TurboMode, 0);
    EXPECT_EQ(TestUnit.SpeedDropped, 1);
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
    EXPECT_EQ(sim().Baud(), 9600);

    // The next programming from the buffer raises the line at its end.
    TestUnit.AutoVerify = 2;
    FillBuffer(Pattern(100, 2));
    sim().ClearWire();
    ProgramFromBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::Programmed});
    // The line is at 9600 already, so no toggle precedes the programming; the one after it settles
    // the debt and clears SpeedDropped.
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{opProgram, opSpeedToggle}));
    EXPECT_EQ(TestUnit.TurboMode, 1);
    EXPECT_EQ(TestUnit.SpeedDropped, 0);
    EXPECT_EQ(sim().Baud(), 57600);
}

TEST_F(ProgramTest, NoSecondRaiseWhenTheOperatorRaisedTheLineMeanwhile) {
    Chip(2, 16, 0x20000);
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    ProgramFromBuffer(TestUnit, 0);  // empty: the line stays dropped
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::BufferEmpty});
    ASSERT_EQ(TestUnit.SpeedDropped, 1);
    // The operator raises the line by hand while the drop is still on record.
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    ASSERT_EQ(TestUnit.TurboMode, 1);

    Chip(0, 3, 0x2000);
    TestUnit.AutoVerify = 1;
    FillBuffer(Pattern(300, 3));
    sim().ClearWire();
    ProgramFromBuffer(TestUnit, 0);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::VerifyEqual});
    // The speed command is a toggle, so raising the line a second time would drop it to 9600. No
    // toggle may appear here, neither after the programming nor after the verification.
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{opProgram, opRead}));
    EXPECT_EQ(TestUnit.SpeedDropped, 0);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);
    EXPECT_EQ(sim().Baud(), 57600);
}

TEST_F(ProgramTest, WriteErrorIsReportedInABox) {
    Chip(0, 3, 0x2000);
    TestUnit.AutoVerify = 1;
    const Bytes data = Pattern(4096, 4);
    FillBuffer(data);
    sim().AddWriteErrorAt(0x123);
    // Queued before the programming starts, since the call does not return until the box has been
    // answered.
    AnswerBox(kbEnter);

    ProgramFromBuffer(TestUnit, 0);

    // The status is osCancelled although the box was answered with Enter: a write error ends the
    // run whichever key closes the box.
    EXPECT_EQ(TestUnit.OpStatus, osCancelled);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Ошибка записи по адресу : 00123 Записано : " + HexDigits(data[0x123] ^ 1, 2) +
                            " Должно быть : " + HexDigits(data[0x123], 2));
    EXPECT_EQ(TakeOutcomes(), Outcomes{});  // no verification, no message line
    ASSERT_TRUE(link->Settle());
    const auto exchanges = HostExchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    // Address 0x123 is 291, and 291 / 80 gives block 3 counted from 0 (bytes 240 to 319), so four
    // blocks were sent.
    EXPECT_EQ(exchanges[0].Blocks, Blocks(4, 80));  // stopped at the block that failed
}

TEST_F(ProgramTest, WriteErrorReportFields) {
    // The address comes first, high byte leading, and is shown with five digits: 01 23 45 becomes
    // 12345. After it come the byte due, AA, and then the byte found, 55, while the box names them
    // the other way round.
    const uint8_t report[] = {0x01, 0x23, 0x45, 0xAA, 0x55};
    std::copy(std::begin(report), std::end(report), TestUnit.StatusBuf);
    AnswerBox(kbEsc);
    ReportWriteError(TestUnit);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Ошибка записи по адресу : 12345 Записано : 55 Должно быть : AA");
}

TEST_F(ProgramTest, ExchangeFailuresEndWithTheExchangeError) {
    struct Case {
        const char* what;
        SimFault fault;
        int count;
        int16_t status;
    };
    // The three rows fail at different stages: the packet, the ready status after it, and a data
    // block. The faults with a count of 3 hit three times in a row before the operation gives up.
    const Case cases[] = {
        {"packet never answered", SimFault::NoReply, 3, osExchangeFailed},
        {"programmer not ready", SimFault::NegativeVerdict, 1, osNotReady},
        {"block refused three times", SimFault::FlipIn, 3, osBlockRefused},
    };
    for (const Case& c : cases) {
        // The second round runs quietly: the status is the same, but no outcome is told and the
        // link is not reset, which is left to the caller.
        for (int16_t quiet : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", quiet " << quiet);
            AllowComplaints();
            Chip(0, 3, 0x2000);
            ShortWaits();
            // The probe swaps the ports file, so the reset shows as a change of the device name.
            // It has to be armed before the operation runs.
            ArmResetProbe();
            FillBuffer(Pattern(1000, 6));
            TestUnit.MessageText.clear();
            // A missing reply must be arranged before the packet goes out. The other two faults
            // would hit the packet itself if set now, so they wait until the emulator has accepted
            // a program packet.
            if (c.fault == SimFault::NoReply)
                sim().InjectFault(c.fault, c.count);
            else  // after the packet: the ready status or the first data block
                InjectOnPacket(": program ", 1, c.fault, c.count);

            ProgramFromBuffer(TestUnit, quiet);

            EXPECT_EQ(TestUnit.OpStatus, c.status);
            EXPECT_EQ(TakeOutcomes(), quiet ? Outcomes{} : Outcomes{Outcome::ExchangeFailed});
            EXPECT_EQ(LinkWasReset(), quiet == 0);
            ASSERT_TRUE(link->Settle());
            // Faults left unused would otherwise strike the next case.
            sim().ClearFaults();
            ::unlink(link->WorkFile("probe-tty").c_str());
            // The real device name goes back into the ports file before the reset, because the
            // reset is what opens the device named there.
            link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n");
            ResetLink(TestUnit);
        }
    }
}

TEST_F(SlowProgrammerTest, StatusAfterABlockMissing) {
    AllowComplaints();  // the late status arrives when the program has given up
    Chip(0, 3, 0x2000);
    ShortWaits();
    // 100 bytes make two blocks, 80 and 20, so a status is due after a block well before the data
    // runs out.
    FillBuffer(Pattern(100, 6));
    ProgramFromBuffer(TestUnit, 0);
    // A status that does not come has its own code, apart from osBlockRefused for a block the
    // programmer turned down.
    EXPECT_EQ(TestUnit.OpStatus, osNoBlockStatus);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
}

// The key seen in the first chunk ends programming once that chunk has been
// sent whole.
TEST_F(ProgramTest, KeyEndsProgrammingWithoutAMessage) {
    Chip(0, 3, 0x2000);
    TestUnit.AutoVerify = 1;
    FillBuffer(Pattern(8192, 7));
    backend.onKeyPoll = [&] {
        // The comparison is for equality, so the key is pushed once and not again at later key
        // tests.
        if (backend.KeyPollCount() == 3) backend.PushKey(kbF2);
    };

    ProgramFromBuffer(TestUnit, 0);

    EXPECT_EQ(TestUnit.OpStatus, osAborted);
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
    // The operation looks at the key without taking it, so it is still in the queue afterwards.
    EXPECT_FALSE(backend.Empty());
    ASSERT_TRUE(link->Settle());
    const auto exchanges = HostExchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    // The key came at the third key test, yet the 51 full blocks and the last one of 16 bytes were
    // sent.
    EXPECT_EQ(exchanges[0].Blocks, Blocks(51, 80, 16));
}

// A key seen in the middle of a chunk ends programming only when the chunk
// has been sent whole, with "Ждите ..." meanwhile: the chip holds exactly the
// chunks before the key and its own, the unit waits for the next command,
// and the checks that follow say what the chip holds. Device code 16 is
// programmed at 9600 and raised to 57600 again.
TEST_F(ProgramTest, KeyStopsProgrammingAtTheEndOfAChunk) {
    struct Case {
        const char* chip;
        uint8_t family, device;
        int32_t units;
        bool turbo;
        int chunks;   // of the buffer
        int keyPoll;  // the key test that finds the key
        int written;  // chunks programmed
        const char* firstDifference;
    };
    // Two chunks of 80-byte blocks (52 key tests each), three of 128-byte
    // blocks (33 each).
    const Case cases[] = {
        {"2764", 0, 3, 0x2000, false, 2, 3, 1, "01000"},
        {"29C010 at 57600", 2, 16, 0x20000, true, 3, 40, 2, "02000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Chip(c.family, c.device, c.units);
        ASSERT_TRUE(sim().SetMemory(c.family, c.device, Bytes(static_cast<size_t>(c.units), 0xFF)));
        TestUnit.AutoVerify = 1;
        if (c.turbo) {
            SelectSpeed(TestUnit, LinkSpeed::Baud57600);
            ASSERT_EQ(TestUnit.TurboMode, 1);
        }
        const size_t bytes = static_cast<size_t>(c.chunks) * kPageSize;
        const Bytes data = Pattern(bytes, 7);
        FillBuffer(data);
        TestUnit.MessageText.clear();  // as the command's dispatch leaves it
        recorder->Clear();
        // The count runs on through the whole test, so the second case has to count from where the
        // first one ended.
        const int before = backend.KeyPollCount();
        backend.onKeyPoll = [&] {
            if (backend.KeyPollCount() == before + c.keyPoll) backend.PushKey(kbF2);
        };

        ProgramFromBuffer(TestUnit, 0);
        // The checks below test for keys too and must not meet the hook, which also refers to
        // locals of this pass.
        backend.onKeyPoll = nullptr;

        EXPECT_EQ(TestUnit.OpStatus, osAborted);
        EXPECT_EQ(TakeOutcomes(), Outcomes{});
        EXPECT_TRUE(Waited());
        TEvent key;
        // Taking the key out of the queue matters for what follows: left there, it would stop the
        // blank check, the read and the comparison.
        ASSERT_TRUE(backend.GetEvent(key, 0));  // the key stayed for the application
        EXPECT_EQ(key.keyCode, kbF2);
        const size_t written = static_cast<size_t>(c.written) * kPageSize;
        Bytes expected(data.begin(), data.begin() + static_cast<long>(written));
        // Beyond the chunks written the chip must still be blank, which rules out a chunk begun
        // and left half done.
        expected.resize(bytes, 0xFF);
        EXPECT_EQ(ChipBytes(0, bytes), expected);
        EXPECT_EQ(LineSpeed(TestUnit), c.turbo ? 57600 : 9600);
        // The emulator may still be handling the last toggle, so its speed is compared after the
        // link has settled.
        ASSERT_TRUE(link->Settle());
        EXPECT_EQ(sim().Baud(), LineSpeed(TestUnit));

        // The operations from here on use the same link without a reset. They would fail if the
        // programmer were still waiting for the rest of a chunk.
        BlankCheck(TestUnit);
        EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::NotBlank});
        ReadChipToBuffer(TestUnit, 0);
        EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
        EXPECT_EQ(BufferBytes(), ChipBytes(0, static_cast<size_t>(c.units)));
        // The read has replaced the buffer with the chip's contents; the original data is needed
        // again to find where the programming stopped.
        FillBuffer(data);
        boxes.clear();
        AnswerBox(kbEsc);
        CompareChipWithBuffer(TestUnit);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(std::string("адресу  : ") + c.firstDifference), std::string::npos) << boxes[0];
        // Puts the line back to 9600, the speed at which this pass found it.
        if (c.turbo) SelectSpeed(TestUnit, LinkSpeed::Baud9600);
    }
}

TEST_F(ProgramTest, CompareShowsEachDifferenceUntilCancel) {
    struct Case {
        const char* what;
        uint8_t device;
        int width;
        int32_t rangeStart, rangeEnd;
        std::vector<size_t> changed;  // buffer bytes made to differ
        std::vector<std::string> addresses;
        int firstCells;  // the bar after the first chunk
    };
    // The changed offsets count from the start of the buffer, the addresses from the start of the
    // chip: with a range from 0x100, offset 0x1010 is 0x1110. On the word-wide chip the offset is
    // halved: 0x1021 becomes 0x810. The first chunk is 4096 of 8192, 7936 and 6000 bytes, after
    // which the bar shows 17, 17 and 22 cells of 32.
    const Case cases[] = {
        {"8-bit chip", 3, 8, 0, 0x1FFF, {0x0005, 0x1010}, {"00005", "01010"}, 17},
        {"8-bit chip from 0x100", 3, 8, 0x100, 0x1FFF, {0x0005, 0x1010}, {"00105", "01110"}, 17},
        {"word-wide chip", 19, 16, 0, 2999, {0x0005, 0x1021}, {"00002", "00810"}, 22},
    };
    for (const Case& c : cases) {
        for (bool cancel : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (cancel ? ", Cancel" : ", OK"));
            const int32_t units = c.device == 19 ? 0x10000 : 0x2000;
            Chip(0, c.device, units, c.width);
            // The range is narrowed after Chip(), which sets it to the whole chip.
            TestUnit.RangeStart = c.rangeStart;
            TestUnit.RangeEnd = c.rangeEnd;
            const int bpu = c.width > 8 ? 2 : 1;
            // Both ends of the range count: 0x100 to 0x1FFF gives 7936 bytes, and words 0 to 2999
            // give 6000.
            const size_t bytes = static_cast<size_t>(c.rangeEnd - c.rangeStart + 1) * bpu;
            const Bytes chip = Pattern(static_cast<size_t>(units * bpu), 11);
            sim().SetMemory(0, c.device, chip);
            // The buffer starts as an exact copy of the range, so the bytes altered next are the
            // only differences.
            Bytes data(chip.begin() + c.rangeStart * bpu, chip.begin() + c.rangeStart * bpu + static_cast<long>(bytes));
            for (size_t at : c.changed) data[at] ^= 0x5A;
            FillBuffer(data);
            TestUnit.MessageText.clear();
            boxes.clear();
            sim().ClearWire();
            // Esc ends the comparison at the first box, so a second answer would stay in the queue
            // and fail the check that it is empty.
            AnswerBox(cancel ? kbEsc : kbEnter);
            if (!cancel) AnswerBox(kbEnter);
            std::vector<int> cells;
            // There is one key test a chunk, so the list holds the bar after the first chunk and
            // after the second.
            backend.onKeyPoll = [&] { cells.push_back(BarCells()); };

            CompareChipWithBuffer(TestUnit);

            EXPECT_TRUE(backend.Empty());
            ASSERT_EQ(boxes.size(), cancel ? 1u : 2u);
            for (size_t k = 0; k < boxes.size(); ++k) {
                const size_t at = c.changed[k];
                EXPECT_EQ(boxes[k], "Не сравнение по адресу  : " + c.addresses[k] + " Записано : " +
                                        HexDigits(data[at] ^ 0x5A, 2) + " Должно быть : " + HexDigits(data[at], 2));
            }
            // MismatchAddress keeps the address shown last: the first one after Cancel, the second
            // one when the comparison went on.
            EXPECT_EQ(HexDigits(static_cast<uint32_t>(TestUnit.MismatchAddress), 5), c.addresses[boxes.size() - 1]);
            // Cancelling gives no outcome, since the rest of the range was not compared.
            EXPECT_EQ(TakeOutcomes(), cancel ? Outcomes{} : Outcomes{Outcome::VerifyDiffers});
            // Each chunk, both of which differ, is read a second time, which
            // agrees with the first.
            EXPECT_EQ(Ops().size(), cancel ? 2u : 4u);
            // The box covered the track; the bar stands again after it.
            if (!cancel) {
                EXPECT_EQ(cells, (std::vector<int>{c.firstCells, 32}));
            }
        }
    }
}

TEST_F(ProgramTest, CompareOfEqualDataAndOfAnEmptyBuffer) {
    Chip(0, 5, 0x8000);
    const Bytes chip = Pattern(0x8000, 12);
    sim().SetMemory(0, 5, chip);
    FillBuffer(Bytes(chip.begin(), chip.begin() + 9000));
    CompareChipWithBuffer(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::VerifyEqual});
    // 9000 bytes are chunks of 4096, 4096 and 808. Chunks that agree are read once, so three reads
    // are enough.
    EXPECT_EQ(Ops().size(), 3u);

    FillBuffer({});
    // Forgets the three reads above, so that the empty list below speaks for the empty buffer
    // alone.
    sim().ClearWire();
    CompareChipWithBuffer(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::BufferEmpty});
    EXPECT_TRUE(Ops().empty());
}

TEST_F(ProgramTest, RefusedOperationsSayWhichAndSendNothing) {
    Chip(0, 5, 0x8000);
    FillBuffer(Pattern(100, 1));
    TestUnit.OpSupportedProgram = 0;
    ProgramFromBuffer(TestUnit, 0);
    TestUnit.OpSupportedCompare = 0;
    CompareChipWithBuffer(TestUnit);
    TestUnit.DataWidth = 16;
    // No file name is queued: the width is checked before the operator is asked for a file.
    ProgramFromFileCommand(TestUnit);
    const std::vector<std::pair<Outcome, Operation>> want = {{Outcome::NotSupported, Operation::Program},
                                                             {Outcome::NotSupported, Operation::Compare},
                                                             {Outcome::NotSupportedWide, Operation::ProgramFromFile}};
    // The first two refusals have the same outcome, so the operation is compared along with it.
    std::vector<std::pair<Outcome, Operation>> told;
    for (const Report& r : recorder->told) told.emplace_back(r.What, r.Op);
    EXPECT_EQ(told, want);
    EXPECT_TRUE(Ops().empty());
}

TEST_F(ProgramTest, ProgramFromFileTakesTheFileOrTheRange) {
    struct Case {
        const char* what;
        size_t fileBytes;
        size_t programmed;
    };
    // The shorter of file and range decides: 5000 bytes of the first file, and 8192 of the 10000
    // in the second.
    for (const Case& c : {Case{"shorter file", 5000, 5000}, Case{"longer file", 10000, 0x2000}}) {
        SCOPED_TRACE(c.what);
        Chip(0, 3, 0x2000);
        sim().SetMemory(0, 3, Bytes(0x2000, 0xFF));
        const Bytes file = Pattern(c.fileBytes, 13);
        WriteFile("image.bin", file);
        // Ten bytes that have nothing to do with the file, so that any use of the buffer would
        // show.
        FillBuffer(Pattern(10, 1));
        // The name and Enter are queued ahead for the file dialog that the command opens.
        backend.PushText("image.bin");
        backend.PushKey(kbEnter);

        ProgramFromFileCommand(TestUnit);

        EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::Programmed});
        EXPECT_EQ(ChipBytes(0, c.programmed), Bytes(file.begin(), file.begin() + static_cast<long>(c.programmed)));
        EXPECT_EQ(ChipBytes(c.programmed, 0x2000 - c.programmed), Bytes(0x2000 - c.programmed, 0xFF));
        EXPECT_EQ(BufferBytes(), Pattern(10, 1));  // the buffer is not used
    }
}

TEST_F(ProgramTest, ProgramFromFileOutcomes) {
    struct Case {
        const char* what;
        const char* typed;
        uint16_t key;
        std::vector<Outcome> outcomes;
    };
    WriteFile("empty.bin", {});
    // An empty file can be opened but yields no data, so it fails at reading and not at opening.
    // Esc over a name that does not exist gives no outcome, which shows that the file was not
    // tried, and an empty name is treated like a cancel.
    const Case cases[] = {
        {"missing file", "none.bin", kbEnter, {Outcome::FileOpenFailed}},
        {"empty file", "empty.bin", kbEnter, {Outcome::FileReadFailed}},
        {"cancel", "none.bin", kbEsc, {}},
        {"no name", "", kbEnter, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chip(0, 3, 0x2000);
        TestUnit.MessageText.clear();
        backend.PushText(c.typed);
        backend.PushKey(c.key);
        ProgramFromFileCommand(TestUnit);
        EXPECT_EQ(TakeOutcomes(), c.outcomes);
        EXPECT_TRUE(Ops().empty());
    }
}

TEST_F(ProgramTest, ProgramFromFileWriteErrorAndKey) {
    Chip(0, 3, 0x2000);
    WriteFile("image.bin", Pattern(0x2000, 14));
    // The address lies in the second chunk, so the first one is programmed from the file before
    // the error.
    sim().AddWriteErrorAt(0x1001);
    backend.PushText("image.bin");
    backend.PushKey(kbEnter);
    AnswerBox(kbEnter);
    ProgramFromFileCommand(TestUnit);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Ошибка записи по адресу : 01001 ", 0), 0u) << boxes[0];
    // From a file the box is followed by an outcome, unlike programming from the buffer, where the
    // box is all.
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ProgrammingFailed});

    sim().ClearFaults();
    TestUnit.MessageText.clear();
    backend.PushText("image.bin");
    backend.PushKey(kbEnter);
    const int before = backend.KeyPollCount();
    backend.onKeyPoll = [&] {
        // The key is pushed while programming is under way; queued with the name, it would reach
        // the file dialog's input instead.
        if (backend.KeyPollCount() == before + 2) backend.PushKey(kbF2);
    };
    ProgramFromFileCommand(TestUnit);
    EXPECT_EQ(TestUnit.OpStatus, osAborted);
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
}

TEST_F(ProgramTest, ProgramFromFileCutShortWhileProgramming) {
    Chip(0, 5, 0x8000);
    const Bytes file = Pattern(0x8000, 15);
    WriteFile("image.bin", file);
    backend.PushText("image.bin");
    backend.PushKey(kbEnter);
    // After the first block the file loses its contents.
    backend.onKeyPoll = [&] {
        // The first chunk is in memory by then and is sent whole; the failure shows when the
        // second one is to be read from the file.
        if (backend.KeyPollCount() == 1) std::filesystem::resize_file(link->WorkFile("image.bin"), 0);
    };
    ProgramFromFileCommand(TestUnit);
    // The status is the same as after a key, so the outcome is what tells a failed file from a
    // stop by the operator.
    EXPECT_EQ(TestUnit.OpStatus, osAborted);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::FileReadFailed});
    EXPECT_EQ(ChipBytes(0, 4096), Bytes(file.begin(), file.begin() + 4096));  // what was programmed stays
}

TEST_F(ProgramTest, RepeatProgramNeedsABufferAndStopsAtAKey) {
    Chip(6, 4, 0x2000);  // AT90S8515: takes any value again and again
    TestUnit.MessageText.clear();
    RepeatProgram(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
    EXPECT_TRUE(Ops().empty());
    // The missing buffer ends it before the first key test. The zero also lets the hook below
    // compare with plain numbers.
    EXPECT_EQ(backend.KeyPollCount(), 0);

    const Bytes data = Pattern(200, 16);
    FillBuffer(data);
    // Three blocks a pass, a key test after each and one before each pass:
    // the key comes during the third pass.
    backend.onKeyPoll = [&] {
        // 200 bytes are blocks of 80, 80 and 40, which with the test before the pass makes four
        // key tests. The third pass has tests 9 to 12, so test 10 comes after its first block;
        // that pass is completed and no fourth begins.
        if (backend.KeyPollCount() == 10) backend.PushKey(kbF2);
    };
    RepeatProgram(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
    // Repeated programming sends program commands alone, with no verification between the passes.
    EXPECT_EQ(Ops(), (std::vector<uint8_t>{opProgram, opProgram, opProgram}));
    EXPECT_FALSE(backend.Empty());
    EXPECT_EQ(ChipBytes(0, 200), data);
}
