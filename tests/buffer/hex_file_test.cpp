// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "buffer/binary_file.h"
#include "buffer/buffer_state.h"
#include "buffer/hex_file.h"
#include "buffer_fixture.h"
#include "core/operator.h"
#include "failing_stream.h"
#include "hex_cases.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "text/hex_digits.h"

namespace {

// Drives the Intel HEX loader and writer through the shared TestUnit and checks the state they
// leave there. Load tests build record text, pass it to LoadHexStream and compare pages,
// BufferLength, LastChunkLen, RunningSum and the message. A load that succeeds replaces the
// buffer; one refused for its format or for the page limit empties it but keeps the old
// InputFileName. Writer tests format pages into lines or pieces and check addresses, checksums and
// address records; the later tests join both directions through real files. TestUnit carries over
// between the loads of one test, so several loops plant old values first to see what a load
// changes.
class HexFileTest : public BufferTest {
protected:
    // The name given here is the one ExpectLoaded looks for in InputFileName, so the two must
    // change together.
    void Load(const std::string& text) {
        std::istringstream in(text);
        LoadHexStream(TestUnit, in, "test.hex");
    }

    // A loaded buffer is measured in whole pages: one data byte gives a BufferLength of 4096, and
    // LastChunkLen tells how far the last page is really used. The length check holds for zero
    // pages too, so files without data can use it.
    void ExpectLoaded() {
        EXPECT_EQ(TestUnit.OpStatus, 0);
        EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
        EXPECT_EQ(TestUnit.InputFileName, "test.hex");
        EXPECT_EQ(TestUnit.BufferLength, Pages().Count() * kPageSize);
    }

    // Buffer bytes at [offset, offset + n).
    Bytes At(std::size_t offset, std::size_t n) {
        const Bytes all = PageBytes();
        // A range past the last page gives an empty result, so a comparison with expected bytes
        // fails instead of reading beyond the vector.
        if (offset + n > all.size()) return {};
        return Bytes(all.begin() + static_cast<long>(offset), all.begin() + static_cast<long>(offset + n));
    }
};

// A data record with a correct checksum.
std::string DataRecord(unsigned address, const Bytes& data) { return HexData(address, data); }

// The sum of all bytes of a record line, checksum included; 0 for a good one.
unsigned RecordSum(const std::string& line) {
    unsigned sum = 0;
    // Starts at 1 to skip the colon and stops before a half pair. For ":0100000041BE" the pairs
    // add up to 01 + 41 + BE = 0x100, which is 0 modulo 256.
    for (std::size_t i = 1; i + 1 < line.size(); i += 2)
        sum += static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
    return sum % 256;
}

// A CR LF at the very end gives no empty last line, so line counts equal record counts. Text after
// the last CR LF is kept as a line, and a lone CR or LF stays inside its line, where the character
// check of the checksum test finds it.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST_F(HexFileTest, OneByteRecord) {
    Load(":0100000041BE\r\n:00000001FF\r\n");
    ExpectLoaded();
    ASSERT_EQ(Pages().Count(), 1);
    EXPECT_EQ(Pages().At(0)[0], 0x41);
    // The page starts out as 0xFF, so whatever no record covers must still read as 0xFF.
    EXPECT_EQ(std::count(Pages().At(0) + 1, Pages().At(0) + kPageSize, 0xFF), kPageSize - 1);
    EXPECT_EQ(TestUnit.LastChunkLen, 1);
    EXPECT_EQ(TestUnit.BufferLength, 4096);
    // The 4095 fill bytes after the data are not summed, because the sum stops at LastChunkLen in
    // the last page.
    EXPECT_EQ(TestUnit.RunningSum, 0x41);
    EXPECT_EQ(TestUnit.NewPage, Pages().At(0));
}

