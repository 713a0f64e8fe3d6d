// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's text files, through the real binary against the
// emulator: a byte-order mark in front, a byte given two values, a line
// that is no record, and S-records high in the 32-bit address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/srec_file.h"
#include "cli/cli_fixture.h"
#include "support/srec_cases.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// S-records of `data` from `address` on, with 4-byte addresses.
std::string SrecFile(uint32_t address, const Bytes& data) {
    std::string text = SrecHeaderRecord();
    uint32_t records = 0;
    AppendSrecData(address, data.data(), data.size(), 4, text, &records);
    return text + SrecTailRecords(records, 4);
}

// A file saved with a byte-order mark is the text after it: programmed as
// its records say, whether its format is told by content or given.
TEST_F(CommandLineTest, ATextFileWithAByteOrderMarkIsReadAsText) {
    const Bytes data = RandomBytes(32768, 21);
    ASSERT_TRUE(sim().SetMemory(0, 5, data));
    ASSERT_EQ(Run({"read", "-c", "27C256", "-f", "fw.hex"}).Status, 0);
    ASSERT_EQ(Run({"read", "-c", "27C256", "-f", "fw.s19"}).Status, 0);
    link->WriteWorkFile("bom.hex", kBom + ReadText("fw.hex"));
    link->WriteWorkFile("bom.data", kBom + ReadText("fw.s19"));  // no telling extension
    const struct {
        std::vector<std::string> Args;
        const char* Input;  // standard input, for "-"
    } rows[] = {
        {{"-f", "bom.hex"}, nullptr},
        {{"-f", "bom.data"}, nullptr},
        {{"-f", "bom.hex", "--format", "hex"}, nullptr},
        {{"-f", "-"}, "bom.data"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Args[1]);
        ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
        std::vector<std::string> args{"program", "-c", "27C256"};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        const ChildResult r = Run(args, row.Input ? ReadText(row.Input) : std::string());
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(Eprom() == data);
    }
}

// A file that would lose or change bytes without a word is refused with its
// line, before the programmer hears a byte.
TEST_F(CommandLineTest, ALineThatWouldLoseOrChangeDataRefusesTheFile) {
    const std::string d = SrecLine('1', {0x00, 0x00, 0x41, 0x42, 0x43});
    const std::string end = SrecLine('9', {0x00, 0x00});
    link->WriteWorkFile("two.hex", ":03000000010203F7\r\n:00000001FF\r\n:0100020009F4\r\n");
    link->WriteWorkFile("lower.s19", d + "\n" + "s1" + d.substr(2) + "\n" + end + "\n");
    link->WriteWorkFile("blank.s19", d + "\r\n  " + d + "\r\n" + end + "\r\n");
    link->WriteWorkFile("comment.s19", d + "\n# made by hand\n" + end + "\n");
    const struct {
        const char* File;
        const char* Says;
    } rows[] = {
        {"two.hex", "two.hex: file damaged at line 3: two different values for one address 00002"},
        {"lower.s19", "lower.s19: file damaged at line 2: no \"S\" at the start"},
        {"blank.s19", "blank.s19: file damaged at line 2: no \"S\" at the start"},
        {"comment.s19", "comment.s19: file damaged at line 2: no \"S\" at the start"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        const ChildResult r = Run({"program", "-c", "27C256", "-f", row.File});
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(row.Says), std::string::npos) << r.Err;
    }
    EXPECT_TRUE(link->HostSent().empty());
}

// Addresses and offsets are unsigned to FFFFFFFF: an S-record file placed
// at 0x80000000 or at the very top of the address space loads from there.
TEST_F(CommandLineTest, SrecordsAtOrAboveTwoGibibytesLoad) {
    const Bytes data = RandomBytes(4096, 22);
    link->WriteWorkFile("high.s19", SrecFile(0x80000000u, data));
    link->WriteWorkFile("top.s19", SrecFile(0xFFFFF000u, data));
    for (const auto& [file, offset] : {std::pair{"high.s19", "80000000"}, std::pair{"top.s19", "FFFFF000"}}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
        const ChildResult r = Run({"program", "-c", "27C256", "-f", file, "--file-offset", offset});
        ASSERT_EQ(r.Status, 0) << r.Err;
        Bytes expected(32768, 0xFF);
        std::copy(data.begin(), data.end(), expected.begin());
        EXPECT_TRUE(Eprom() == expected);
    }
    const ChildResult r = Run({"program", "-c", "27C256", "-f", "top.s19", "--file-offset", "100000000"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--file-offset 100000000 is not a hex number"), std::string::npos) << r.Err;
}

}  // namespace
