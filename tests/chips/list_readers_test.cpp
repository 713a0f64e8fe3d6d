// SPDX-License-Identifier: GPL-3.0-or-later
// The two list readers on strings: number syntax, skipped lines, names, the
// part base's character positions and maker groups, limits and bad input.

#include "chips/list_readers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/catalogue_lines.h"
#include "text/cp866.h"

namespace {

// Reads a chip list from text; the vector holds exactly the chips read.
std::vector<ChipEntry> Chips(const std::string& text, ListError* err = nullptr, int max = kMaxChips) {
    std::istringstream in(text);
    std::vector<ChipEntry> table(static_cast<std::size_t>(max) + 1);
    // The reader fills from the pointer it is given, so chip 1 lands in slot 0 here. The table has
    // one slot more than the limit, and the resize below cuts it to the count returned.
    const int n = ReadChipList(in, table.data(), max, err);
    table.resize(static_cast<std::size_t>(n));
    return table;
}

// A chip line: family, device code, size, then the 22 other columns given as
// one text, then the name after a blank.
std::string Line(int family, int device, int size, const std::string& name,
                 const std::string& rest = "0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0") {
    // The default columns after the size give VPP, algorithm and VCC index 0, width 8, then the
    // flags for program, compare, mode change, read, blank check and read ID set, and zeros to the
    // end. With the three leading numbers that makes 25; one more or one less would shift the
    // name.
    return std::to_string(family) + " " + std::to_string(device) + " " + std::to_string(size) + " " + rest + " " +
           name + "\n";
}

// What one ReadPartBase call returns. Entries count from 0 but makers from 1, so an entry's
// MakerIndex can index makers directly. The makers vector keeps its full size; makerCount tells
// how much of it is in use.
struct Base {
    std::vector<BaseEntry> entries;
    std::vector<std::string> makers;  // makers[1 .. count]
    int makerCount = 0;
};

Base ReadBase(const std::string& text, int max = kMaxBaseEntries, int maxMakers = kMaxMakers) {
    std::istringstream in(text);
    Base b;
    b.entries.resize(static_cast<std::size_t>(max) + 1);
    b.makers.resize(static_cast<std::size_t>(maxMakers) + 1);
    // The two arrays are filled differently: the first entry goes to the slot the pointer names,
    // the first maker to slot 1 of its array. That is why makers needs maxMakers + 1 slots.
    const int n = ReadPartBase(in, b.entries.data(), max, b.makers.data(), maxMakers, &b.makerCount);
    b.entries.resize(static_cast<std::size_t>(n));
    return b;
}

// A number is an optional sign, an optional $ for hex, then digits. Hex is taken as a 32-bit
// pattern, so $FFFFFFFF is -1, while a decimal must lie within the int32_t range.
TEST(ParseListNumber, AcceptsTheListSyntax) {
    struct Case {
        const char* token;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"$1F", 31},
        {"$1f", 31},
        {"-$10", -16},
        {"+$a", 10},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0000000000000000000000000000007", 7},
        {"00000000000000000000000000000007", 7},  // 32 characters: still a number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // A value that no case expects, so a call that returns true without storing its result
        // fails the comparison.
        int32_t v = 12345;
        ASSERT_TRUE(ParseListNumber(c.token, &v));
        EXPECT_EQ(v, c.value);
    }
}

// The bounds are tried one step outside: 2147483648 is INT32_MAX + 1, $100000000 needs 33 bits,
// and 33 characters are too many even though the value is 7.
TEST(ParseListNumber, RejectsEverythingElse) {
    const char* bad[] = {
        "",           "+",           "-",          "$",
        "-$",         "$G",          "12a",        "a12",
        "1.5",        "0x1F",        "1e3",        "--1",
        "2147483648", "-2147483649", "$100000000", "000000000000000000000000000000007"};  // 33 characters
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        int32_t v = 12345;
        EXPECT_FALSE(ParseListNumber(t, &v));
        // A refused token must leave the caller's variable as it was.
        EXPECT_EQ(v, 12345);
    }
}