TEST_F(HexFileTest, GapsArePaddedAndOrderDoesNotMatter) {
    const Bytes a = RandomBytes(16, 1), b = RandomBytes(5, 2), c = RandomBytes(16, 3);
    // The record at 2000 comes first, the one at 0010 last.
    Load(DataRecord(0x2000, b) + DataRecord(0x0000, a) + DataRecord(0x0010, c));
    ExpectLoaded();
    ASSERT_EQ(Pages().Count(), 3);
    EXPECT_EQ(At(0, 16), a);
    EXPECT_EQ(At(16, 16), c);
    // No record touches the second page, yet it must exist, because a buffer offset is the
    // distance from the base address.
    EXPECT_EQ(At(0x1000, kPageSize), Bytes(kPageSize, 0xFF));
    EXPECT_EQ(At(0x2000, 5), b);
    // Comes from the highest address loaded, 0x2004, and not from the record read last, which ends
    // at 0x001F.
    EXPECT_EQ(TestUnit.LastChunkLen, 5);
    // The first two pages count whole: 32 bytes from records and 8192 - 32 = 8160 fill bytes of
    // 0xFF. The third page counts for its 5 data bytes alone.
    EXPECT_EQ(TestUnit.RunningSum,
              static_cast<uint16_t>(Sum16(a, 16) + Sum16(c, 16) + Sum16(b, 5) + 0xFF * (2 * kPageSize - 32)));
}

// Checks which address becomes offset 0. If an address record precedes all data, its base is
// subtracted: with segments 0x1000 and 0x2000 the second block lies at 0x20000 - 0x10000 =
// 0x10000. If data comes first, the base stays 0. The base is that of the address record and not
// of the first data byte, so data at record address 0x10 keeps offset 0x10.
TEST_F(HexFileTest, AddressRecordsPlaceTheData) {
    struct SegmentCase {
        const char* name;
        std::string text;
        std::vector<std::pair<std::size_t, Bytes>> expected;  // offset, bytes
        int pages;
    };
    const Bytes d1 = RandomBytes(16, 4), d2 = RandomBytes(16, 5);
    // A block at offset 0x10000 begins page 16, hence 17 pages. In the last case 16 bytes at
    // 0xFFF0 end exactly at 0x10000 and need 16.
    const SegmentCase cases[] = {
        {"segment first, relative to it", ":020000021000EC\r\n" + DataRecord(0, d1), {{0, d1}}, 1},
        {"segments 0 and 1000",
         ":020000020000FC\r\n" + DataRecord(0, d1) + ":020000021000EC\r\n" + DataRecord(0, d2),
         {{0, d1}, {0x10000, d2}},
         17},
        {"segments 1000 and 2000 relative to the first",
         ":020000021000EC\r\n" + DataRecord(0x10, d1) + ":020000022000DC\r\n" + DataRecord(0, d2),
         {{0x10, d1}, {0x10000, d2}},
         17},
        {"data before the first segment keeps base 0 (objcopy)",
         DataRecord(0, d1) + ":020000021000EC\r\n" + DataRecord(0, d2),
         {{0, d1}, {0x10000, d2}},
         17},
        {"linear address first, relative to it", ":020000040800F2\r\n" + DataRecord(0x100, d1), {{0x100, d1}}, 1},
        {"linear addresses 0 and 1 (srec_cat)",
         ":020000040000FA\r\n" + DataRecord(0, d1) + ":020000040001F9\r\n" + DataRecord(0, d2),
         {{0, d1}, {0x10000, d2}},
         17},
        {"data before the first linear address keeps base 0",
         DataRecord(0, d1) + ":020000040001F9\r\n" + DataRecord(0x20, d2),
         {{0, d1}, {0x10020, d2}},
         17},
        {"linear and segment records mixed",
         ":020000040000FA\r\n" + DataRecord(0, d1) + ":020000021000EC\r\n" + DataRecord(0x10, d2),
         {{0, d1}, {0x10010, d2}},
         17},
        {"record addresses alone", DataRecord(0xFFF0, d1), {{0xFFF0, d1}}, 16},
    };
    // The cases share one buffer without clearing it, so a one-page case after a 17-page case also
    // shows that a load drops the former pages.
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text);
        ExpectLoaded();
        EXPECT_EQ(Pages().Count(), c.pages);
        for (const auto& [offset, bytes] : c.expected) EXPECT_EQ(At(offset, bytes.size()), bytes) << "at " << offset;
    }
}

