// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the chip into the buffer and into a file, against the emulator.
#include <gtest/gtest.h>

#include "buffer/binary_file.h"

#include <fstream>
#include <iterator>

#include "buffer/page_buffer.h"
#include "link/serial_line.h"
#include "ops/operation.h"
#include "ops/read_chip.h"
#include "ops/repeat.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/event.h"

namespace {

// Runs the chip-reading operations against the emulated programmer and checks the buffer or file
// they leave, the outcomes they tell and the packets they send. A test picks the chip with Chip(),
// narrows the range in TestUnit, queues keys or faults, and then calls the operation, which
// returns when the read is over. TestUnit is shared by test and operation, so its settings must be
// in place before the call. What happens in mid-read is seen through backend.onKeyPoll, which runs
// in the key test after each chunk. link->Settle() comes before the wire is examined.
class ReadTest : public OpsTest {
protected:
    // The chip's memory with a seeded pattern, returned for comparison.
    Bytes SeedChip(size_t bytes, uint32_t seed = 7) {
        Bytes data = Pattern(bytes, seed);
        // EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
        // function that returns Bytes.
        EXPECT_TRUE(sim().SetMemory(TestUnit.FamilyCode, TestUnit.DeviceCode, data));
        return data;
    }
    static Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator. A file that cannot be opened gives
        // zero bytes, so a missing file shows up as a failed comparison in the caller.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(ReadTest, ChunksFillPagesAndAShortLastChunkEndsInFF) {
    struct Case {
        int32_t units;
        std::vector<int32_t> chunkEnds;
        uint16_t lastChunkLen;
    };
    // Range ends are inclusive. 5000 units split into 4096 and 904, so the second chunk runs from
    // 4096 to 4999, which is 0x1387.
    for (const Case& c : {Case{4096, {0x0FFF}, 4096}, Case{5000, {0x0FFF, 0x1387}, 904}}) {
        SCOPED_TRACE(c.units);
        Chip(0, 3, 0x2000);  // 2764
        TestUnit.RangeEnd = c.units - 1;
        // The unit count is the seed, so the two cases hold different data and bytes left from the
        // first cannot pass for the second's.
        const Bytes chip = SeedChip(0x2000, static_cast<uint32_t>(c.units));
        sim().ClearWire();
        TestUnit.MessageText.clear();
        int cells = 0;
        // The progress window is gone once the read returns, so the bar has to be measured during
        // it. Each key test overwrites the count, and the one after the last chunk stays.
        backend.onKeyPoll = [&] { cells = BarCells(); };

        ReadChipToBuffer(TestUnit, 0);

        EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
        EXPECT_EQ(TestUnit.BufferLength, c.units);
        EXPECT_EQ(TestUnit.LastChunkLen, c.lastChunkLen);
        const Bytes expect(chip.begin(), chip.begin() + c.units);
        EXPECT_EQ(BufferBytes(), expect);
        EXPECT_EQ(TestUnit.RunningSum, Sum16(expect));
        EXPECT_EQ(TestUnit.SumFlag, 0);
        EXPECT_EQ(cells, 32);  // after the last chunk
        const uint8_t* last = TestUnit.BufferPages->At(TestUnit.BufferPages->Count() - 1);
        // The 4096-unit case has no tail and skips this loop; the 5000-unit case checks bytes 904
        // to 4095. ASSERT stops at the first wrong byte instead of reporting thousands.
        for (int i = c.lastChunkLen; i < kPageSize; ++i) ASSERT_EQ(last[i], 0xFF) << i;
        ASSERT_TRUE(link->Settle());
        const auto exchanges = HostExchanges();
        ASSERT_EQ(exchanges.size(), c.chunkEnds.size());
        for (size_t k = 0; k < exchanges.size(); ++k) {
            EXPECT_EQ(exchanges[k].Op(), opRead);
            EXPECT_EQ(exchanges[k].Start, static_cast<int32_t>(k) * 4096);
            EXPECT_EQ(exchanges[k].End, c.chunkEnds[k]);
        }
        EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
    }
}

// Ranges and packet addresses count 16-bit units, while buffer lengths count bytes. A 4096-byte
// page therefore takes 2048 units, and 3000 units split into 2048 and 952. The second chunk leaves
// 952 * 2 = 1904 bytes in its page, and the buffer holds 6000 in all.
TEST_F(ReadTest, WordWideChipOfThreeThousandUnits) {
    Chip(0, 19, 0x10000, 16);  // 27C1024
    TestUnit.RangeEnd = 2999;
    // SeedChip() takes bytes, so the size is twice the chip's 0x10000 units.
    const Bytes chip = SeedChip(0x20000);
    sim().ClearWire();

    ReadChipToBuffer(TestUnit, 0);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    EXPECT_EQ(TestUnit.ChunkSize, 2048);
    EXPECT_EQ(TestUnit.LastChunkLen, 1904);
    EXPECT_EQ(TestUnit.BufferLength, 6000);
    EXPECT_EQ(BufferBytes(), Bytes(chip.begin(), chip.begin() + 6000));
    const uint8_t* second = TestUnit.BufferPages->At(1);
    for (int i = 1904; i < kPageSize; ++i) ASSERT_EQ(second[i], 0xFF) << i;
    ASSERT_TRUE(link->Settle());
    const auto exchanges = HostExchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].Start, 0);
    EXPECT_EQ(exchanges[0].End, 2047);
    EXPECT_EQ(exchanges[1].Start, 2048);
    EXPECT_EQ(exchanges[1].End, 2999);
}

