// SPDX-License-Identifier: GPL-3.0-or-later
// S-record reading and writing, on strings: the table of good, odd and
// damaged files, placing into the buffer, and the files the writer makes.
#include <gtest/gtest.h>

#include <sstream>

#include "buffer/buffer_fixture.h"
#include "buffer/srec_file.h"
#include "support/srec_cases.h"
#include "support/test_unit.h"

namespace {

// Checks the S-record readers and the writer on strings. Read fills an SrecImage, which BytesOf
// flattens into a sorted map from address to value; the fixture's Place sends text straight into
// the buffer pages and reports an end, a length and an outcome. Both are run over the table from
// SrecCases, so the two readers are held to the same answers. The writer's output is compared with
// records built by SrecLine, and the longer files are read back as well.
std::map<uint32_t, uint8_t> BytesOf(const SrecImage& image) {
    std::map<uint32_t, uint8_t> out;
    image.ForEach([&](uint32_t a, uint8_t v) { out[a] = v; });
    return out;
}

// The text goes in as it stands, with its CRs and with or without a final newline, so a row can
// also end in the middle of a record.
SrecOutcome Read(const std::string& text, SrecImage& image) {
    std::istringstream in(text);
    return ReadSrecords(in, image);
}

TEST(SrecRead, EveryCaseOfTheTable) {
    for (const SrecCase& c : SrecCases()) {
        SCOPED_TRACE(std::string(c.Name) + ":\n" + c.Text);
        SrecImage image;
        const SrecOutcome r = Read(c.Text, image);
        EXPECT_EQ(r.Problem, c.Problem) << SrecProblemText(r.Problem) << " at line " << r.Line;
        // After a refusal the image is not looked at, so what it holds then is left open.
        if (c.Problem == SrecProblem::None) {
            EXPECT_EQ(BytesOf(image), c.Bytes);
            // The map has one entry per address, so Size has to count addresses, not bytes read: a
            // byte given twice counts once.
            EXPECT_EQ(image.Size(), c.Bytes.size());
        }
    }
}

TEST(SrecRead, NamesTheLineAndTheFigures) {
    // A good record with 0x41 at address 0 and 0x42 at address 1: type S1, count 05, address 0000,
    // the two bytes and checksum 77, S1050000414277 in full.
    const std::string d = SrecLine('1', {0x00, 0x00, 0x41, 0x42});
    struct Row {
        std::string Text;
        SrecProblem Problem;
        int Line;
    };
    const Row rows[] = {
        {"\n" + d + "\n" + SrecLine('1', {0x00, 0x00, 0x41}, -1, 3) + "\n", SrecProblem::Checksum, 3},
        {d + "\n\r\n  " + d + "\n", SrecProblem::NotRecord, 3},
        {d + "\ns1" + d.substr(2) + "\n", SrecProblem::NotRecord, 2},
        {"junk\n" + d + "\n", SrecProblem::NotRecord, 1},
        {d + "\r\n\r\n" + d + "x\r\n", SrecProblem::LineEnd, 3},
        {"\n\n\n\n" + d.substr(0, 6), SrecProblem::NotHexDigit, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text);
        SrecImage image;
        const SrecOutcome r = Read(row.Text, image);
        EXPECT_EQ(r.Problem, row.Problem);
        EXPECT_EQ(r.Line, row.Line);
    }

    SrecImage image;
    // The same record twice is no conflict, so the reader gets as far as the S5 record. That one
    // claims 7 data records where 2 were read: Expected is the reader's own count, Found the
    // figure in the file.
    SrecOutcome r = Read(d + "\n" + d + "\n" + SrecLine('5', {0x00, 0x07}) + "\n", image);
    EXPECT_EQ(r.Problem, SrecProblem::CountMismatch);
    EXPECT_EQ(r.Expected, 2u);
    EXPECT_EQ(r.Found, 7u);

    SrecImage other;
    // The first record gave address 1 the value 0x42; this S3 record gives it 0x43. The outcome
    // names the line of the second value and the address in dispute.
    r = Read(d + "\n" + SrecLine('3', {0x00, 0x00, 0x00, 0x01, 0x43}) + "\n", other);
    EXPECT_EQ(r.Problem, SrecProblem::Conflict);
    EXPECT_EQ(r.Line, 2);
    EXPECT_EQ(r.Address, 1u);
}

TEST(SrecRead, AddressesWrapAtFourGibibytes) {
    SrecImage image;
    // The record starts at the last 32-bit address, so 0x41 stays there and 0x42 wraps round to
    // address 0.
    const SrecOutcome r = Read(SrecLine('3', {0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x42}) + "\n", image);
    ASSERT_EQ(r.Problem, SrecProblem::None);
    EXPECT_EQ(BytesOf(image), (std::map<uint32_t, uint8_t>{{0, 0x42}, {0xFFFFFFFF, 0x41}}));
    EXPECT_EQ(image.Highest(), 0xFFFFFFFFu);
}

// Reads text into the pages of the test buffer. The page limit is asked for at each Place call, so
// a SetPageLimit made earlier in a test holds for the calls after it.
class SrecPlaceTest : public BufferTest {
protected:
    // Reads text straight into the buffer from `base` on.
    SrecPlaceEnd Place(const std::string& text, uint32_t base, int32_t* length, SrecOutcome* read = nullptr) {
        std::istringstream in(text);
        SrecOutcome outcome;
        // The reader gets an outcome to fill even when the test passes none; it is copied out
        // afterwards if asked for.
        const SrecPlaceEnd end = ReadSrecordsInto(in, base, PageLimit(TestUnit), Pages(), length, &outcome);
        if (read) *read = outcome;
        return end;
    }
};

// An S1 line for a 16-bit address. The vector is taken by value because the address goes in front
// of the data, high byte first: S1(0x2005, {0x33}) hands the bytes 20 05 33 to SrecLine.
std::string S1(uint16_t address, std::vector<uint8_t> data) {
    data.insert(data.begin(), {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
    return SrecLine('1', data) + "\n";
}

// The buffer read straight from a file holds what the image reader reads
// from it, placed from offset 0, the holes 0xFF; a refused file leaves it
// empty.
TEST_F(SrecPlaceTest, EveryCaseOfTheTablePlacesAsItReads) {
    for (const SrecCase& c : SrecCases()) {
        SCOPED_TRACE(std::string(c.Name) + ":\n" + c.Text);
        // A page is there beforehand, so that a count of 0 after a refusal shows the reader
        // removed it.
        Pages().AppendPage();
        // Starting from -1 shows that the length of 0 expected below was written by the reader.
        int32_t length = -1;
        SrecOutcome read;
        const SrecPlaceEnd end = Place(c.Text, 0, &length, &read);
        EXPECT_EQ(read.Problem, c.Problem);
        // A sound file without data bytes is not refused; it ends as NoData, with the same empty
        // buffer.
        if (c.Problem != SrecProblem::None || c.Bytes.empty()) {
            EXPECT_EQ(end, c.Problem != SrecProblem::None ? SrecPlaceEnd::Refused : SrecPlaceEnd::NoData);
            EXPECT_EQ(length, 0);
            EXPECT_EQ(Pages().Count(), 0);
            continue;
        }
        ASSERT_EQ(end, SrecPlaceEnd::Placed);
        // The map is sorted, so its last key is the highest address; with base 0 the length is one
        // more than that.
        ASSERT_EQ(length, static_cast<int32_t>(c.Bytes.rbegin()->first) + 1);
        Bytes expected(static_cast<std::size_t>(Pages().Count()) * kPageSize, 0xFF);
        // Pages are whole, so the length is rounded up. This must hold before the loop writes, as
        // an address up to length - 1 would otherwise fall outside the expected bytes.
        ASSERT_EQ(Pages().Count(), (length + kPageSize - 1) / kPageSize);
        for (const auto& [address, value] : c.Bytes) expected[address] = value;
        EXPECT_TRUE(PageBytes() == expected);
    }
}

// An offset is the address less the base, whatever the order of the records: 0x2005 - 0x1000 =
// 0x1005, which makes the length 0x1006. The gap between the two bytes stays 0xFF.
TEST_F(SrecPlaceTest, BytesFromTheBaseOnLandAtOffsetZero) {
    int32_t length = -1;
    // The byte below the base is passed over.
    ASSERT_EQ(Place(S1(0x0FFF, {0x11}) + S1(0x2005, {0x33}) + S1(0x1000, {0x22}), 0x1000, &length),
              SrecPlaceEnd::Placed);
    EXPECT_EQ(length, 0x1006);
    ASSERT_EQ(Pages().Count(), 2);
    Bytes expected(2 * kPageSize, 0xFF);
    expected[0] = 0x22;
    expected[0x1005] = 0x33;
    EXPECT_TRUE(PageBytes() == expected);
    // High in the address space: the base is unsigned to FFFFFFFF.
    const std::string top = SrecLine('3', {0xFF, 0xFF, 0xFF, 0xFE, 0x44, 0x55}) + "\n";
    // Offsets 0 and 1 come from FFFFFFFE and FFFFFFFF. The buffer still holds the two pages from
    // above, so a length of 2 also shows that a new file replaces the old contents.
    ASSERT_EQ(Place(top, 0xFFFFFFFE, &length), SrecPlaceEnd::Placed);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(PageBytes()[0], 0x44);
    EXPECT_EQ(PageBytes()[1], 0x55);
}

TEST_F(SrecPlaceTest, NothingAtOrAboveTheBaseIsNoData) {
    Pages().AppendPage();
    int32_t length = -1;
    // The file's one byte lies directly below the base, which leaves nothing to place and clears
    // the page made before.
    EXPECT_EQ(Place(S1(0x10, {0x11}), 0x11, &length), SrecPlaceEnd::NoData);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_EQ(Place("", 0, &length), SrecPlaceEnd::NoData);
}

// Two values for one byte refuse the file wherever the byte lies, below the
// base too, as srec_cat reads every byte of it.
TEST_F(SrecPlaceTest, ASecondValueRefusesTheFileBelowTheBaseToo) {
    // The base is 0x1000 for these rows. S1(0x1000, {1, 2}) puts 2 at 0x1001, so a later 2 there
    // agrees and a later 3 conflicts.
    const struct {
        const char* Name;
        std::string Text;
        SrecPlaceEnd End;
    } rows[] = {
        {"same value twice", S1(0x1000, {1, 2}) + S1(0x1001, {2}) + S1(0x10, {7}) + S1(0x10, {7}),
         SrecPlaceEnd::Placed},
        {"in the buffer", S1(0x1000, {1, 2}) + S1(0x1001, {3}), SrecPlaceEnd::Refused},
        {"below the base", S1(0x10, {7}) + S1(0x1000, {1}) + S1(0x10, {8}), SrecPlaceEnd::Refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        int32_t length = 0;
        SrecOutcome read;
        EXPECT_EQ(Place(row.Text, 0x1000, &length, &read), row.End);
        if (row.End == SrecPlaceEnd::Refused) {
            EXPECT_EQ(read.Problem, SrecProblem::Conflict);
            EXPECT_EQ(Pages().Count(), 0);
        }
    }
}

TEST_F(SrecPlaceTest, PastThePageLimitIsNoMemory) {
    SetPageLimit(TestUnit, 2);
    int32_t length = 0;
    // The last byte of the second page still fits. With one byte more the data reaches offset 2 *
    // kPageSize, the start of a third page.
    EXPECT_EQ(Place(S1(2 * kPageSize - 1, {0x11}), 0, &length), SrecPlaceEnd::Placed);  // exactly the two pages
    EXPECT_EQ(Place(S1(2 * kPageSize - 1, {0x11, 0x22}), 0, &length), SrecPlaceEnd::NoMemory);
    // The call before this one had left two pages, so running past the limit empties the buffer
    // too.
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_EQ(length, 0);
    // A file placed high far past any chip.
    EXPECT_EQ(Place(SrecLine('3', {0xFF, 0xFF, 0xFF, 0xFF, 0x01}) + "\n", 0, &length), SrecPlaceEnd::NoMemory);
    // What is wrong with the file comes first.
    SrecOutcome read;
    // 0x3000 is already past the two pages when the broken line comes, so the reader has to go on
    // through the file before it may answer NoMemory.
    EXPECT_EQ(Place(S1(0x3000, {0x11}) + "S1\n", 0, &length, &read), SrecPlaceEnd::Refused);
    EXPECT_EQ(read.Problem, SrecProblem::NotHexDigit);
    EXPECT_EQ(read.Line, 2);
}

class SrecWriteTest : public BufferTest {};

TEST_F(SrecWriteTest, SmallFileRecordByRecord) {
    Bytes data(40);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    FillBuffer(data);
    std::string expected = SrecLine('0', {0x00, 0x00, 'v', 'e', 'r', 't', 'a', 'n'}) + "\r\n";
    // A data record holds up to 32 bytes, so 40 bytes make one record at address 0 and one of 8
    // bytes at 0x0020. The S5 record below counts these two and leaves out the S0 header.
    std::vector<uint8_t> first{0x00, 0x00}, second{0x00, 0x20};
    first.insert(first.end(), data.begin(), data.begin() + 32);
    second.insert(second.end(), data.begin() + 32, data.end());
    expected += SrecLine('1', first) + "\r\n" + SrecLine('1', second) + "\r\n";
    expected += SrecLine('5', {0x00, 0x02}) + "\r\n" + SrecLine('9', {0x00, 0x00}) + "\r\n";
    EXPECT_EQ(FormatSrecFile(Pages(), TestUnit.BufferLength), expected);
}

// The highest address is the length less one: 0x10000 bytes end at FFFF and fit S1 with its S9
// end, while one byte more needs S2 and S8. The wider type then holds for the whole file, not just
// for the records past FFFF.
TEST_F(SrecWriteTest, RecordTypeFollowsTheHighestAddress) {
    struct Row {
        int32_t Length;
        char Data, Count, End;
    };
    for (const Row& row : {Row{0, '1', '5', '9'}, Row{0x10000, '1', '5', '9'}, Row{0x10001, '2', '5', '8'}}) {
        SCOPED_TRACE(row.Length);
        FillBuffer(RandomBytes(static_cast<std::size_t>(row.Length), 3));
        const std::string text = FormatSrecFile(Pages(), row.Length);
        std::istringstream lines(text);
        std::string line, last, beforeLast;
        int dataLines = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("S1", 0) == 0 || line.rfind("S2", 0) == 0 || line.rfind("S3", 0) == 0) {
                EXPECT_EQ(line[1], row.Data) << line;
                ++dataLines;
            }
            beforeLast = last;
            last = line;
        }
        // Rounded up to whole records: 0 bytes give none, 0x10000 give 2048 and 0x10001 give 2049.
        // That still fits the 16-bit count of an S5 record.
        EXPECT_EQ(dataLines, (row.Length + 31) / 32);
        EXPECT_EQ(beforeLast[1], row.Count);
        EXPECT_EQ(last[1], row.End);
        // And it reads back to the same bytes.
        SrecImage image;
        ASSERT_EQ(Read(text, image).Problem, SrecProblem::None);
        ASSERT_EQ(image.Size(), static_cast<std::size_t>(row.Length));
        int32_t length = 0;
        // A file without data would end as NoData instead of Placed, so length 0 is left out here.
        if (row.Length > 0) {
            // Copied first, because the read below overwrites these same pages. The comparison
            // covers whole pages, so the rest of the last page must match as well.
            const Bytes before = PageBytes();
            std::istringstream in(text);
            SrecOutcome read;
            ASSERT_EQ(ReadSrecordsInto(in, 0, PageLimit(TestUnit), Pages(), &length, &read), SrecPlaceEnd::Placed);
            EXPECT_EQ(length, row.Length);
            EXPECT_TRUE(PageBytes() == before);
        }
    }
}

TEST(SrecWrite, WideAddressesAndLargeCounts) {
    std::string out;
    uint32_t records = 0;
    const uint8_t data[3] = {1, 2, 3};
    // The address width comes from the highest address, passed apart from the start address;
    // 0x08000002 needs four bytes, hence S3.
    AppendSrecData(0x08000000, data, 3, SrecAddressBytes(0x08000002), out, &records);
    EXPECT_EQ(out, SrecLine('3', {0x08, 0x00, 0x00, 0x00, 1, 2, 3}) + "\r\n");
    EXPECT_EQ(records, 1u);
    // These are the last addresses that fit two and three bytes, and the first that needs four.
    EXPECT_EQ(SrecAddressBytes(0xFFFF), 2);
    EXPECT_EQ(SrecAddressBytes(0xFFFFFF), 3);
    EXPECT_EQ(SrecAddressBytes(0x1000000), 4);
    // 0x10000 records are one too many for the 16-bit count of S5, so S6 with its 24 bits takes
    // over. 0x1000000 is too large for that too, and then just the end record is written.
    EXPECT_EQ(SrecTailRecords(0x10000, 4),
              SrecLine('6', {0x01, 0x00, 0x00}) + "\r\n" + SrecLine('7', {0, 0, 0, 0}) + "\r\n");
    EXPECT_EQ(SrecTailRecords(0x1000000, 3), SrecLine('8', {0, 0, 0}) + "\r\n");
}

}  // namespace