TEST_F(HexFileTest, DamagedAndOddFiles) {
    for (const HexCase& c : DamagedAndOddHexFiles()) {
        SCOPED_TRACE(c.name);
        // Old contents, name and chunk length are planted so that each outcome shows what it
        // clears and what it leaves.
        FillBuffer(RandomBytes(100, 6));
        TestUnit.InputFileName = "old.hex";
        TestUnit.LastChunkLen = 77;
        Load(c.text);
        // A line number of 0 marks a file that must load; another value is the line the message
        // has to name.
        if (c.line != 0) {
            EXPECT_EQ(TestUnit.OpStatus, 10);
            EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText),
                      "Некорректный формат файла, строка " + std::to_string(c.line) + ": " + c.reason);
            // A format error costs the former buffer as well, not just the part read so far.
            EXPECT_EQ(Pages().Count(), 0);
            EXPECT_EQ(TestUnit.BufferLength, 0);
            EXPECT_EQ(TestUnit.RunningSum, 0);
            // The name and LastChunkLen are set on success alone, so the planted values must
            // survive.
            EXPECT_EQ(TestUnit.InputFileName, "old.hex");
            EXPECT_EQ(TestUnit.LastChunkLen, 77);
            continue;
        }
        ExpectLoaded();
        ASSERT_EQ(Pages().Count(), c.pages);
        // Starts as pure fill; the listed bytes are laid over it, and comparing all pages also
        // catches data written to a wrong place.
        Bytes expected(static_cast<std::size_t>(c.pages) * kPageSize, 0xFF);
        for (const auto& [offset, bytes] : c.bytes)
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(offset));
        EXPECT_EQ(PageBytes(), expected);
        // Counts all pages but the last in full and the last up to LastChunkLen: two pages with 5
        // bytes used in the second give 8192 - 4096 + 5 = 4101 bytes.
        EXPECT_EQ(TestUnit.RunningSum, Sum16(expected, expected.size() - kPageSize + TestUnit.LastChunkLen));
    }
}

TEST_F(HexFileTest, WhatTheLoaderPassesOver) {
    const std::string text =
        ":0100000041BE \t\r\n"     // blanks after a record
        ":00000001FF\r\n"          // the end record: reading goes on
        "\r\n"                     // an empty line
        ":0400000300001234B3\r\n"  // a start record
        ":0100010042BC" +
        std::string(2000, ' ') +  // a line longer than any record, of blanks
        "\r\n:00000101FE\r\n";    // an end record with an address
    Load(text);
    ExpectLoaded();
    // 0x42 stands after the end record, so finding it proves that reading went on. The four data
    // bytes of the start record must not reach the buffer, and the third byte is still fill.
    EXPECT_EQ(At(0, 3), (Bytes{0x41, 0x42, 0xFF}));
    EXPECT_EQ(TestUnit.LastChunkLen, 2);

    // More than blanks past what a line keeps is refused like any other surplus.
    Load(":0100000041BE" + std::string(2000, ' ') + "x\r\n");
    // The record itself is valid; the single character behind 2000 blanks makes the line fail.
    EXPECT_EQ(TestUnit.OpStatus, 10);
    EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), "Некорректный формат файла, строка 1: лишние символы");
}

// The message is cut at 58 characters, so a longer line number leaves less room for the reason.
TEST_F(HexFileTest, TheFormatMessageFitsTheMessageLine) {
    const struct {
        std::size_t emptyLines;
        std::string record;
        std::string message;
    } cases[] = {
        {0, ":10000000", "Некорректный формат файла, строка 1: строка обрезана"},
        {999, ":0100000041BE\x7F", "Некорректный формат файла, строка 1000: лишние символы"},
        // Seven digits leave fifteen characters for the reason.
        {1234566, ":01G0", "Некорректный формат файла, строка 1234567: не цифра в адре"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each LF is an empty line that still counts, so the record stands on line emptyLines + 1.
        Load(std::string(c.emptyLines, '\n') + c.record + "\r\n");
        EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), c.message);
        // MessageText is in CP866, one byte per character, so its size is the width on the screen.
        // The UTF-8 form would be longer, with two bytes per Cyrillic letter.
        EXPECT_LE(TestUnit.MessageText.size(), 58u);
    }
}

TEST_F(HexFileTest, LowerCaseDigitsLoadLikeCapitals) {
    // The whole text is lowered, so the digits of the checksums and of the segment record are
    // covered along with the data.
    Load(Lower(DataRecord(0, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                              0x76}) +
               HexSegment(0x1000) + DataRecord(0, {0x41})));
    ExpectLoaded();
    EXPECT_EQ(At(0, 16),
              (Bytes{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76}));
    // Data came before the segment record, so the base is 0 and segment 0x1000 puts the byte at
    // 0x10000.
    EXPECT_EQ(At(0x10000, 1), Bytes{0x41});
}