TEST_F(ReadTest, BarGrowsOnTheWindowTrackChunkByChunk) {
    Chip(2, 16, 0x20000);  // 29C010
    TestUnit.RangeEnd = 40960 - 1;
    std::vector<int> cells;
    std::vector<std::string> tracks;
    // The key test follows each chunk: the bar as it stands then.
    backend.onKeyPoll = [&] {
        cells.push_back(BarCells());
        tracks.push_back(backend.Text(kBarColumn - 1, kBarRow - 1, kBarCells));
    };

    ReadChipToBuffer(TestUnit, 0);

    // Ten chunks share 32 cells. The counts fit the whole part of 32 * k / 10 plus one, held at
    // 32: chunk 1 gives 3 + 1, chunk 5 gives 16 + 1, and chunk 10 stays at 32.
    EXPECT_EQ(cells, (std::vector<int>{4, 7, 10, 13, 17, 20, 23, 26, 29, 32}));
    ASSERT_FALSE(tracks.empty());
    // The first chunk's bar on the window's track of "▒", in the window
    // " Выполняется операция \"Чтение\"".
    EXPECT_EQ(tracks[0], "████▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒");
    EXPECT_EQ(TestUnit.ProgressCells, 32);
    EXPECT_EQ(TestUnit.ProgressShown, 32);
}

TEST_F(ReadTest, WindowNamesTheReadWhileItRuns) {
    Chip(0, 3, 0x2000);
    std::string window;
    backend.onKeyPoll = [&] {
        // Testing window.empty() keeps the first row found, so later key tests do not search
        // again.
        for (int y = 0; y < 25 && window.empty(); ++y)
            if (backend.RowText(y).find("Выполняется операция") != std::string::npos) window = backend.RowText(y);
    };
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_NE(window.find(" Выполняется операция \"Чтение\""), std::string::npos) << window;
    // Disposed of at the end.
    for (int y = 0; y < 25; ++y) EXPECT_EQ(backend.RowText(y).find("Выполняется"), std::string::npos);
}

TEST_F(ReadTest, KeyDuringReadEmptiesTheBufferAndStaysQueued) {
    Chip(0, 5, 0x8000);
    // Old content and an old sum are put in first, so that the zeros below prove the read cleared
    // them.
    FillBuffer(Pattern(100, 1));
    TestUnit.RunningSum = 0x1234;
    backend.onKeyPoll = [&] {
        // The chip has eight chunks of 4096. A key arriving in the second key test ends the read
        // there, with two exchanges on the wire.
        if (backend.KeyPollCount() == 2) backend.PushKey(kbF2);
    };

    ReadChipToBuffer(TestUnit, 0);

    EXPECT_EQ(TestUnit.OpStatus, osAborted);
    EXPECT_EQ(TestUnit.BufferLength, 0);
    EXPECT_EQ(TestUnit.BufferPages->Count(), 0);
    EXPECT_EQ(TestUnit.RunningSum, 0);
    // An abort by key tells no outcome; the caller learns of it from OpStatus.
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
    EXPECT_EQ(backend.KeyPollCount(), 2);  // stopped after the second chunk
    // The key is still there, for the application.
    ASSERT_FALSE(backend.Empty());
    TEvent e;
    ASSERT_TRUE(backend.GetEvent(e, 0));
    EXPECT_EQ(e.what, evKeyDown);
    EXPECT_EQ(e.keyCode, kbF2);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(HostExchanges().size(), 2u);
}

