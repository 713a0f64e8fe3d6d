// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated programmer's own behaviour, driven through the link: chip
// memories, verdicts, identification, chip types, and its complaints about a
// program that breaks the protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "chips/list_readers.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture whose helpers run one operation per call: they fill the operation code and range in the
// shared TestUnit, send the command, then collect the answer. UseChip has to come first, since the
// helpers set no family or device. They report a failed exchange through the return value (-1 or
// an empty vector) instead of asserting, and what they leave in TestUnit stays readable for the
// test afterwards.
class SimTest : public SimFixture {
protected:
    // One status-block operation over the whole chip; the verdict byte, or
    // -1 when the exchange failed.
    int Verdict(uint8_t op, int32_t start, int32_t end) {
        TestUnit.OperationCode = op;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = end;
        // The status is asked for only after the command was accepted. -1 lies outside the range
        // of a byte, so it cannot be confused with a verdict.
        if (SendCommand(TestUnit) != 0) return -1;
        if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0) return -1;
        return TestUnit.StatusBuf[0];
    }
    // Programs count bytes at unit address start; the last status block.
    Bytes Program(int32_t start, const Bytes& data, int bytesPerUnit = 1) {
        TestUnit.OperationCode = opProgram;
        TestUnit.StartAddress = start;
        // The end address is inclusive and counts units, not bytes: four bytes at 0x100 with two
        // bytes per unit give 0x100 + 4 / 2 - 1 = 0x101.
        TestUnit.EndAddress = start + static_cast<int32_t>(data.size()) / bytesPerUnit - 1;
        if (SendCommand(TestUnit) != 0) return {};
        // The first status comes before any data and says whether the chip is ready; 0x55 means go
        // on. Any other value ends the call with an empty result, while StatusBuf still holds the
        // refusal for the caller.
        if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0 || TestUnit.StatusBuf[0] != 0x55)
            return {};
        // Data goes out in chunks of at most 128 bytes, with a status read after each. 256 bytes
        // make two blocks, at offsets 0 and 128; three bytes make a single short one.
        for (size_t off = 0; off < data.size(); off += 128) {
            const int n = static_cast<int>(std::min<size_t>(128, data.size() - off));
            if (SendBlock(TestUnit, std::span<const uint8_t>(data.data() + off, n)) != 0) return {};
            if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0) return {};
            // A one-byte status lets the next chunk go. A longer one is a write error report,
            // which ends the operation, so sending more data would be out of step with the
            // programmer.
            if (TestUnit.StatusLen != 1) break;
        }
        return Bytes(TestUnit.StatusBuf, TestUnit.StatusBuf + TestUnit.StatusLen);
    }
    Bytes Read(int32_t start, int32_t end) {
        TestUnit.OperationCode = opRead;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = end;
        // A fixed buffer of 4096 bytes, so the range asked for must not need more than that.
        Bytes page(4096);
        uint16_t total = 0;
        if (SendCommand(TestUnit) != 0 || ReceiveBlock(TestUnit, page, 0, total) != 0) return {};
        // Cuts the buffer to the length that follows from the range and chip in TestUnit, so that
        // callers can compare the whole vector with what they expect.
        page.resize(static_cast<size_t>(DataBlockLength(TestUnit)));
        return page;
    }
    Bytes ReadId(int32_t address) {
        TestUnit.OperationCode = opReadId;
        TestUnit.StartAddress = TestUnit.EndAddress = address;
        // Room for two bytes because a word-wide part answers one address with a word;
        // DataBlockLength below decides whether one or both are returned.
        uint8_t id[2] = {0, 0};
        uint16_t total = 0;
        if (SendCommand(TestUnit) != 0 || ReceiveBlock(TestUnit, id, 0, total) != 0) return {};
        return Bytes(id, id + DataBlockLength(TestUnit));
    }
};

}  // namespace