TEST_F(HexFileTest, LineEndsAndEmptyLines) {
    const Bytes d1 = RandomBytes(16, 8), d2 = RandomBytes(16, 9);
    std::string r1 = DataRecord(0, d1), r2 = DataRecord(0x10, d2);
    // Strips the CR LF that DataRecord appends, so that each case can supply its own line ends.
    r1.resize(r1.size() - 2);
    r2.resize(r2.size() - 2);
    struct EndCase {
        const char* name;
        std::string text;
    };
    // Pairs such as LF CR produce an extra empty line, which is passed over, so all the cases must
    // give the same 32 bytes.
    const EndCase cases[] = {
        {"CR LF", r1 + "\r\n" + r2 + "\r\n"},
        {"LF only", r1 + "\n" + r2 + "\n"},
        {"CR only", r1 + "\r" + r2 + "\r"},
        {"mixed", r1 + "\n" + r2 + "\r\n"},
        {"no end after the last line", r1 + "\r\n" + r2},
        {"empty lines between", r1 + "\r\n\r\n\n\r" + r2 + "\r\n"},
        {"empty first line", "\r\n" + r1 + "\n" + r2},
        {"LF CR counts as two ends", r1 + "\n\r" + r2 + "\n\r"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text);
        ExpectLoaded();
        EXPECT_EQ(Pages().Count(), 1);
        EXPECT_EQ(At(0, 16), d1);
        EXPECT_EQ(At(16, 16), d2);
        EXPECT_EQ(TestUnit.LastChunkLen, 32);
    }
}

TEST_F(HexFileTest, CtrlZEndsTheText) {
    const Bytes d1 = RandomBytes(16, 10);
    // What follows the 0x1A would change the result if it were read: a record at 0x10 would raise
    // LastChunkLen to 32, and "not a record" would be a format error. The cut at 43 keeps the
    // colon and 21 digit pairs (count, two address bytes, type, 16 data bytes, checksum) and drops
    // the CR LF.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"after a line end", DataRecord(0, d1) + "\x1A" + DataRecord(0x10, d1) + "not a record\r\n"},
        {"at the end of a line", DataRecord(0, d1).substr(0, 43) + "\x1A\r\n" + DataRecord(0x10, d1)},
        {"at the end of the file", DataRecord(0, d1) + "\x1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text);
        ExpectLoaded();
        EXPECT_EQ(At(0, 16), d1);
        EXPECT_EQ(TestUnit.LastChunkLen, 16);
    }
}

TEST_F(HexFileTest, EmptyFileLoadsNothingSuccessfully) {
    // Four ways to have no data: no text, empty lines, an immediate Ctrl-Z with garbage behind it,
    // and a lone end record.
    for (const std::string& text :
         {std::string(), std::string("\r\n\n"), std::string("\x1A:garbage"), std::string(":00000001FF\r\n")}) {
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " characters");
        FillBuffer(RandomBytes(100, 11));
        TestUnit.LastChunkLen = 77;
        Load(text);
        ExpectLoaded();
        // Having no data is a success, so the planted page goes and LastChunkLen becomes 0,
        // whereas a format error would leave it at 77.
        EXPECT_EQ(Pages().Count(), 0);
        EXPECT_EQ(TestUnit.BufferLength, 0);
        EXPECT_EQ(TestUnit.LastChunkLen, 0);
        EXPECT_EQ(TestUnit.RunningSum, 0);
    }
}

TEST_F(HexFileTest, LineNotStartingWithColonIsAFormatError) {
    const Bytes d1 = RandomBytes(16, 12);
    // The colon must be the very first character. A blank before it, a line holding just a tab,
    // and a UTF-8 byte order mark are all refused; the tab shows that a line of blanks does not
    // count as empty.
    for (const char* bad : {" :0100000041BE", "0100000041BE", "\t", "\xEF\xBB\xBF:00000001FF"}) {
        SCOPED_TRACE(bad);
        TestUnit.InputFileName = "old.hex";
        TestUnit.LastChunkLen = 77;
        Load(DataRecord(0, d1) + std::string(bad) + "\r\n" + DataRecord(0x10, d1));
        EXPECT_EQ(TestUnit.OpStatus, 10);
        EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), "Некорректный формат файла, строка 2: нет \":\" в начале");
        EXPECT_EQ(Pages().Count(), 0);
        EXPECT_EQ(TestUnit.BufferLength, 0);
        EXPECT_EQ(TestUnit.RunningSum, 0);
        EXPECT_EQ(TestUnit.InputFileName, "old.hex");
        EXPECT_EQ(TestUnit.LastChunkLen, 77);
    }
}