TEST(ReadChipList, TakesEveryColumnInOrder) {
    const auto chips = Chips("1 15 4 2 1 1 8 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 1 AT89C51\n");
    ASSERT_EQ(chips.size(), 1u);
    const ChipEntry& e = chips[0];
    EXPECT_EQ(e.Family, 1);
    EXPECT_EQ(e.DeviceCode, 15);
    // The column is in K but the field holds bytes, whatever its name suggests: 4 in the list
    // becomes 4096.
    EXPECT_EQ(e.SizeK, 4 * 1024);
    EXPECT_EQ(e.VppIndex, 2);
    EXPECT_EQ(e.AlgorithmIndex, 1);
    EXPECT_EQ(e.VccIndex, 1);
    EXPECT_EQ(e.DataWidth, 8);
    const uint8_t flags[] = {e.OpSupportedProgram,     e.OpSupportedErase,      e.OpSupportedCompare,
                             e.OpSupportedSecurityBit, e.OpSupportedRamTest,    e.OpSupportedModeChange,
                             e.OpSupportedRead,        e.OpSupportedBlankCheck, e.OpSupportedReadId};
    // The flags carry 1 to 9 and the reserved columns 10 to 17, so two swapped columns show up.
    // The program flag is the eighth number on the line, hence 8 + i in the message.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(flags[i], i + 1) << "flag column " << 8 + i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e.Reserved[i], 10 + i) << "reserved " << i + 1;
    EXPECT_EQ(e.Option, 1);
    EXPECT_EQ(e.Name, "AT89C51");
}

// Line ends count as plain blanks until the 25th number; only then does the rest of the line
// become the name. The pieces here hold 2, 4, 10 and 9 numbers, with an empty line and a CR LF
// between them.
TEST(ReadChipList, NumbersRunAcrossLinesAndTheNameFollowsTheLastOne) {
    const auto chips =
        Chips("0 5\n 64 0 2 1\r\n8 1 0 1 0 0 1 1 1 1\n\n0 0 0 0 0 0 0 0 0 27C512\n" + Line(0, 6, 2, "2716"));
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].DeviceCode, 5);
    EXPECT_EQ(chips[0].SizeK, 64 * 1024);
    EXPECT_EQ(chips[0].OpSupportedReadId, 1);
    EXPECT_EQ(chips[0].Name, "27C512");
    EXPECT_EQ(chips[1].Name, "2716");
}

// The first number is cut to eight bits before it is judged, and 10 or more means skip. So 266
// becomes 10 and is skipped, -1 becomes 255 and is skipped, while 256 and $100 become 0 and start
// a chip of family 0.
TEST(ReadChipList, SkipsLinesByTheLowEightBitsOfTheFirstNumber) {
    struct Case {
        std::string first;
        bool skipped;
    } cases[] = {{"99", true}, {"10", true}, {"266", true},  {"255", true},
                 {"-1", true}, {"9", false}, {"256", false}, {"$100", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A skipped line may hold anything after its first number.
        const auto chips = Chips(c.first + " 1 2 3 any text, even *&^ $x\n" + Line(0, 7, 8, "2764"));
        if (c.skipped) {
            ASSERT_EQ(chips.size(), 1u);
            EXPECT_EQ(chips[0].Name, "2764");
        } else {
            // Not skipped: the line is a chip, and its words are read as
            // numbers: the "any" stops the list.
            EXPECT_EQ(chips.size(), 0u);
        }
    }
    const auto chips = Chips("256 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 X\n");
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].Family, 0);
}

TEST(ReadChipList, CommentLineDoesNotTakeAChipNumber) {
    // The bare 99 ends its line at once. Skipping must stop at that line end, or chip B would be
    // swallowed with the comment.
    const auto chips = Chips("99 legend\n" + Line(0, 1, 2, "A") + "99\n" + Line(2, 2, 4, "B"));
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].Name, "A");
    EXPECT_EQ(chips[1].Name, "B");
}

