// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue check: a catalogue with one fault of each kind is named line
// by line, the sample catalogue passes, and the check reads the files as the
// program does (its limits, its key matching, where its reader stops).

#include "chips/catalogue_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/catalogue_lines.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// One finding the check must give. The detail is matched only by a piece, so its wording may
// change as long as the figure or term that explains the fault stays in it.
struct Expected {
    const char* file;
    int line;
    CatalogueFault kind;
    const char* subject;
    const char* detailPart;  // a piece of the detail that names the figure
};

// Runs the check on two texts held in memory, the chip list first and the part base second. Both
// streams are always there, so a FileMissing finding cannot come from here; the tests of missing
// files call CheckCatalogue or CheckCatalogueIn directly.
std::vector<CatalogueFinding> Check(const std::string& chips, const std::string& parts) {
    std::istringstream c(chips), p(parts);
    return CheckCatalogue(&c, &p);
}

// All findings as text, one to a line, for the failure messages: when the count is wrong, the
// listing shows which finding is extra or lacking.
std::string Listing(const std::vector<CatalogueFinding>& findings) {
    std::string text;
    for (const auto& f : findings) text += FindingText(f) + "\n";
    return text;
}

TEST(CatalogueCheck, NamesEachFaultWithItsFileAndLine) {
    const std::string chips =
        "99 comment line\n" +                                              // 1
        ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "2764") +              // 2 clean
        ChipLine(0, 6, 16, kEpromModes, "1 0 1 0 1 1 1 1 0", "27128") +    // 3 RAM test on an EPROM
        ChipLine(0, 7, 16, kEpromModes, kEpromFlags, "2764") +             // 4 name twice
        ChipLine(0, 20, 16384, "0 2 1 16", kEpromFlags, "27C16MW") +       // 5 words past the buffer
        ChipLine(0, 16, 64, kEpromModes, "1 0 1 0 0 0 1 1 1", "27PAGE") +  // 6 page code on an EPROM
        ChipLine(2, 18, 32, "7 2 0 8", kFlashFlags, "AT29C010A") +         // 7 Vpp past the table
        ChipLine(2, 21, 128, "0 2 0 8", kFlashFlags, "AT29C010B") +        // 8 same first 8 characters
        ChipLine(8, 22, 1, "0 0 0 8", kFlashFlags, "ODDFAMILY") +          // 9 no such family
        ChipLine(4, 36, 1024, "0 1 0 8", "1 1 1 0 0 0 1 1 0", "24C8M") +   // 10 past 16 address bits
        ChipLine(0, 19, 64, kEpromModes, kEpromFlags, "27C1024");          // 11 word code, 8 data bits
    const std::string parts = "* comment\n" +                              // 1
                              BaseLine("Intel", "D2764", "2764") +         // 2
                              BaseLine("Intel", "D27999", "27999") +       // 3 no such chip
                              BaseLine("Intel", "D2764", "2764") +         // 4 part twice
                              BaseLine("AMD", "AM2764", "2764");           // 5 other maker: fine

    const Expected expected[] = {
        {"prgplus.lst", 3, CatalogueFault::FlagNotForFamily, "27128", "RAM test"},
        {"prgplus.lst", 4, CatalogueFault::NameTwice, "2764", "line 2"},
        {"prgplus.lst", 5, CatalogueFault::SizeOutOfRange, "27C16MW", "16777216 words"},
        {"prgplus.lst", 6, CatalogueFault::CodeAgainstFamily, "27PAGE", "128-byte sectors"},
        {"prgplus.lst", 7, CatalogueFault::ValueNotForChip, "AT29C010A", "Vpp 7"},
        {"prgplus.lst", 8, CatalogueFault::KeyTwice, "AT29C010B", "line 7"},
        {"prgplus.lst", 9, CatalogueFault::UnknownFamily, "ODDFAMILY", "family 8"},
        {"prgplus.lst", 10, CatalogueFault::SizeOutOfRange, "24C8M", "16 address bits"},
        {"prgplus.lst", 11, CatalogueFault::CodeAgainstFamily, "27C1024", "data width 8"},
        {"schf.lst", 3, CatalogueFault::KeyMatchesNoChip, "D27999", "\"27999\""},
        {"schf.lst", 4, CatalogueFault::NameTwice, "D2764", "line 2"},
    };
    const auto findings = Check(chips, parts);
    SCOPED_TRACE(Listing(findings));
    // Must stop the test on a mismatch, since the loop uses the index of a finding to read the
    // expected rows too.
    ASSERT_EQ(findings.size(), std::size(expected));
    for (size_t i = 0; i < findings.size(); ++i) {
        const auto& f = findings[i];
        const auto& x = expected[i];
        SCOPED_TRACE(FindingText(f));
        EXPECT_EQ(f.File, x.file);
        EXPECT_EQ(f.Line, x.line);
        // The std::string on one side makes this a comparison of text, and a failure prints the
        // names of the kinds instead of bare enum values.
        EXPECT_EQ(CatalogueFaultName(f.Kind), std::string(CatalogueFaultName(x.kind)));
        EXPECT_EQ(f.Subject, x.subject);
        EXPECT_NE(f.Detail.find(x.detailPart), std::string::npos) << f.Detail;
    }
    // One finding is compared whole, to hold the form "file:line: subject: detail" that the rows
    // above check only field by field.
    EXPECT_EQ(FindingText(findings[0]), "prgplus.lst:3: 27128: RAM test flag set, but only an SRAM takes the RAM test");
}