// Keeps what the loader tells.
class TakeReports : public Operator {
public:
    // Takes over as Speaker for its lifetime and remembers the operator in force, which must
    // outlive it.
    TakeReports() : before_(TestUnit.Op()) { TestUnit.Speaker = this; }
    // Puts the former operator back, so that TestUnit is not left pointing at a destroyed object.
    ~TakeReports() override { TestUnit.Speaker = &before_; }
    // Each report overwrites the one before, so Last is the final word of a load.
    void Tell(const Report& r) override { Last = r; }
    Report Last;

private:
    Operator& before_;
};

// Two records giving one byte: the screen keeps the last value; the command
// line's rule takes the same value twice and refuses a second value with the
// line of the record that gives it and the file address of the byte.
TEST_F(HexFileTest, TwoValuesForOneByteAreRefusedWhereTheRuleSaysSo) {
    const struct {
        const char* Name;
        std::string Text;
        int Line;          // 0: loads under the refusing rule as well
        uint32_t Address;  // of the byte given two values
        std::size_t Offset;
        Bytes Last;  // the buffer at Offset when the last value is kept
    } rows[] = {
        {"same values twice", DataRecord(0, {1, 2, 3}) + DataRecord(1, {2, 3}) + kHexEnd, 0, 0, 0, {1, 2, 3}},
        {"a second value", DataRecord(0, {1, 2, 3}) + kHexEnd + DataRecord(2, {9}), 3, 2, 0, {1, 2, 9}},
        {"records that overlap",
         DataRecord(0x10, {1, 2, 3, 4}) + DataRecord(0x20, {5}) + DataRecord(0x0E, {7, 8, 1, 6}),
         3,
         0x11,
         0x0E,
         {7, 8, 1, 6, 3, 4}},
        {"0xFF over a hole is no second value",
         DataRecord(0, {1}) + DataRecord(2, {0xFF}) + DataRecord(1, {0xFF, 0xFF}),
         0,
         0,
         0,
         {1, 0xFF, 0xFF}},
        {"under a segment the file address is named",
         HexSegment(0x1000) + DataRecord(0x0004, {0xAA}) + HexSegment(0x1000) + DataRecord(0x0004, {0xBB}),
         4,
         0x10004,
         4,
         {0xBB}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // The default rule comes first and must load every row, with later records overwriting
        // earlier ones.
        Load(row.Text);
        ExpectLoaded();
        EXPECT_EQ(At(row.Offset, row.Last.size()), row.Last);

        // Installed after the first load, so it hears the refusing load alone; its scope ends with
        // the row, before the next one loads through the former operator.
        TakeReports told;
        std::istringstream in(row.Text);
        LoadHexStream(TestUnit, in, "test.hex", "test.hex", HexConflicts::Refuse);
        if (row.Line == 0) {
            EXPECT_EQ(told.Last.What, Outcome::FileLoaded);
            EXPECT_EQ(At(row.Offset, row.Last.size()), row.Last);
            continue;
        }
        EXPECT_EQ(TestUnit.OpStatus, 10);
        EXPECT_EQ(told.Last.What, Outcome::FileFormatBad);
        EXPECT_EQ(told.Last.Line, row.Line);
        EXPECT_EQ(told.Last.Reason, "two different values for one address " + HexDigitsAtLeast(row.Address, 5));
        // The refusal also empties what the first load of this row had put there.
        EXPECT_EQ(Pages().Count(), 0);
        EXPECT_EQ(TestUnit.BufferLength, 0);
    }
}

TEST_F(HexFileTest, PageLimitFailsTheLoad) {
    SetPageLimit(TestUnit, 2);
    TestUnit.InputFileName = "old.hex";
    // 0x1FFF is the last byte of the second page and 0x2000 the first of a third, one more than
    // the limit allows.
    Load(DataRecord(0, {1}) + DataRecord(0x1FFF, {2}) + DataRecord(0x2000, {3}));
    // Too large a file gives status 1, unlike the 10 of a format error.
    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Файл больше 8 КБ"_cp);  // the limit in force
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_EQ(TestUnit.BufferLength, 0);
    EXPECT_EQ(TestUnit.RunningSum, 0);
    EXPECT_EQ(TestUnit.InputFileName, "old.hex");

    Load(DataRecord(0, {1}) + DataRecord(0x1FFF, {2}));  // exactly the limit
    ExpectLoaded();
    EXPECT_EQ(Pages().Count(), 2);
}

TEST_F(HexFileTest, FarAddressStopsAtTheLimit) {
    // 64 pages of 4096 bytes are the 256 KB named in the message further down.
    SetPageLimit(TestUnit, 64);
    // The second record lies 4 GiB below the base.
    Load(":02000004FFFFFC\r\n" + DataRecord(0, {1}) + ":020000040000FA\r\n" + DataRecord(0, {2}));
    EXPECT_EQ(TestUnit.OpStatus, 10);
    EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), "Некорректный формат файла, строка 4: ниже начала");

    // Here data comes first, so the base is 0 and the second byte lies at 0xFFFFFFFF, far beyond
    // 64 pages. That is a matter of size and not of format.
    Load(DataRecord(0, {1}) + ":02000004FFFFFC\r\n" + DataRecord(0xFFFF, {2}));
    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Файл больше 256 КБ"_cp);
    EXPECT_EQ(Pages().Count(), 0);

    // A whole 16 MiB loads; one byte more does not.
    SetPageLimit(TestUnit, kDefaultPageLimit);
    // Upper half 0xFF with record address 0xFFFF is offset 0xFFFFFF, the last byte of 16 MiB.
    // Upper half 0x100 with address 0 is the byte right after it.
    Load(DataRecord(0, {1}) + HexLinear(0xFF) + DataRecord(0xFFFF, {2}));
    ExpectLoaded();
    EXPECT_EQ(TestUnit.BufferLength, 0x1000000);
    Load(DataRecord(0, {1}) + HexLinear(0x100) + DataRecord(0, {2}));
    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Файл больше 16 МБ"_cp);
    EXPECT_EQ(Pages().Count(), 0);
}