// One separator after the 25th number is dropped, at most 15 characters are kept, and a CR before
// the line end goes. Other blanks, leading or trailing, stay part of the name.
TEST(ReadChipList, NameIsCutFromTheRestOfTheLine) {
    const std::string nums = "0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0";
    struct Case {
        std::string tail;  // what follows the 25th number up to the line end
        std::string name;
    } cases[] = {
        {" 27C256", "27C256"},
        {"  27C256", " 27C256"},                       // two blanks: one stays
        {"\t27C256", "27C256"},                        // a tab is a separator too
        {" ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},  // 20 characters: first 15
        {" 2764  ", "2764  "},                         // trailing blanks are kept
        {" 2764\r", "2764"},                           // CR LF line end
        {"", ""},                                      // the number ends the line
        {" ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tail \"" + c.tail + "\"");
        const auto chips = Chips(nums + c.tail + "\n" + Line(0, 2, 2, "NEXT"));
        ASSERT_EQ(chips.size(), 2u);
        EXPECT_EQ(chips[0].Name, c.name);
        // The rest of a name that was too long must be consumed with its line; otherwise its tail
        // would be read as the first number of the next chip.
        EXPECT_EQ(chips[1].Name, "NEXT");
    }
}

TEST(ReadChipList, NameKeepsCp866Bytes) {
    // The name is not converted: the bytes that go in come out. In CP866 a Cyrillic letter is one
    // byte, so this name takes 8 of the 15 places.
    const auto chips = Chips(Line(3, 1, 2, "ОЗУ 6116"_cp));
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].Name, "ОЗУ 6116"_cp);
}

// The list stops at `line`: `chips` chips read, the error saying `what` (UTF-8).
void ExpectStop(const std::string& text, std::size_t chips, int line, const std::string& what) {
    SCOPED_TRACE(text);
    ListError err;
    // The chip in which the error occurs is not counted, even when some of its numbers were
    // already read.
    EXPECT_EQ(Chips(text, &err).size(), chips);
    EXPECT_EQ(err.line, line);
    // The message is stored in CP866, so it is converted before it is compared with the UTF-8
    // literal. It names prgplus.lst although the text came from a string.
    EXPECT_EQ(Utf8FromCp866(err.text), "Ошибка в файле prgplus.lst, строка " + std::to_string(line) + ": " + what);
}

// Columns other than the size are cut to eight bits without an error: $102 gives 2, 300 gives 44,
// 511 gives 255, $110 gives 16 and -2 gives 254. The size is checked against its range instead.
TEST(ReadChipList, ColumnsKeepTheirLowBits) {
    const auto chips = Chips("$102 300 $10 -1 258 511 $110 257 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -2 X\n");
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].Family, 2);
    EXPECT_EQ(chips[0].DeviceCode, 300 & 0xFF);
    EXPECT_EQ(chips[0].SizeK, 16 * 1024);
    EXPECT_EQ(chips[0].VppIndex, 0xFF);
    EXPECT_EQ(chips[0].AlgorithmIndex, 2);
    EXPECT_EQ(chips[0].VccIndex, 0xFF);
    EXPECT_EQ(chips[0].DataWidth, 0x10);
    EXPECT_EQ(chips[0].OpSupportedProgram, 1);
    EXPECT_EQ(chips[0].Option, 0xFE);
}

TEST(ReadChipList, SizeOutsideTheLimitStopsAtItsLine) {
    // 2097152 K would overflow 32 bits; the limit keeps every address computation far inside them.
    struct Case {
        // A bad size ends the whole list, so the good AFTER chip is not read. 4194304 K is 2^32
        // bytes and would wrap to 0 in 32 bits, so the check has to come before the multiplication
        // by 1024.
        std::string text;
        std::size_t chips;
        // The line of the size itself, not of the chip's first number; comment lines are counted
        // too.
        int line;
    } cases[] = {
        {Line(0, 1, 2, "2716") + Line(0, 2, 16385, "BIG") + Line(0, 3, 2, "AFTER"), 1, 2},
        {Line(0, 1, 2, "2716") + Line(0, 2, 2097152, "SIGN"), 1, 2},
        {Line(0, 1, 4194304, "WRAP"), 0, 1},
        {"99 x\n" + Line(0, 1, 0, "ZERO"), 0, 2},
        {Line(0, 1, -1, "NEGATIVE"), 0, 1},
        {"0 1 $80000000 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 HEX\n", 0, 1},
        // The size stands on the second line of its chip.
        {Line(0, 1, 2, "2716") + "0 2\n99999 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 TWO\n", 1, 3},
    };
    for (const auto& c : cases) ExpectStop(c.text, c.chips, c.line, "размер вне 1-16384");
    // The limits themselves are sizes.
    const auto chips = Chips(Line(0, 1, 1, "SMALL") + Line(0, 2, kMaxChipSizeK, "LARGEST"));
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].SizeK, 1024);
    EXPECT_EQ(chips[1].SizeK, 16 * 1024 * 1024);
}