// A size outside what the reader takes stops the list at its line, as a word
// in place of a number does: the finding says so, and the part base's key
// then names no chip.
TEST(CatalogueCheck, ASizeTheReaderRefusesStopsTheList) {
    // Both sides of the range: 0 and -1 below it, 16385 one above it. 2097152 K is 2^31 bytes, one
    // more than a signed 32-bit integer holds, so a size multiplied out before its range is
    // checked would show here.
    for (const int size : {0, -1, 16385, 2097152}) {
        SCOPED_TRACE(size);
        const auto findings = Check(
            ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "A") + ChipLine(0, 5, size, kEpromModes, kEpromFlags, "X"),
            BaseLine("M", "P", "X"));
        SCOPED_TRACE(Listing(findings));
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_EQ(findings[0].Kind, CatalogueFault::SizeOutOfRange);
        EXPECT_EQ(findings[0].Line, 2);
        EXPECT_EQ(findings[0].Detail, "size " + std::to_string(size) +
                                          ": outside the 1 to 16384 K the program takes; the chips from this line on "
                                          "are not loaded");
        EXPECT_EQ(findings[1].Kind, CatalogueFault::KeyMatchesNoChip);
    }
}

// Every rule on a line that breaks only it; each row must give exactly its
// one finding, so that a rule that fires too widely fails the clean rows too.
TEST(CatalogueCheck, EachRuleOnItsOwn) {
    struct Row {
        const char* what;
        std::string line;
        CatalogueFault kind;  // FileMissing stands for "no finding"
        const char* detailPart;
    };
    // FileMissing is free to mean "no finding" because Check always hands over both streams.
    const CatalogueFault none = CatalogueFault::FileMissing;
    // The modes string holds Vpp, algorithm, Vcc and data width in that order: "0 4 1 8" is
    // algorithm 4 with 8 data bits. Of the nine flags the second is erase, the fourth the security
    // bit, the fifth the RAM test, the sixth the mode change, the eighth the blank check and the
    // ninth the read of the identification. A row for a flag differs from a clean one of its
    // family in that place.
    const Row rows[] = {
        {"clean EPROM", ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "X"), none, ""},
        {"erase on an EPROM", ChipLine(0, 5, 8, kEpromModes, "1 1 1 0 0 1 1 1 1", "X"),
         CatalogueFault::FlagNotForFamily, "UV"},
        {"erase on an SRAM", ChipLine(3, 33, 2, "3 3 0 8", "1 1 1 0 1 0 1 0 0", "X"), CatalogueFault::FlagNotForFamily,
         "nothing to erase"},
        {"clean SRAM", ChipLine(3, 33, 2, "3 3 0 8", "1 0 1 0 1 0 1 0 0", "X"), none, ""},
        {"blank check on an SRAM", ChipLine(3, 33, 2, "3 3 0 8", "1 0 1 0 1 0 1 1 0", "X"),
         CatalogueFault::FlagNotForFamily, "blank"},
        {"security bit on a FLASH", ChipLine(2, 18, 32, "0 2 0 8", "1 1 1 1 0 0 1 1 1", "X"),
         CatalogueFault::FlagNotForFamily, "security bit"},
        {"security bit on a MICRO", ChipLine(1, 28, 4, "1 0 0 8", "1 0 1 1 0 1 1 1 0", "X"), none, ""},
        {"read id on a *SEEPROM", ChipLine(4, 36, 1, "0 1 0 8", "1 1 1 0 0 0 1 1 1", "X"),
         CatalogueFault::FlagNotForFamily, "identification"},
        {"mode change on a *PIC", ChipLine(5, 42, 1, "3 3 0 8", "1 0 1 1 0 1 1 1 0", "X"),
         CatalogueFault::FlagNotForFamily, "mode change"},
        {"clean *AVR", ChipLine(6, 46, 1, "3 3 0 8", "1 1 1 1 0 0 1 1 1", "X"), none, ""},
        {"algorithm past the table", ChipLine(0, 5, 8, "0 4 1 8", kEpromFlags, "X"), CatalogueFault::ValueNotForChip,
         "algorithm 4"},
        {"Vcc past the table", ChipLine(0, 5, 8, "0 1 2 8", kEpromFlags, "X"), CatalogueFault::ValueNotForChip,
         "Vcc 2"},
        {"*SEEPROM block size code 6", ChipLine(4, 36, 1, "0 6 0 8", "1 1 1 0 0 0 1 1 0", "X"),
         CatalogueFault::ValueNotForChip, "algorithm 6"},
        {"*SEEPROM block size code 5", ChipLine(4, 36, 1, "1 5 0 8", "1 1 1 0 0 0 1 1 0", "X"), none, ""},
        {"option column 2 on code 30", ChipLine(2, 30, 32, "2 0 0 8", kFlashFlags, "X"),
         CatalogueFault::ValueNotForChip, "flag bit"},
        {"size at 24 bits", ChipLine(0, 5, 16384, kEpromModes, kEpromFlags, "X"), none, ""},
        {"word chip past the buffer", ChipLine(0, 19, 16384, "0 2 1 16", kEpromFlags, "X"),
         CatalogueFault::SizeOutOfRange, "buffer"},
        {"code 30 past 20 bits", ChipLine(2, 30, 2048, "0 0 0 8", kFlashFlags, "X"), CatalogueFault::SizeOutOfRange,
         "20 address bits"},
        {"*SEEPROM at 16 bits", ChipLine(4, 41, 512, "1 4 0 8", "1 1 1 0 0 0 1 1 0", "X"), none, ""},
        {"code 15 on a FLASH", ChipLine(2, 15, 4, "0 0 0 8", kFlashFlags, "X"), CatalogueFault::CodeAgainstFamily,
         "microcontroller"},
        {"code 17 on a *SEEPROM", ChipLine(4, 17, 1, "0 1 0 8", "1 1 1 0 0 0 1 1 0", "X"),
         CatalogueFault::CodeAgainstFamily, "256-byte"},
        {"data width 16 on an ordinary code", ChipLine(0, 5, 8, "0 1 1 16", kEpromFlags, "X"),
         CatalogueFault::CodeAgainstFamily, "data width 16"},
        {"mode change on code 16", ChipLine(2, 16, 64, "0 0 0 8", "1 1 1 0 0 1 1 1 1", "X"),
         CatalogueFault::CodeAgainstFamily, "modes from the programmer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The part points to X, the name every row uses. A chip with a fault of these kinds must
        // still be found by its key, or a KeyMatchesNoChip would come as a second finding and
        // break the count of one.
        const auto findings = Check(row.line, BaseLine("M", "P", "X"));
        SCOPED_TRACE(Listing(findings));
        if (row.kind == none) {
            EXPECT_TRUE(findings.empty());
            continue;
        }
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].Kind, row.kind);
        EXPECT_EQ(findings[0].Line, 1);
        EXPECT_NE(findings[0].Detail.find(row.detailPart), std::string::npos) << findings[0].Detail;
    }
}