TEST_F(HexFileTest, LongRecordsLoadWhole) {
    // 255 is the largest length the two-digit count field of a record can state.
    const Bytes data = RandomBytes(255, 13);
    Load(DataRecord(0x100, data));
    ExpectLoaded();
    EXPECT_EQ(At(0x100, 255), data);
    EXPECT_EQ(TestUnit.LastChunkLen, 0x100 + 255);
}

TEST_F(HexFileTest, ReadErrorFailsTheLoad) {
    std::string text;
    // 1024 records covering four pages; the address serves as seed, so each record has its own
    // data.
    for (unsigned a = 0; a < 0x4000; a += 16) text += DataRecord(a, RandomBytes(16, a));
    FailingStream in(text, text.size() / 2);
    LoadHexStream(TestUnit, in, "bad.hex");
    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при чтении файла"_cp);
    // Records read before the error do not stay behind as a partial buffer.
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_EQ(TestUnit.BufferLength, 0);
}

TEST_F(HexFileTest, MissingFileLeavesEverything) {
    FillBuffer(RandomBytes(100, 14));
    // A value set by hand, so that a recomputed or cleared sum would show.
    TestUnit.RunningSum = 0x4321;
    TestUnit.InputFileName = "old.hex";
    const std::string name = PathOf("nothing.hex");
    LoadHexFile(TestUnit, name);
    EXPECT_EQ(TestUnit.MessageText, "   Файл  "_cp + name + "  не найден"_cp);
    // Unlike a format or read error, a file that is not found leaves the buffer alone, with its
    // length still 100 and not rounded to a page.
    EXPECT_EQ(Pages().Count(), 1);
    EXPECT_EQ(TestUnit.BufferLength, 100);
    EXPECT_EQ(TestUnit.RunningSum, 0x4321);
    EXPECT_EQ(TestUnit.InputFileName, "old.hex");
}

TEST_F(HexFileTest, WriterRecordsOfOnePage) {
    Bytes data(kPageSize, 0xFF);
    for (int i = 0; i < 16; ++i) data[16 + i] = static_cast<uint8_t>(i);
    FillBuffer(data);
    const std::vector<std::string> lines = SplitCrLf(FormatHexFile(Pages()));
    // 4096 / 16 = 256 data records and the end record.
    ASSERT_EQ(lines.size(), 257u);
    // Records of nothing but 0xFF are written too; the writer leaves no gaps.
    EXPECT_EQ(lines[0], ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
    // 10 + 00 + 10 + 00 and the data sum 0x78 give 0x98, and 0x100 - 0x98 = 0x68 is the checksum.
    EXPECT_EQ(lines[1], ":10001000000102030405060708090A0B0C0D0E0F68");
    EXPECT_EQ(lines[255].substr(0, 9), ":100FF000");
    EXPECT_EQ(lines[256], ":00000001FF");
    for (std::size_t i = 0; i < 256; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(lines[i].size(), 43u);
        // Room for four digits and the terminating zero; the largest address here is 255 * 16 =
        // 0x0FF0.
        char address[5];
        snprintf(address, sizeof address, "%04zX", i * 16);
        EXPECT_EQ(lines[i].substr(3, 4), address);
    }
}

TEST_F(HexFileTest, WriterChecksumsAreTwosComplement) {
    FillBuffer(RandomBytes(3 * kPageSize, 15));
    const std::vector<std::string> lines = SplitCrLf(FormatHexFile(Pages()));
    ASSERT_EQ(lines.size(), 3 * 256 + 1u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RecordSum(line), 0u);
        // Allows capitals alone, and would also catch a stray CR or LF inside a line.
        EXPECT_EQ(line.find_first_not_of(":0123456789ABCDEF"), std::string::npos);
    }
}