TEST_F(ReadTest, LinkFailureReportsAndResetsOnlyWhenNotQuiet) {
    // Quiet or not, a failed read sets the status and empties the buffer. A non-zero quiet holds
    // back the outcome and the link reset.
    for (int16_t quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        Chip(0, 5, 0x8000);
        // The missing block is noticed by a wait running out, so short waits keep the test quick.
        ShortWaits();
        ArmResetProbe();
        FillBuffer(Pattern(100, 1));
        TestUnit.MessageText.clear();
        // The second chunk's data block never comes.
        InjectOnPacket(": read ", 2, SimFault::NoBlock);

        ReadChipToBuffer(TestUnit, quiet);

        EXPECT_EQ(TestUnit.OpStatus, osExchangeFailed);
        EXPECT_EQ(TestUnit.BufferLength, 0);
        EXPECT_EQ(TestUnit.BufferPages->Count(), 0);
        EXPECT_EQ(TestUnit.RunningSum, 0);
        EXPECT_EQ(TakeOutcomes(), quiet ? Outcomes{} : Outcomes{Outcome::ExchangeFailed});
        EXPECT_EQ(LinkWasReset(), quiet == 0);
        ::unlink(link->WorkFile("probe-tty").c_str());
        // The port list must name the emulator's line again before ResetLink(), so that the next
        // pass talks to the emulator and not to the probe.
        link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n");
        ResetLink(TestUnit);
    }
}

TEST_F(ReadTest, NotSupportedSendsNothing) {
    Chip(0, 5, 0x8000);
    TestUnit.OpSupportedRead = 0;
    FillBuffer(Pattern(10, 1));

    ReadChipToBuffer(TestUnit, 0);

    ASSERT_EQ(recorder->told.size(), 1u);
    EXPECT_EQ(recorder->told[0].What, Outcome::NotSupported);
    EXPECT_EQ(recorder->told[0].Op, Operation::ReadChip);
    // The refusal comes before the buffer is touched, so the ten old bytes survive, unlike after
    // an abort or a link failure.
    EXPECT_EQ(TestUnit.BufferLength, 10);
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
}

TEST_F(ReadTest, PageLimitKeepsThePagesRead) {
    Chip(0, 5, 0x8000);
    const Bytes chip = SeedChip(0x8000);
    SetPageLimit(TestUnit, 2);

    ReadChipToBuffer(TestUnit, 0);

    // The third chunk finds no page. The two full pages stay, with length and sum covering just
    // those 8192 bytes.
    EXPECT_EQ(TestUnit.OpStatus, osNoMemory);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ReadNoMemory});
    EXPECT_EQ(TestUnit.BufferPages->Count(), 2);
    EXPECT_EQ(TestUnit.BufferLength, 8192);
    EXPECT_EQ(BufferBytes(), Bytes(chip.begin(), chip.begin() + 8192));
    EXPECT_EQ(TestUnit.RunningSum, Sum16(BufferBytes()));
}

TEST_F(ReadTest, SerialEepromPausesBeforeEveryChunk) {
    Chip(4, 5, 0x8000, 8, 3);  // 24C256
    TestUnit.RangeEnd = 3 * 4096 - 1;
    std::vector<int32_t> startAtPause;
    std::vector<std::string> packetAtPause;
    SetOperationPauseHookForTest([&](int ms) {
        EXPECT_EQ(ms, 500);
        // StartAddress has already moved on to the coming chunk at the pause, while PacketText has
        // not. The order is address, pause, command.
        startAtPause.push_back(TestUnit.StartAddress);
        packetAtPause.push_back(TestUnit.PacketText);
    });

    ReadChipToBuffer(TestUnit, 0);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    EXPECT_EQ(startAtPause, (std::vector<int32_t>{0, 4096, 8192}));
    // Each pause comes before its chunk's command: the packet shown is
    // still the previous chunk's.
    ASSERT_EQ(packetAtPause.size(), 3u);
    EXPECT_EQ(packetAtPause[0], "");
    EXPECT_NE(packetAtPause[1], "");
    EXPECT_NE(packetAtPause[1], packetAtPause[2]);
    EXPECT_NE(packetAtPause[2], TestUnit.PacketText);
}

TEST_F(ReadTest, RepeatReadGoesOnUntilAKeyWaits) {
    Chip(0, 3, 0x2000);
    const Bytes chip = SeedChip(0x2000);
    // Two chunks a pass, one key test before each pass and one after each
    // chunk: the eighth test follows the first chunk of the third pass.
    backend.onKeyPoll = [&] {
        if (backend.KeyPollCount() == 8) backend.PushKey(kbF2);
    };
    TestUnit.MessageText.clear();

    RepeatRead(TestUnit);

    ASSERT_TRUE(link->Settle());
    // Two full passes of two chunks and one chunk of the third: 2 + 2 + 1.
    EXPECT_EQ(HostExchanges().size(), 5u);
    EXPECT_EQ(TakeOutcomes(), Outcomes{});
    EXPECT_EQ(TestUnit.BufferLength, 0);  // the pass the key ended is dropped
    EXPECT_FALSE(backend.Empty());
}