TEST(CatalogueCheck, ReadsAsTheProgramReads) {
    const std::string part = BaseLine("M", "P", "A");
    {
        SCOPED_TRACE("a bad token stops the list; parts of the chips behind it name nothing");
        const auto f = Check(ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "A") + "0 6 1x 0 1 1 8\n" +
                                 ChipLine(0, 7, 8, kEpromModes, kEpromFlags, "B"),
                             part + BaseLine("M", "Q", "B"));
        SCOPED_TRACE(Listing(f));
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].Kind, CatalogueFault::Unreadable);
        EXPECT_EQ(f[0].Line, 2);
        EXPECT_NE(f[0].Detail.find("\"1x\""), std::string::npos);
        EXPECT_EQ(f[1].Kind, CatalogueFault::KeyMatchesNoChip);
        EXPECT_EQ(f[1].Line, 2);
    }
    {
        SCOPED_TRACE("chip 151 is past the table");
        std::string chips;
        // 152 chips for a table of 150: two are too many, yet one finding is wanted, at the first
        // of them. The names differ within 8 characters, so no KeyTwice mixes in, and the part
        // uses C1, which is loaded.
        for (int i = 1; i <= 152; ++i) chips += ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "C" + std::to_string(i));
        const auto f = Check(chips, BaseLine("M", "P", "C1"));
        ASSERT_EQ(f.size(), 1u) << Listing(f);
        EXPECT_EQ(f[0].Kind, CatalogueFault::PastLimit);
        EXPECT_EQ(f[0].Line, 151);
    }
    {
        SCOPED_TRACE("maker group 65 is past the table");
        std::string parts;
        for (int i = 1; i <= 66; ++i) parts += BaseLine("Maker" + std::to_string(i), "P", "A");
        const auto f = Check(ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "A"), parts);
        ASSERT_EQ(f.size(), 1u) << Listing(f);
        EXPECT_EQ(f[0].Kind, CatalogueFault::PastLimit);
        EXPECT_EQ(f[0].File, "schf.lst");
        EXPECT_EQ(f[0].Line, 65);
    }
    {
        SCOPED_TRACE("blanks after a short key are part of it");
        // The key is padded to 8 characters and compared with the blanks in it, so it differs from
        // the name 2764. The detail must mention the blanks, which cannot be seen in the list.
        const auto f = Check(ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "2764"), BaseLine("M", "P", "2764    "));
        ASSERT_EQ(f.size(), 1u) << Listing(f);
        EXPECT_EQ(f[0].Kind, CatalogueFault::KeyMatchesNoChip);
        EXPECT_NE(f[0].Detail.find("blanks"), std::string::npos);
    }
    {
        SCOPED_TRACE("a key of 8 matches a longer name by its first 8 characters");
        const auto f = Check(ChipLine(0, 5, 8, kEpromModes, kEpromFlags, "AT29C010A"), BaseLine("M", "P", "AT29C010"));
        EXPECT_TRUE(f.empty()) << Listing(f);
    }
}

