// SPDX-License-Identifier: GPL-3.0-or-later
// Telling a data file's format by its content and by its name.
#include <gtest/gtest.h>

#include "buffer/data_format.h"

namespace {

// Checks how a data format is picked from leading text, from a file name and from a format word.
// The first two tests run tables of inputs, with Binary expected wherever neither text format is
// recognised. The last passes one variable through successive calls, so their order matters.
TEST(DataFormat, ByContent) {
    const struct {
        // "\x7F" stands apart from "ELF" in its row because a hex escape would also take the E as
        // a digit.
        const char* Head;
        DataFormat Format;
    } rows[] = {
        {":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n", DataFormat::IntelHex},
        {":00000001FF", DataFormat::IntelHex},
        {":0000000", DataFormat::Binary},  // too short for a record
        {":not hex at all", DataFormat::Binary},
        {"S00600004844521B\nS9030000FC\n", DataFormat::Srecord},
        {"S1130000", DataFormat::Srecord},
        {"S", DataFormat::Binary},
        {"SX", DataFormat::Binary},
        {"s1130000", DataFormat::Binary},
        {"\x7F"
         "ELF",
         DataFormat::Binary},
        {"", DataFormat::Binary},
        {"\n:00000001FF", DataFormat::Binary},  // the first line is empty
        // A UTF-8 byte-order mark before the first line is looked past.
        {"\xEF\xBB\xBF:00000001FF\r\n", DataFormat::IntelHex},
        {"\xEF\xBB\xBFS00600004844521B\n", DataFormat::Srecord},
        {"\xEF\xBB\xBF", DataFormat::Binary},
        {"\xEF\xBB:00000001FF", DataFormat::Binary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Head);
        EXPECT_EQ(FormatOfContent(row.Head), row.Format);
    }
    // The mark counts only when whole: two of its three bytes give 0, so nothing would be skipped.
    EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB\xBF:00000001FF"), 3u);
    EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB\xBF"), 3u);
    EXPECT_EQ(ByteOrderMarkLength("\xEF\xBB"), 0u);
    EXPECT_EQ(ByteOrderMarkLength(":00000001FF"), 0u);
}

// Case is ignored in the extension. A dot that begins the name, as in ".hex", or sits in a folder,
// as in "hex.d/dump", marks no extension.
TEST(DataFormat, ByName) {
    const struct {
        const char* Name;
        DataFormat Format;
    } rows[] = {
        {"dump.hex", DataFormat::IntelHex}, {"DUMP.HEX", DataFormat::IntelHex}, {"a.ihx", DataFormat::IntelHex},
        {"a/b.ihex", DataFormat::IntelHex}, {"fw.s19", DataFormat::Srecord},    {"fw.S28", DataFormat::Srecord},
        {"fw.s37", DataFormat::Srecord},    {"fw.srec", DataFormat::Srecord},   {"dump.bin", DataFormat::Binary},
        {"dump", DataFormat::Binary},       {".hex", DataFormat::Binary},       {"hex.d/dump", DataFormat::Binary},
        {"-", DataFormat::Binary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(FormatOfName(row.Name), row.Format);
    }
}

TEST(DataFormat, Words) {
    // Starts as Binary, so the first check passes only if the call really stores IntelHex.
    DataFormat f = DataFormat::Binary;
    EXPECT_TRUE(FormatFromWord("HEX", &f));
    EXPECT_EQ(f, DataFormat::IntelHex);
    EXPECT_TRUE(FormatFromWord("srec", &f));
    EXPECT_EQ(f, DataFormat::Srecord);
    EXPECT_STREQ(FormatWord(f), "srec");
    // An unknown word returns false and leaves the variable alone: it still holds Srecord from the
    // call before.
    EXPECT_FALSE(FormatFromWord("elf", &f));
    EXPECT_EQ(f, DataFormat::Srecord);
}

}  // namespace