TEST(ReadChipList, EndOfFileBeforeANumberReadsAsZero) {
    // Once a chip has begun, numbers missing at the end of the file count as 0: family 0, code 9
    // and size 8 are read, the other 22 columns become 0 and the name stays empty.
    const auto chips = Chips("0 9 8");
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].DeviceCode, 9);
    EXPECT_EQ(chips[0].SizeK, 8 * 1024);
    EXPECT_EQ(chips[0].DataWidth, 0);
    EXPECT_EQ(chips[0].Name, "");
}

// The counterpart of the zero rule above: when no number follows at all, no chip of zeros may
// appear. The byte 0x1A, the DOS end-of-file mark, ends the list in the same way.
TEST(ReadChipList, BlankEndOfFileMakesNoChip) {
    const char* tails[] = {"", "\n", "\r\n\r\n", "   \n\t\n  ", "\x1A"};
    for (const char* tail : tails) {
        // PrintToString escapes the control characters, which would otherwise be invisible in the
        // failure message.
        SCOPED_TRACE(testing::PrintToString(std::string(tail)));
        const auto chips = Chips(Line(0, 1, 2, "2716") + tail);
        ASSERT_EQ(chips.size(), 1u);
        EXPECT_EQ(chips[0].Name, "2716");
    }
    EXPECT_EQ(Chips("").size(), 0u);
    EXPECT_EQ(Chips("99 only a comment").size(), 0u);
}

TEST(ReadChipList, LastLineWithoutLineEnd) {
    const auto chips = Chips("0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 2716");
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].Name, "2716");
}

TEST(ReadChipList, StopsAtTheLimit) {
    std::string text;
    // One chip more than the limit. The remainder keeps the device codes within 0 to 63; the names
    // carry the running number and show where reading stopped.
    for (int i = 1; i <= kMaxChips + 1; ++i) text += Line(0, i % 64, 2, "C" + std::to_string(i));
    const auto chips = Chips(text);
    ASSERT_EQ(chips.size(), static_cast<std::size_t>(kMaxChips));
    EXPECT_EQ(chips.back().Name, "C150");

    // A small table: nothing is written past it.
    std::istringstream in(text);
    // Four slots with a limit of 3: the last slot is a sentinel that the reader must not touch.
    // The call also shows that a null error pointer is accepted when the table fills up.
    ChipEntry table[4];
    table[3].Name = "untouched";
    EXPECT_EQ(ReadChipList(in, table, 3, nullptr), 3);
    EXPECT_EQ(table[2].Name, "C3");
    EXPECT_EQ(table[3].Name, "untouched");
}

TEST(ReadChipList, TokenThatIsNotANumberStopsAtItsLine) {
    struct Case {
        std::string text;
        std::size_t chips;
        int line;
        // The text expected between the quotes of the message, which for a long token is its first
        // 20 characters and three dots.
        std::string token;
    } cases[] = {
        // Chip 2 has a word in place of its size: chip 1 stays.
        {"99 legend\n" + Line(0, 1, 2, "2716") + "0 2 abc 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 X\n" +
             Line(0, 3, 2, "AFTER"),
         1, 3, "abc"},
        // A comment line that forgot its number.
        {Line(0, 1, 2, "2716") + "# comment\n", 1, 2, "#"},
        // The bad token sits on the second line of a chip that runs over two.
        {"0 1 2 0 0 0 8\n1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 x1 NAME\n", 0, 2, "x1"},
        // Hex without digits, after CR LF line ends.
        {"99 a\r\n99 b\r\n0 $ 2\r\n", 0, 3, "$"},
        // A long token is quoted in part.
        {"0 1 " + std::string(40, '9') + "\n", 0, 1, std::string(20, '9') + "..."},
    };
    for (const auto& c : cases) ExpectStop(c.text, c.chips, c.line, "не число \"" + Utf8FromCp866(c.token) + "\"");
}