TEST(CatalogueCheck, MissingAndEmptyFiles) {
    // A null stream stands for a file that could not be opened. No system reason is known here, so
    // the text ends after "cannot be opened", and without a line the file name stands alone.
    const auto missing = CheckCatalogue(nullptr, nullptr);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(FindingText(missing[0]), "prgplus.lst: cannot be opened");
    EXPECT_EQ(FindingText(missing[1]), "schf.lst: cannot be opened");

    // Files with comment lines only can be read but hold no entry, and each of the two gets its
    // own finding.
    const auto empty = Check("99 nothing\n", "* nothing\n");
    ASSERT_EQ(empty.size(), 2u) << Listing(empty);
    EXPECT_EQ(empty[0].Kind, CatalogueFault::NoEntry);
    EXPECT_EQ(empty[1].Kind, CatalogueFault::NoEntry);
}

TEST(CatalogueCheck, SampleCataloguePasses) {
    // The lists are read from the source tree, so an edit to them that breaks any rule of the
    // check fails this test.
    const auto findings = CheckCatalogueIn(fs::path(VERTAN_SOURCE_DIR) / "data");
    EXPECT_TRUE(findings.empty()) << Listing(findings);
}

TEST(CatalogueCheck, ReadsTheFilesOfAFolder) {
    ScratchDir dir;
    // The stream is a temporary that is closed at the end of this statement, so the line is on
    // disk before the check opens the file. No schf.lst is written: the chip list must be checked
    // all the same, and the finding for the absent file carries the system's reason.
    std::ofstream(dir.Path() / "prgplus.lst") << ChipLine(0, 5, 8, kEpromModes, "1 0 1 0 1 1 1 1 0", "2764");
    const auto findings = CheckCatalogueIn(dir.Path());
    ASSERT_EQ(findings.size(), 2u) << Listing(findings);
    EXPECT_EQ(FindingText(findings[0]), "prgplus.lst:1: 2764: RAM test flag set, but only an SRAM takes the RAM test");
    EXPECT_EQ(FindingText(findings[1]), "schf.lst: cannot be opened: No such file or directory");
}

}  // namespace