TEST_F(HexFileTest, WriterAddressRecordsAbove64K) {
    struct SizeCase {
        int pages;
        std::size_t addressRecords;
        std::vector<std::pair<std::size_t, std::string>> records;  // line index, address record
        std::size_t lines;
    };
    // Up to 64 KiB no address record is needed. Beyond that each 64 KiB block starts with one, the
    // first block included, so blocks begin 4096 + 1 = 4097 lines apart. Segment records serve up
    // to 256 pages (1 MiB), where the last segment is 0xF000; at 257 pages the whole file uses
    // linear records instead.
    const SizeCase cases[] = {
        {16, 0, {}, 16 * 256 + 1},
        {17, 2, {{0, ":020000020000FC"}, {4097, ":020000021000EC"}}, 17 * 256 + 2 + 1},
        {33, 3, {{0, ":020000020000FC"}, {4097, ":020000021000EC"}, {8194, ":020000022000DC"}}, 33 * 256 + 3 + 1},
        {256, 16, {{0, ":020000020000FC"}, {15 * 4097, ":02000002F0000C"}}, 256 * 256 + 16 + 1},
        {257,
         17,
         {{0, ":020000040000FA"}, {4097, ":020000040001F9"}, {16 * 4097, ":020000040010EA"}},
         257 * 256 + 17 + 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages");
        PageCollection pages;
        for (int i = 0; i < c.pages; ++i) pages.AppendPage();
        const std::vector<std::string> lines = SplitCrLf(FormatHexFile(pages));
        ASSERT_EQ(lines.size(), c.lines);
        std::size_t addressRecords = 0;
        // Characters 7 and 8 are the record type. Whatever is neither data (00) nor the end record
        // is counted as an address record.
        for (const std::string& line : lines) addressRecords += line.substr(7, 2) != "00" && line != kHexEndRecord;
        EXPECT_EQ(addressRecords, c.addressRecords);
        for (const auto& [index, record] : c.records) EXPECT_EQ(lines[index], record) << "line " << index;
        if (!c.records.empty()) {
            EXPECT_EQ(lines[4098].substr(0, 9), ":10000000");  // addresses start again
        }
    }
}

TEST_F(HexFileTest, WriterHandsOverPageByPageAndStopsAtARefusal) {
    PageCollection pages;
    // Each page gets its own first byte, so pages handed over in the wrong order would not match
    // the whole text.
    for (int i = 0; i < 3; ++i) pages.AppendPage()[0] = static_cast<uint8_t>(i);
    const std::string whole = FormatHexFile(pages);
    struct Case {
        std::size_t refuseAt;  // the piece the sink refuses (4 = none)
        bool done;
    };
    // Three pages and the end record make four pieces. Refusing piece 3 means that all the data
    // was taken but not the end record, which must still be reported as not done.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE("refused at piece " + std::to_string(c.refuseAt));
        std::vector<std::string> taken;
        const bool done = WriteHexRecords(&pages, [&](std::string_view piece) {
            if (taken.size() == c.refuseAt) return false;
            // Makes a copy, because the view need not stay valid after the call.
            taken.emplace_back(piece);
            return true;
        });
        EXPECT_EQ(done, c.done);
        ASSERT_EQ(taken.size(), std::min<std::size_t>(c.refuseAt, 4));
        std::string joined;
        for (const std::string& piece : taken) joined += piece;
        // What was taken before the refusal must be an exact beginning of the full text.
        EXPECT_EQ(joined, whole.substr(0, joined.size()));
        // A page is 256 records of 45 characters: 43 of record and the CR LF.
        if (c.done)
            EXPECT_EQ(taken.back(), std::string(kHexEndRecord) + "\r\n");
        else
            EXPECT_EQ(joined.size(), taken.size() * 256 * 45);  // whole pages only
    }
    std::string none;
    // No page collection at all is accepted and gives the same text as an empty one.
    EXPECT_TRUE(WriteHexRecords(nullptr, [&](std::string_view piece) {
        none += piece;
        return true;
    }));
    EXPECT_EQ(none, std::string(kHexEndRecord) + "\r\n");
}