TEST_F(SimTest, EpromBitsOnlyClear) {
    UseChip(0, 5, 0x8000);
    EXPECT_EQ(Program(0x10, {0xF0, 0x0F, 0x55}), Bytes{0x55});
    // 0xF0 -> 0xE0 clears a bit: fine. 0x0F -> 0x1F needs a bit set: a
    // write error for address 0x11, due 0x1F, written 0x0F.
    EXPECT_EQ(Program(0x10, {0xE0, 0x1F, 0x55}), (Bytes{0x00, 0x00, 0x11, 0x1F, 0x0F}));
    // Programming works byte by byte up to the error: 0x10 already has its new value, and 0x11
    // holds 0x0F & 0x1F = 0x0F.
    const Bytes mem = sim().Memory(0, 5);
    EXPECT_EQ(mem[0x10], 0xE0);
    EXPECT_EQ(mem[0x11], 0x0F);
}

TEST_F(SimTest, WriteErrorAtAnInjectedAddress) {
    UseChip(2, 16, 0x20000);
    sim().AddWriteErrorAt(0x12345);
    Bytes data(256, 0xA5);
    // The bad address is 0x45 bytes into the data, inside the first chunk of 128, so the report
    // arrives after that chunk and the second one is never sent.
    const Bytes report = Program(0x12300, data);
    ASSERT_EQ(report.size(), 5u);
    // Three address bytes, highest first, then the value due and the value found, which here
    // differs from 0xA5 in the lowest bit.
    EXPECT_EQ(report, (Bytes{0x01, 0x23, 0x45, 0xA5, 0xA4}));
}

TEST_F(SimTest, SramTakesAnyValue) {
    UseChip(3, 8, 0x2000);
    EXPECT_EQ(Program(0, {0x00, 0xFF}), Bytes{0x55});
    // Turns 0x00 into 0xFF, which sets bits. The EPROM of the earlier test reports an error for
    // such a change; a RAM must not.
    EXPECT_EQ(Program(0, {0xFF, 0x00}), Bytes{0x55});
    EXPECT_EQ(Read(0, 1), (Bytes{0xFF, 0x00}));
}