// The check of the catalogue names lines: each entry keeps the line where it
// starts.
TEST(ReadChipList, EntriesKnowTheLineTheyStartOn) {
    ListError err;
    const auto chips =
        Chips("99 legend\n\n" + Line(0, 1, 2, "A") + "  \n0 2 2 0 0 0 8\n1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 B\r\n" +
                  Line(0, 3, 2, "C") + "0 4 4y\n",
              &err);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].Line, 3);
    EXPECT_EQ(chips[1].Line, 5);
    EXPECT_EQ(chips[2].Line, 7);
    EXPECT_EQ(err.line, 8);
    EXPECT_EQ(err.token, "4y");
}

TEST(ReadChipList, TheBadTokenIsKeptWholeBesideTheText) {
    ListError err;
    // The text quotes 20 characters of it; the token keeps all 26.
    const std::string token = std::string(25, '9') + "x";
    Chips("0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 OK\n0 1 " + token + "\n", &err);
    EXPECT_EQ(err.line, 2);
    EXPECT_EQ(err.token, token);
    Chips("0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 x1 0 0 NAME\n", &err);
    EXPECT_EQ(err.token, "x1");
    // The same ListError is used again after two failures, so a clean read has to clear the old
    // token.
    Chips(Line(0, 1, 2, "2716"), &err);
    EXPECT_EQ(err.token, "");
}

TEST(ReadChipList, CleanListLeavesNoError) {
    ListError err;
    err.line = 7;
    err.text = "old";
    Chips(Line(0, 1, 2, "2716"), &err);
    EXPECT_EQ(err.line, 0);
    EXPECT_EQ(err.text, "");
}

TEST(ReadChipList, AnyByteValueIsSafe) {
    std::string text;
    for (int b = 0; b < 256; ++b) text.push_back(static_cast<char>(b));
    ListError err;
    // Here the bytes meet the number reader, beginning with NUL. What is read does not matter, so
    // nothing is compared; the test passes by coming to its end.
    Chips(text + "\n" + text, &err);  // must neither crash nor hang
    // The same bytes after 25 valid numbers, so that this time they go through the name reader.
    Chips("0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 " + text, &err);
    SUCCEED();
}

// Counted from 1, the maker takes positions 1 to 29, the part name 31 to 42 and the key 43 to 50;
// position 30 is skipped. Padding inside a field is kept, so D27C512 comes back with five blanks.
// A field that the line does not reach is empty, yet the line is still an entry.
TEST(ReadPartBase, CutsFieldsByPosition) {
    const auto b = ReadBase(BaseLine("Intel", "D27C512", "27C512") +
                            BaseLine("Atmel Corporation", "AT29C010A-12", "AT29C010") + "EXTRA TEXT\n");
    ASSERT_EQ(b.entries.size(), 3u);
    EXPECT_EQ(b.entries[0].PartName, "D27C512     ");
    EXPECT_EQ(b.entries[0].ChipKey, "27C512");
    EXPECT_EQ(b.entries[1].PartName, "AT29C010A-12");
    EXPECT_EQ(b.entries[1].ChipKey, "AT29C010");
    EXPECT_EQ(b.makers[1], "Intel                        ");
    EXPECT_EQ(b.makers[2], "Atmel Corporation            ");
    EXPECT_EQ(b.makers[3], "EXTRA TEXT");
}

TEST(ReadPartBase, EntriesKnowTheirLines) {
    const Base b =
        ReadBase("* comment\n\n" + BaseLine("Intel", "D2716", "2716") + "   \r\n" + BaseLine("AMD", "AM2716", "2716"));
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[0].Line, 3);
    EXPECT_EQ(b.entries[1].Line, 5);
}