TEST_F(ReadTest, RepeatReadWithAKeyWaitingReadsNothing) {
    Chip(0, 3, 0x2000);
    backend.PushKey(kbF2);
    // The key test before the first pass already finds the key, so no command goes out.
    RepeatRead(TestUnit);
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
    EXPECT_FALSE(backend.Empty());
}

TEST_F(ReadTest, ReadToFileWritesTheRangeAndLeavesTheBuffer) {
    Chip(0, 5, 0x8000);
    TestUnit.RangeStart = 0x100;
    TestUnit.RangeEnd = 0x22FF;  // 8704 units: chunks 4096, 4096, 512
    const Bytes chip = SeedChip(0x8000);
    FillBuffer(Pattern(10, 3));
    // The name is queued beforehand because the name box takes its input while the command below
    // is running.
    backend.PushText("dump.bin");
    backend.PushKey(kbEnter);

    ReadChipToFileCommand(TestUnit);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipSaved});
    // RangeEnd is inclusive and the iterator's end is not, hence 0x2300 for 0x22FF.
    const Bytes expect(chip.begin() + 0x100, chip.begin() + 0x2300);
    EXPECT_EQ(ReadFile(link->WorkFile("dump.bin")), expect);
    // Reading to a file replaces the running sum although it leaves the buffer alone, so
    // afterwards the sum belongs to the file's data.
    EXPECT_EQ(TestUnit.RunningSum, Sum16(expect));
    EXPECT_EQ(TestUnit.BufferLength, 10);
    EXPECT_EQ(BufferBytes(), Pattern(10, 3));
    // The buffer's last-page length is the buffer's own: saving it afterwards
    // still writes exactly its ten bytes.
    EXPECT_EQ(TestUnit.LastChunkLen, 10);
    SaveBinaryFileAs(TestUnit, "buf.bin");
    EXPECT_EQ(ReadFile(link->WorkFile("buf.bin")), Pattern(10, 3));
}

TEST_F(ReadTest, ReadToFileFailingOnTheThirdChunkKeepsTwoChunks) {
    Chip(0, 5, 0x8000);
    ShortWaits();
    const Bytes chip = SeedChip(0x8000);
    ArmResetProbe();
    InjectOnPacket(": read ", 3, SimFault::NoBlock);
    backend.PushText("part.bin");
    backend.PushKey(kbEnter);

    ReadChipToFileCommand(TestUnit);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    EXPECT_TRUE(LinkWasReset());
    // Chunks received before the failure stay in the file, 2 * 4096 bytes, whereas a failed read
    // into the buffer drops them.
    EXPECT_EQ(ReadFile(link->WorkFile("part.bin")), Bytes(chip.begin(), chip.begin() + 8192));
}

TEST_F(ReadTest, ReadToFileTakesFifteenCharactersAsTyped) {
    Chip(0, 3, 0x2000);
    backend.PushText("abcdefghijklmnopq");  // 17 typed, 15 taken
    backend.PushKey(kbEnter);
    ReadChipToFileCommand(TestUnit);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipSaved});
    // The size settles two things at once: a file exists under the shortened name, and it holds
    // the whole chip.
    EXPECT_EQ(ReadFile(link->WorkFile("abcdefghijklmno")).size(), 0x2000u);
}

TEST_F(ReadTest, ReadToFileRefusalsAndCancel) {
    struct Case {
        const char* what;
        int dataWidth;
        std::vector<uint16_t> keys;  // typed into the name box
        const char* text;            // typed first
        std::vector<Outcome> outcomes;
    };
    const Case cases[] = {
        {"word-wide chip", 16, {}, "", {Outcome::NotSupportedWide}},
        {"cancel", 8, {kbEsc}, "x.bin", {}},
        {"empty name", 8, {kbEnter}, "", {}},
        {"cannot create", 8, {kbEnter}, "no/such.bin", {Outcome::FileWriteFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chip(0, 3, 0x2000, c.dataWidth);
        TestUnit.MessageText.clear();
        sim().ClearWire();
        backend.PushText(c.text);
        for (uint16_t k : c.keys) backend.PushKey(k);

        ReadChipToFileCommand(TestUnit);

        // Input left over would mean a name box that did not open or closed early. The word-wide
        // case queues nothing, since its refusal comes before the box.
        EXPECT_TRUE(backend.Empty());
        EXPECT_EQ(TakeOutcomes(), c.outcomes);
        ASSERT_TRUE(link->Settle());
        // Even the name that cannot be created sends nothing: the file is opened before the first
        // read command.
        EXPECT_TRUE(link->HostSent().empty());
    }
}