TEST_F(SimTest, BlankCheckAndErase) {
    UseChip(2, 16, 0x20000);
    EXPECT_EQ(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
    ASSERT_EQ(Program(0x800, {0x12}), Bytes{0x55});
    EXPECT_NE(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
    // The check covers only the range asked for: the byte at 0x800 spoils 0..0xFFF but not
    // 0x1000..0x1FFF.
    EXPECT_EQ(Verdict(opBlankCheck, 0x1000, 0x1FFF), 0x55);
    EXPECT_EQ(Verdict(opErase, 0, 0x1FFFF), 0x55);
    EXPECT_EQ(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
}

TEST_F(SimTest, EraseOnlyWhereThePartCanBeErased) {
    // Pairs a chip of each family with whether an erase must succeed. The unit count gives the
    // range, so 0x100 units are erased as 0..0xFF.
    struct Case {
        uint8_t family, device;
        int32_t units;
        bool erasable;
    } cases[] = {
        {0, 5, 0x8000, false}, {1, 10, 0x1000, true}, {2, 15, 0x10000, true}, {3, 8, 0x2000, false},
        {4, 3, 0x100, true},   {5, 3, 0x400, true},   {6, 4, 0x2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << int(c.family));
        UseChip(c.family, c.device, c.units);
        const int v = Verdict(opErase, 0, c.units - 1);
        EXPECT_EQ(v == 0x55, c.erasable) << v;
    }
}

TEST_F(SimTest, RamTestPassesForSramUnlessAFaultIsInTheRange) {
    UseChip(3, 8, 0x2000);
    // The fault lies outside the first range tested and inside the second, so the two verdicts
    // must differ on the same chip.
    sim().AddRamFaultAt(0x1800);
    EXPECT_EQ(Verdict(opRamTest, 0, 0xFFF), 0x55);
    EXPECT_NE(Verdict(opRamTest, 0x1000, 0x1FFF), 0x55);
    UseChip(0, 5, 0x8000);
    EXPECT_NE(Verdict(opRamTest, 0, 0xFFF), 0x55);
}

TEST_F(SimTest, SecurityBitLocksAMicrocontroller) {
    UseChip(1, 10, 0x1000);
    ASSERT_EQ(Program(0, {0x12, 0x34}), Bytes{0x55});
    EXPECT_EQ(Verdict(opSecurityBit, 0, 0xFFF), 0x55);
    EXPECT_TRUE(sim().Locked(1, 10));
    // A locked chip still answers a read, but with 0xFF in place of the 0x12 and 0x34 programmed
    // above.
    EXPECT_EQ(Read(0, 1), (Bytes{0xFF, 0xFF}));
    // Erasing is what takes the lock off again, so it has to be accepted while the chip is locked.
    EXPECT_EQ(Verdict(opErase, 0, 0xFFF), 0x55);
    EXPECT_FALSE(sim().Locked(1, 10));
    UseChip(0, 5, 0x8000);
    EXPECT_NE(Verdict(opSecurityBit, 0, 0x7FFF), 0x55);
}

TEST_F(SimTest, NegativeVerdictOnRequest) {
    UseChip(2, 16, 0x20000);
    // The count of 1 spends the fault on the next status. The same blank check repeated right
    // after must pass, which shows that the chip itself was blank.
    sim().InjectFault(SimFault::NegativeVerdict, 1);
    EXPECT_NE(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
    EXPECT_EQ(Verdict(opBlankCheck, 0, 0xFFF), 0x55);
    // "Not ready" for programming.
    sim().InjectFault(SimFault::NegativeVerdict, 1);
    // Here the fault hits the ready status, so Program gives up before sending data and returns
    // nothing; the refusal itself is read from StatusBuf.
    EXPECT_TRUE(Program(0, {0x00}).empty());
    EXPECT_EQ(TestUnit.StatusBuf[0], 0x00);
}

TEST_F(SimTest, IdentificationBytesPerFamily) {
    UseChip(0, 5, 0x8000);
    const auto eprom = sim().IdBytes(0, 5);
    EXPECT_EQ(ReadId(0x00), Bytes{eprom[0]});
    EXPECT_EQ(ReadId(0x01), Bytes{eprom[1]});
    // The comparisons above take their expected values from the emulator itself, so a table of
    // zeros would satisfy them. This check rules that out.
    EXPECT_NE(eprom[0], 0);

    UseChip(6, 4, 0x2000);
    const auto avr = sim().IdBytes(6, 4);
    // This family keeps its identification at other addresses than the EPROM: 0x30, 0x31 and 0x60
    // map to the entries 0, 1 and 2.
    EXPECT_EQ(ReadId(0x30), Bytes{avr[0]});
    EXPECT_EQ(ReadId(0x31), Bytes{avr[1]});
    EXPECT_EQ(ReadId(0x60), Bytes{avr[2]});
    EXPECT_EQ(avr[0], 0x1E);

    UseChip(0, 19, 0x10000, 16);  // a word part answers with a word
    const auto word = sim().IdBytes(0, 19);
    EXPECT_EQ(ReadId(0x00), (Bytes{word[0], 0x00}));
}

TEST_F(SimTest, WordWideMemoryKeepsTheBytesInWireOrder) {
    UseChip(0, 19, 0x10000, 16);
    const Bytes data{0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(Program(0x100, data, 2), Bytes{0x55});
    const Bytes mem = sim().Memory(0, 19);
    // Memory is indexed by byte and the protocol by unit: unit 0x100 of a word part starts at byte
    // 0x200, and the four bytes fill units 0x100 and 0x101.
    EXPECT_EQ(Bytes(mem.begin() + 0x200, mem.begin() + 0x204), data);
    EXPECT_EQ(Read(0x100, 0x101), data);
    EXPECT_EQ(mem.size(), 2u * 0x10000);
}

TEST_F(SimTest, DeviceCodesSixteenAndSeventeenShareOneMemory) {
    UseChip(2, 17, 0x40000);
    // 0x3FFFF is the last unit of a chip of 0x40000 units. Reading it back through device code 16
    // shows that both codes reach the same bytes.
    ASSERT_EQ(Program(0x3FFFF, {0x42}), Bytes{0x55});
    EXPECT_EQ(sim().Memory(2, 16)[0x3FFFF], 0x42);
    EXPECT_EQ(sim().Memory(2, 16).size(), 0x40000u);  // sized for the larger part
}

TEST_F(SimTest, PacketLayoutTellsChipsOfTheSameDeviceCodeApart) {
    UseChip(0, 3, 0x2000);  // 2764
    ASSERT_EQ(Program(0, {0x27}), Bytes{0x55});
    EXPECT_EQ(sim().CurrentChipName(), "2764");
    UseChip(5, 3, 0x400);  // PIC16F84
    ASSERT_EQ(Program(0, {0x16}), Bytes{0x55});
    EXPECT_EQ(sim().CurrentChipName(), "PIC16F84");
    UseChip(4, 3, 0x100, 8, 0, 0, 3);  // 24C02
    // 0xFF rather than 0x27 or 0x16 shows that this chip has a memory of its own, although all
    // three use device code 3.
    EXPECT_EQ(Read(0, 0), Bytes{0xFF});
    EXPECT_EQ(sim().CurrentChipName(), "24C02");
    // Switching chips must not clear the earlier ones: both bytes are still there after two more
    // chips were in use.
    EXPECT_EQ(sim().Memory(0, 3)[0], 0x27);
    EXPECT_EQ(sim().Memory(5, 3)[0], 0x16);
}

TEST_F(SimTest, SelectChipMakesTheTypeCurrent) {
    UseChip(0, 5, 0x8000);
    TestUnit.OperationCode = opSelectChip;
    TestUnit.DeviceCode = 10;  // the new chip, still the old family and range
    ASSERT_EQ(SendCommand(TestUnit), 0);
    EXPECT_EQ(sim().CurrentChipName(), "AT89C51");
}

TEST_F(SimTest, RangeBeyondTheChipIsRefusedAndReported) {
    AllowComplaints();
    UseChip(0, 3, 0x2000);
    TestUnit.OperationCode = opRead;
    // The chip has 0x2000 units, so 0x1FFF is its last address and this range starts just past it.
    TestUnit.StartAddress = 0x2000;
    TestUnit.EndAddress = 0x2FFF;
    EXPECT_EQ(SendCommand(TestUnit), 1);
    ASSERT_FALSE(sim().Complaints().empty());
    EXPECT_NE(sim().Complaints().front().find("beyond"), std::string::npos) << sim().Complaints().front();
}

TEST_F(SimTest, ComplainsAboutBytesThatBreakTheProtocol) {
    AllowComplaints();
    SetLinkWaitsForTest(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    // The last byte of a packet is the sum of the eight bytes after the leading 0x07: 0x0C + 0x05
    // = 0x11, or 0x81 + 0x05 + 0x0F = 0x95. Outside the first case the sums are right, so that the
    // emulator gets past the sum and complains about the intended field.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* complaint;
    } cases[] = {
        {"wrong sum", {0x07, 0x01, 0x05, 0, 0, 0, 0, 0, 0x0F, 0x00}, "sum"},
        {"unknown operation", {0x07, 0x0C, 0x05, 0, 0, 0, 0, 0, 0x00, 0x11}, "unknown operation"},
        {"unknown device", {0x07, 0x00, 0x3E, 0, 0, 0, 0, 0, 0x00, 0x3E}, "device code"},
        {"Vcc bit on a read", {0x07, 0x81, 0x05, 0, 0, 0, 0, 0, 0x0F, 0x95}, "Vcc"},
        {"stray byte", {0x42}, "outside a packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Complaints pile up over the cases, so each one is measured against the count before it.
        const size_t before = sim().Complaints().size();
        for (uint8_t b : c.bytes) ASSERT_EQ(SendByte(TestUnit, b), 0);
        uint8_t reply = 0;
        // Ten bytes make a complete packet, which is answered with something other than 0x55. The
        // stray byte gets no answer, so no reply is read for it.
        if (c.bytes.size() == 10) {
            ASSERT_EQ(ReceiveByte(TestUnit, reply), 0);
            EXPECT_NE(reply, 0x55);
        }
        // The complaint is recorded on the emulator's side; reading the list before it is idle
        // could miss it.
        ASSERT_TRUE(link->Settle());
        const auto complaints = sim().Complaints();
        ASSERT_EQ(complaints.size(), before + 1);
        EXPECT_NE(complaints.back().find(c.complaint), std::string::npos) << complaints.back();
    }
}

TEST_F(SimTest, ComplainsAboutADataBlockLongerThanTheChunk) {
    AllowComplaints();
    UseChip(2, 16, 0x20000);
    TestUnit.OperationCode = opProgram;
    TestUnit.StartAddress = 0;
    TestUnit.EndAddress = 15;  // 16 bytes
    ASSERT_EQ(SendCommand(TestUnit), 0);
    ASSERT_EQ(ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen), 0);
    Bytes data(32, 0);
    SetLinkWaitsForTest(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    // The command announced 16 bytes and 32 arrive. The single-attempt call is used, and it must
    // report failure.
    EXPECT_EQ(SendBlockOnce(TestUnit, std::span<const uint8_t>(data.data(), 32)), 1);
    ASSERT_FALSE(sim().Complaints().empty());
    EXPECT_NE(sim().Complaints().front().find("32 bytes"), std::string::npos) << sim().Complaints().front();
}

TEST(ProgrammerSimMemory, PatternFillIsSeeded) {
    SimOptions o;
    o.Pattern = true;
    o.PatternSeed = 42;
    // Builds a fresh emulator per call, so equal contents can come only from an equal seed and not
    // from memory kept between calls.
    auto memoryOf = [&](uint32_t seed) {
        o.PatternSeed = seed;
        ProgrammerSim sim(o);
        std::istringstream list(kSimTestCatalogue);
        std::string error;
        EXPECT_TRUE(sim.LoadCatalogue(list, &error)) << error;
        return sim.Memory(0, 5);
    };
    const Bytes first = memoryOf(42);
    EXPECT_EQ(memoryOf(42), first);
    EXPECT_NE(memoryOf(43), first);
    // Not every byte may be 0xFF, otherwise the fill would look just like a blank chip.
    EXPECT_NE(std::count(first.begin(), first.end(), 0xFF), static_cast<long>(first.size()));
    EXPECT_EQ(first.size(), 0x8000u);
}

TEST(ProgrammerSimCatalogue, ReadsTheSampleCatalogue) {
    const std::string text = SimLinkOptions::SampleFile("prgplus.lst");
    ASSERT_FALSE(text.empty());
    ProgrammerSim sim(SimLinkOptions::DefaultOptions());
    std::istringstream list(text);
    std::string error;
    ASSERT_TRUE(sim.LoadCatalogue(list, &error)) << error;
    // Every catalogue line has a memory of its size (units x bytes per unit).
    std::istringstream lines(text);
    ChipEntry entries[kMaxChips];
    ListError err;
    const int n = ReadChipList(lines, entries, kMaxChips, &err);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(entries[i].Name);
        // Family 4 sizes are divided by eight to get units, for example 2048 gives 256; the other
        // families use the size as it stands.
        const size_t units = entries[i].Family == 4 ? entries[i].SizeK >> 3 : entries[i].SizeK;
        const size_t bpu = IsWordWideDevice(entries[i].DeviceCode) ? 2 : 1;
        // At least, not exactly: device codes that share one memory get the size of the larger
        // part, so the smaller one sees more than its own.
        EXPECT_GE(sim.Memory(entries[i].Family, entries[i].DeviceCode).size(), units * bpu);
    }
}

TEST_F(SimTest, SettleSeesEveryComplaintRecorded) {
    // Taking a byte and recording what it did with it are one step for
    // whoever waits for the emulator to be idle.
    AllowComplaints();
    // Repeated many times because a gap between taking a byte and recording the complaint would
    // show only now and then.
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const size_t before = sim().Complaints().size();
        ASSERT_EQ(SendByte(TestUnit, 0x42), 0);
        ASSERT_TRUE(link->Settle());
        ASSERT_EQ(sim().Complaints().size(), before + 1);
    }
}

TEST_F(SimTest, BytesNobodyTakesAreLostLikeOnALine) {
    // The program is gone: nobody reads the line. The unit goes on sending
    // and is never held up by it.
    CloseLink(TestUnit);
    // 256 KiB is meant to be more than the kernel's queue holds, so part of it must be dropped.
    // The call has to return although nobody reads.
    sim().SendRaw(Bytes(256 * 1024, 0x5A));
    const long dropped = sim().Stats().BytesDropped;
    EXPECT_GT(dropped, 0);
    EXPECT_LT(dropped, 256 * 1024);  // what the kernel's queue holds got through

    // A program that opens the line again finds the unit waiting (after the
    // quiet wait that the bytes found there call for).
    SetUnitBlockWaitForTest(std::chrono::milliseconds(200));
    ResetLink(TestUnit);
    UseChip(0, 5, 0x8000);
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);
}
