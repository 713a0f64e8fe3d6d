// SPDX-License-Identifier: GPL-3.0-or-later
// Blank chunks left out of programming: which chips may skip them, how the
// chunks of a run become packets, and, against the emulator, that skipping
// leaves an EPROM exactly as programming it whole does, while on every other
// family the 0xFF bytes would have changed the chip.
#include "ops/blank_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "buffer/page_buffer.h"
#include "chips/list_readers.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/event.h"

namespace {

TEST(SkipsBlankChunks, OnlyTheEpromsThatProgramByteByByte) {
    for (int code = 0; code < 64; ++code) {
        SCOPED_TRACE(code);
        const bool pageWriting = code == 15 || code == 16 || code == 17 || code == 30;
        EXPECT_EQ(SkipsBlankChunks(famEprom, static_cast<uint8_t>(code)), !pageWriting);
        for (int family = 1; family < 10; ++family)
            EXPECT_FALSE(SkipsBlankChunks(static_cast<uint8_t>(family), static_cast<uint8_t>(code))) << family;
    }
}

TEST(IsBlankChunk, EveryByteMustBeFF) {
    Bytes chunk(4096, 0xFF);
    EXPECT_TRUE(IsBlankChunk(chunk.data(), chunk.size()));
    EXPECT_TRUE(IsBlankChunk(chunk.data(), 0));
    for (size_t at : {size_t{0}, size_t{2048}, size_t{4095}}) {
        Bytes c = chunk;
        c[at] = 0xFE;
        EXPECT_FALSE(IsBlankChunk(c.data(), c.size())) << at;
        // Only the bytes of the run count: a short last chunk ends before at.
        if (at > 0) {
            EXPECT_TRUE(IsBlankChunk(c.data(), at)) << at;
        }
    }
}

TEST(ClassifyChunk, DiffersBeforeBlankBeforeData) {
    const Bytes blank(16, 0xFF);
    Bytes data = blank;
    data[3] = 0x00;
    EXPECT_EQ(ClassifyChunk(blank.data(), blank.data(), 16), ChunkState::Blank);
    EXPECT_EQ(ClassifyChunk(data.data(), data.data(), 16), ChunkState::Data);
    EXPECT_EQ(ClassifyChunk(blank.data(), data.data(), 16), ChunkState::Differs);  // a blank chip, a file with data
    EXPECT_EQ(ClassifyChunk(data.data(), blank.data(), 16), ChunkState::Differs);
    EXPECT_EQ(ClassifyChunk(data.data(), blank.data(), 3), ChunkState::Blank);  // only the chunk's bytes count
    EXPECT_EQ(ClassifyChunk(data.data(), nullptr, 16), ChunkState::Data);       // nothing to compare with
}

TEST(BlankChunksOf, OnePerPageOfTheRunTheLastOneShort) {
    PageCollection pages;
    for (int i = 0; i < 3; ++i) pages.AppendPage();
    pages.At(0)[17] = 0x00;
    pages.At(2)[100] = 0x12;  // past the run's end: the last chunk holds 100 bytes
    EXPECT_EQ(BlankChunksOf(pages, 2 * 4096 + 100), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(BlankChunksOf(pages, 2 * 4096 + 101), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(BlankChunksOf(pages, 0), std::vector<bool>{});
    // Never past the pages there are.
    EXPECT_EQ(BlankChunksOf(pages, 10 * 4096).size(), 3u);
}

TEST(PlanProgramPackets, OnePacketPerRunOfDataChunks) {
    const bool B = true, D = false;
    struct Case {
        const char* name;
        std::vector<bool> blank;
        int32_t cap;
        std::vector<PacketSpan> packets;
    };
    const Case cases[] = {
        {"nothing", {}, 8, {}},
        {"all blank", {B, B, B}, 8, {}},
        {"all data, one packet", {D, D, D, D}, 8, {{0, 4}}},
        {"all data, chunk by chunk", {D, D, D}, 1, {{0, 1}, {1, 1}, {2, 1}}},
        {"runs between blanks", {B, D, D, B, B, D, B, D, D, D}, 8, {{1, 2}, {5, 1}, {7, 3}}},
        {"a run cut at the cap", {D, D, D, D, D, B, D}, 2, {{0, 2}, {2, 2}, {4, 1}, {6, 1}}},
        {"a cap below 1 is 1", {D, D}, 0, {{0, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packets = PlanProgramPackets(c.blank, c.cap);
        ASSERT_EQ(packets.size(), c.packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].FirstChunk, c.packets[i].FirstChunk) << i;
            EXPECT_EQ(packets[i].ChunkCount, c.packets[i].ChunkCount) << i;
        }
    }
}

class BlankChunkProgramTest : public OpsTest {
protected:
    // A flash part of an ordinary device code besides the test catalogue's
    // special ones.
    SimLinkOptions Options() override {
        SimLinkOptions o = OpsTest::Options();
        o.Catalogue += "2 21 128 0 2 0 8 1 1 1 0 0 0 1 1 1 0 0 0 0 0 0 0 0 0 28F010\r\n";
        return o;
    }

    // The programming loop of ProgramFromBuffer, one packet per chunk, with
    // the blank chunks of the buffer left out when `skip` is set. Returns the
    // chunks that went out.
    std::vector<int32_t> Program(bool skip) {
        UnitContext& s = TestUnit;
        ChooseBlockSize(TestUnit);
        s.ChunkSize = ChunkUnitsForChip(TestUnit);
        const int bytesPerUnit = BytesPerUnitForChip(TestUnit);
        std::vector<bool> blank = BlankChunksOf(*s.BufferPages, s.BufferLength);
        if (!skip) blank.assign(blank.size(), false);
        const int32_t lastUnit = s.RangeStart + s.BufferLength / bytesPerUnit - 1;
        s.OpStatus = osDone;
        s.DoneCount = 0;
        s.TotalCount = lastUnit - s.RangeStart + 1;
        s.ProgressShown = 0;
        std::vector<int32_t> sent;
        for (const PacketSpan& span : PlanProgramPackets(blank, 1)) {
            s.StartAddress = s.RangeStart + span.FirstChunk * s.ChunkSize;
            s.EndAddress = std::min(s.StartAddress + s.ChunkSize - 1, lastUnit);
            s.ChunkBytes = static_cast<int16_t>((s.EndAddress - s.StartAddress + 1) * bytesPerUnit);
            ProgramChunk(TestUnit, static_cast<uint16_t>(span.FirstChunk + 1));
            if (s.OpStatus != osDone) break;
            sent.push_back(span.FirstChunk);
        }
        return sent;
    }

    // An image of `chunks` chunks of 4096 bytes, every second one all 0xFF;
    // the data chunks hold some 0xFF bytes of their own.
    static Bytes HalfBlankImage(int chunks) {
        Bytes image = Pattern(static_cast<size_t>(chunks) * 4096, 77);
        for (size_t i = 0; i < image.size(); i += 7) image[i] = 0xFF;
        for (int c = 1; c < chunks; c += 2) std::fill_n(image.begin() + c * 4096, 4096, 0xFF);
        return image;
    }
};

TEST_F(BlankChunkProgramTest, AnErasedEpromTakesTheImageWithoutItsBlankChunks) {
    struct Case {
        const char* name;
        uint8_t device;
        int32_t units;
        int width;
    } cases[] = {{"27C256", 5, 0x8000, 8}, {"27C1024", 19, 0x10000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip(famEprom, c.device, c.units, c.width);
        ASSERT_TRUE(SkipsBlankChunks(TestUnit.FamilyCode, TestUnit.DeviceCode));
        const Bytes image = HalfBlankImage(8);
        sim().SetMemory(famEprom, c.device, Bytes(image.size(), 0xFF));
        FillBuffer(image);
        ASSERT_TRUE(link->Settle());
        sim().ClearWire();

        EXPECT_EQ(Program(true), (std::vector<int32_t>{0, 2, 4, 6}));

        EXPECT_EQ(ChipBytes(0, image.size()), image);
        ASSERT_TRUE(link->Settle());
        const auto exchanges = HostExchanges();
        ASSERT_EQ(exchanges.size(), 4u);
        const int32_t chunkUnits = 4096 / (c.width > 8 ? 2 : 1);
        for (size_t i = 0; i < exchanges.size(); ++i) {
            EXPECT_EQ(exchanges[i].Op(), opProgram);
            EXPECT_EQ(exchanges[i].Start, static_cast<int32_t>(2 * i) * chunkUnits) << i;
            EXPECT_EQ(exchanges[i].End, static_cast<int32_t>(2 * i + 1) * chunkUnits - 1) << i;
        }
    }
}

// The programming from the buffer itself, asked to skip: the EPROM's blank
// chunks get no packet, the flash part gets every chunk all the same.
TEST_F(BlankChunkProgramTest, ProgrammingFromTheBufferSkipsOnlyWhereItIsSound) {
    struct Case {
        const char* name;
        uint8_t family, device;
        int32_t units;
        size_t packets;
    } cases[] = {{"27C256", famEprom, 5, 0x8000, 4}, {"28F512", 2, 15, 0x10000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip(c.family, c.device, c.units);
        const Bytes image = HalfBlankImage(8);
        sim().SetMemory(c.family, c.device, Bytes(image.size(), 0xFF));
        FillBuffer(image);
        TestUnit.AutoVerify = 2;
        ASSERT_TRUE(link->Settle());
        sim().ClearWire();

        ProgramFromBuffer(TestUnit, 0, true);

        EXPECT_EQ(TestUnit.OpStatus, osDone);
        EXPECT_EQ(TestUnit.DoneCount, static_cast<int32_t>(image.size()));
        ASSERT_TRUE(link->Settle());
        size_t programs = 0;
        for (const auto& e : HostExchanges()) programs += e.Op() == opProgram;
        EXPECT_EQ(programs, c.packets);
        EXPECT_EQ(ChipBytes(0, image.size()), image);
    }
}

// Skipping is sound exactly where programming 0xFF leaves the chip as it
// was: on a chip that holds something, a blank chunk programmed changes an
// EPROM not at all and every other family's memory to 0xFF.
TEST_F(BlankChunkProgramTest, OnlyOnEpromsDoesAProgrammedBlankChunkLeaveTheChipAsItWas) {
    struct Case {
        const char* name;
        uint8_t family, device;
        int32_t units;
    } cases[] = {
        {"27C256", 0, 5, 0x8000},   {"AT89C52", 1, 11, 0x2000}, {"29C020", 2, 17, 0x40000},
        {"28F512", 2, 15, 0x10000}, {"28F010", 2, 21, 0x20000}, {"6264", 3, 8, 0x2000},
        {"24C256", 4, 5, 0x8000},   {"PIC16F84", 5, 3, 0x400},  {"AT90S8515", 6, 4, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip(c.family, c.device, c.units);
        // The chip holds data already; the buffer is all 0xFF.
        const Bytes before = Pattern(static_cast<size_t>(std::min(c.units, 4096)), c.device);
        sim().SetMemory(c.family, c.device, before);
        TestUnit.RangeEnd = static_cast<int32_t>(before.size()) - 1;
        FillBuffer(Bytes(before.size(), 0xFF));
        AllowComplaints();

        Program(false);

        const bool unchanged = ChipBytes(0, before.size()) == before;
        EXPECT_EQ(unchanged, SkipsBlankChunks(c.family, c.device));
        ASSERT_TRUE(link->Settle());
    }
}

// The verify after a skipped programming reads the whole range: an EPROM
// that was not blank where the image is still differs from it there.
TEST_F(BlankChunkProgramTest, AChipNotBlankUnderASkippedChunkStillDiffers) {
    Chip(famEprom, 5, 0x8000);
    const Bytes image = HalfBlankImage(2);
    Bytes chip(image.size(), 0xFF);
    chip[4096 + 300] = 0x5A;  // inside the skipped chunk
    sim().SetMemory(famEprom, 5, chip);
    FillBuffer(image);

    EXPECT_EQ(Program(true), (std::vector<int32_t>{0}));

    TestUnit.AutoVerify = 1;
    std::vector<std::string> boxes;
    backend.PushAction([&] { boxes.push_back(BoxText()); });
    backend.PushKey(kbEnter);
    CompareChipWithBuffer(TestUnit);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("0112C"), std::string::npos) << boxes[0];
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::VerifyDiffers});
}

}  // namespace