TEST_F(HexFileTest, SaveAndLoadBack) {
    // One full page, one short page, 18 pages that need segment records, and 258 pages that need
    // linear ones.
    for (std::size_t size : {std::size_t{4096}, std::size_t{100}, std::size_t{70000}, std::size_t{0x100000 + 5000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
        FillBuffer(data);
        ComputeBufferChecksum(TestUnit);
        const Bytes pagesBefore = PageBytes();
        const uint16_t sumBefore = TestUnit.RunningSum;
        const std::string target = PathOf("round.hex");
        SaveHexFileAs(TestUnit, target);
        EXPECT_EQ(TestUnit.OpStatus, 0);
        EXPECT_EQ(TestUnit.MessageText, "Файл сохранен успешно"_cp);
        EXPECT_EQ(TestUnit.OutputFileName, target);

        // Empties the buffer so that the comparison below can succeed only through the loaded
        // file.
        Pages().FreeAll();
        LoadHexFile(TestUnit, target);
        EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
        EXPECT_EQ(PageBytes(), pagesBefore);
        EXPECT_EQ(TestUnit.BufferLength, static_cast<int32_t>(pagesBefore.size()));
        // Every page goes out whole, so the highest byte is the last of the last page.
        EXPECT_EQ(TestUnit.LastChunkLen, kPageSize);
        // A short last page comes back whole, so its fill now counts in the sum: for 100 bytes,
        // 3996 more bytes of 0xFF. Sizes that fill their last page keep their sum.
        if (size % kPageSize == 0) {
            EXPECT_EQ(TestUnit.RunningSum, sumBefore);
        } else {
            EXPECT_EQ(TestUnit.RunningSum, Sum16(pagesBefore, pagesBefore.size()));
        }
    }
}

TEST_F(HexFileTest, HexLoadThenBinarySaveKeepsUpToTheHighestByte) {
    Load(DataRecord(0, {1, 2, 3}) + DataRecord(0x1000, {4, 5}));
    const std::string target = PathOf("out.bin");
    SaveBinaryFileAs(TestUnit, target);
    // BufferLength is 8192 here, but the binary file ends after one full page and LastChunkLen = 2
    // bytes, 0x1002 in all. The gap between the records is written as 0xFF.
    Bytes expected(0x1002, 0xFF);
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[0x1000] = 4, expected[0x1001] = 5;
    EXPECT_EQ(ReadFileBytes(target), expected);
}

TEST_F(HexFileTest, SavingAnEmptyBufferWritesTheEndRecord) {
    const std::string target = PathOf("empty.hex");
    SaveHexFileAs(TestUnit, target);
    EXPECT_EQ(TestUnit.MessageText, "Файл сохранен успешно"_cp);
    EXPECT_EQ(ReadFileText(target), ":00000001FF\r\n");
}

TEST_F(HexFileTest, FailedSaveKeepsTheOldFileWhole) {
    const std::string target = PathOf("keep.hex");
    WriteFileBytes(target, std::string(":00000001FF\r\n"));
    FillBuffer(RandomBytes(4 * kPageSize, 16));
    TestUnit.OutputFileName = "earlier.hex";
    // The directory does not exist, so the save fails before there is any output to keep.
    SaveHexFileAs(TestUnit, PathOf("missing/x.hex"));
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при записи файла"_cp);
    {
        // Four pages give 1024 * 45 + 14 = 46094 characters of text, well over the limit of 12288,
        // so this save fails during writing.
        FileSizeLimit limit(3 * kPageSize);
        // Cleared because the first failure left the same message, which would otherwise pass for
        // the second one.
        TestUnit.MessageText.clear();
        SaveHexFileAs(TestUnit, target);
    }
    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при записи файла"_cp);
    EXPECT_EQ(TestUnit.OutputFileName, "earlier.hex");
    EXPECT_EQ(ReadFileText(target), ":00000001FF\r\n");
    // Neither failed save may leave a partial or temporary file beside the old one.
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"keep.hex"});
}

}  // namespace