TEST(ReadPartBase, ShortAndLongLines) {
    const std::string maker29 = "M" + std::string(28, '.');
    struct Case {
        std::string line;
        std::string maker, part, key;
    } cases[] = {
        {"Hitachi", "Hitachi", "", ""},
        {maker29 + "X", maker29, "", ""},  // position 30 is not read
        {maker29 + " HM6116", maker29, "HM6116", ""},
        {maker29 + " HM6116P     616", maker29, "HM6116P     ", "616"},
        {maker29 + " HM6116P     6116    ", maker29, "HM6116P     ", "6116    "},  // blanks belong to the key
        {maker29 + " HM6116P     ABCDEFGHIJKL", maker29, "HM6116P     ", "ABCDEFGH"},
        {maker29 + " HM6116P     6116\r", maker29, "HM6116P     ", "6116"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto b = ReadBase(c.line + "\n");
        ASSERT_EQ(b.entries.size(), 1u);
        EXPECT_EQ(b.makers[1], c.maker);
        EXPECT_EQ(b.entries[0].PartName, c.part);
        EXPECT_EQ(b.entries[0].ChipKey, c.key);
    }
}

// The overlong line still gives one entry: what lies beyond the cut is dropped up to the line end
// instead of being read as a second line. The key is 2716 and the first four x, because the key
// field is eight wide.
TEST(ReadPartBase, LineIsCutAt255Characters) {
    std::string longLine = BaseLine("Intel", "D2716", "2716");
    longLine.pop_back();                // its line end
    longLine += std::string(300, 'x');  // 346 characters in all
    const auto b = ReadBase(longLine + "\n" + BaseLine("Intel", "D2732", "2732"));
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[0].ChipKey, "2716xxxx");
    EXPECT_EQ(b.entries[1].PartName, "D2732       ");
    EXPECT_EQ(b.makerCount, 1);
}

TEST(ReadPartBase, CommentsAndBlankLinesAreNoEntries) {
    const auto b = ReadBase("* header\n\n" + BaseLine("Intel", "D2716", "2716") + "*Intel  comment\n   \n\t\n\r\n" +
                            BaseLine("Intel", "D2732", "2732"));
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.makerCount, 1);  // the comment between them does not split the group
    EXPECT_EQ(b.entries[1].MakerIndex, 1);
}

// A maker is compared with the one of the entry before it, not with the whole table. A, A, B, A
// therefore gives groups 1, 1, 2, 3, and the same name stands in two maker slots.
TEST(ReadPartBase, EveryChangeOfMakerStartsAGroup) {
    const auto b = ReadBase(BaseLine("A", "P1", "K1") + BaseLine("A", "P2", "K2") + BaseLine("B", "P3", "K3") +
                            BaseLine("A", "P4", "K4") + BaseLine("A ", "P5", "K5"));
    ASSERT_EQ(b.entries.size(), 5u);
    EXPECT_EQ(b.makerCount, 3);  // "A " padded is the same text as "A" padded
    const int16_t groups[] = {1, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.entries[static_cast<std::size_t>(i)].MakerIndex, groups[i]) << i;
    EXPECT_EQ(b.makers[1], b.makers[3]);

    // Without padding the texts differ in their blanks: two groups.
    const auto c = ReadBase("A\nA \n");
    EXPECT_EQ(c.makerCount, 2);
}

TEST(ReadPartBase, StopsAtTheEntryLimit) {
    std::string text;
    for (int i = 1; i <= kMaxBaseEntries + 1; ++i) text += BaseLine("Intel", "P" + std::to_string(i), "K");
    const auto b = ReadBase(text);
    ASSERT_EQ(b.entries.size(), static_cast<std::size_t>(kMaxBaseEntries));
    // The part name is padded to 12 characters, so only its beginning is compared. The limit is
    // 512, and the 513th line is not read into the table.
    EXPECT_EQ(b.entries.back().PartName.substr(0, 4), "P512");
}

// With two parts for each maker, the list must end at the first entry that would need a group too
// many. The entries before it stay, both parts of the last permitted maker included.
TEST(ReadPartBase, StopsAtTheMakerLimit) {
    std::string text;
    for (int i = 1; i <= kMaxMakers + 1; ++i) {
        text += BaseLine("Maker " + std::to_string(i), "P" + std::to_string(i) + "a", "K");
        text += BaseLine("Maker " + std::to_string(i), "P" + std::to_string(i) + "b", "K");
    }
    const auto b = ReadBase(text);
    EXPECT_EQ(b.makerCount, kMaxMakers);
    ASSERT_EQ(b.entries.size(), static_cast<std::size_t>(2 * kMaxMakers));
    EXPECT_EQ(b.entries.back().MakerIndex, kMaxMakers);
}

TEST(ReadPartBase, EmptyInput) {
    const auto b = ReadBase("");
    EXPECT_EQ(b.entries.size(), 0u);
    EXPECT_EQ(b.makerCount, 0);
}

}  // namespace
