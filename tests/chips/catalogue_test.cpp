// SPDX-License-Identifier: GPL-3.0-or-later
// LoadCatalogue on files in a scratch working directory, and the derivation
// of the current chip's fields.

#include "chips/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "app/settings.h"
#include "core/unit.h"
#include "support/scratch_dir.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

namespace fs = std::filesystem;

// Loads small chip lists, part bases and settings files from a scratch working directory and looks
// at the tables in TestCatalogue and the current chip's fields in TestUnit. The tests share both
// objects, so the fixtures reset them around each test. The second fixture loads once to fill the
// text tables, then puts hand-made rows into the chip table and calls DeriveChipParameters
// directly. File names are mostly relative to the working directory, so the scratch directory has
// to exist while files are written and loaded.
void WriteFile(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// Fresh zero TestUnit, as at process start.
void ResetAppState() { ResetTestUnit(); }

// One line of prgplus.lst: seven numbers, the flags, eight zeros, the option and the name, ended
// by CR LF. `flags` must hold exactly nine figures, or the fields behind it move along. The size
// is in K, which for family 4 means Kbit.
std::string ChipLine(int family, int device, int size, int vpp, int alg, int vcc, int width, const std::string& flags,
                     int option, const std::string& name) {
    return std::to_string(family) + " " + std::to_string(device) + " " + std::to_string(size) + " " +
           std::to_string(vpp) + " " + std::to_string(alg) + " " + std::to_string(vcc) + " " + std::to_string(width) +
           " " + flags + " 0 0 0 0 0 0 0 0 " + std::to_string(option) + " " + name + "\r\n";
}

const std::string kEpromFlags = "1 0 1 0 0 1 1 1 1";  // program compare modechange read blank id

const std::string kChipList = "99 test list\r\n" + ChipLine(0, 10, 64, 0, 2, 1, 8, kEpromFlags, 0, "27C512") +  // 1
                              ChipLine(4, 37, 2, 0, 2, 0, 8, "1 1 1 0 0 0 1 1 0", 0, "24C02") +                 // 2
                              ChipLine(1, 15, 4, 1, 0, 1, 8, "1 1 1 1 0 0 1 1 1", 1, "AT89C51") +               // 3
                              ChipLine(3, 33, 2, 3, 3, 0, 8, "1 0 1 0 1 0 1 0 0", 0, "6116");                   // 4

// Two makers with three parts. The 6116 has no part here, and the list still loads without an
// error: a chip need not be in the part base.
const std::string kPartBase =
    "* test base\r\n"
    "Intel                         D27C512     27C512\r\n"
    "Atmel                         AT24C02     24C02\r\n"
    "Atmel                         AT89C51     AT89C51\r\n";

class CatalogueTest : public testing::Test {
protected:
    void SetUp() override { ResetAppState(); }
    void TearDown() override {
        // The tables go back to empty, so that no chip and no error text of this test is left for
        // the next one.
        TestCatalogue = Catalogue{};
        ResetAppState();
    }
    // As a member it is made before SetUp and removed after TearDown, so it lasts for the whole
    // test.
    ScratchDir dir_;
};

TEST_F(CatalogueTest, LoadsBothListsAndMakesChipOneCurrent) {
    WriteFile("prgplus.lst", kChipList);
    WriteFile("schf.lst", kPartBase);
    // The reading of the settings is handed in as a function; with nullptr in its place that step
    // is left out.
    LoadCatalogue(TestUnit, LoadSettings);

    const auto& s = TestUnit;
    EXPECT_EQ(s.CatalogueMissing, 0);
    EXPECT_EQ(TestCatalogue.Error, "");
    EXPECT_EQ(s.ChipCount, 4);
    EXPECT_EQ(s.BaseCount, 3);
    // Two Atmel lines in a row share one maker, so three parts give two makers. Makers and parts
    // are numbered from 1, and the third part points to maker 2.
    EXPECT_EQ(TestCatalogue.MakerCount, 2);
    // Just the first five characters are compared; whether blanks follow in the stored name is
    // left open.
    EXPECT_EQ(TestCatalogue.MakerNames[2].substr(0, 5), "Atmel");
    EXPECT_EQ(TestCatalogue.PartBase[3].ChipKey, "AT89C51");
    EXPECT_EQ(TestCatalogue.PartBase[3].MakerIndex, 2);

    // Settings defaults (no vertan.cfg).
    EXPECT_EQ(s.PortIndex, 0);
    EXPECT_EQ(s.ChipIndex, 1);
    EXPECT_EQ(s.LastBaseEntry, 1);
    EXPECT_EQ(s.FileFormat, 1);
    EXPECT_EQ(s.FormatText, "BIN");

    EXPECT_EQ(s.ChipName, "27C512");
    EXPECT_EQ(s.DeviceCode, 10);
    EXPECT_EQ(s.FamilyCode, 0);
    // 64 K are 64 * 1024 = 65536 bytes, and the last address is one less. The range and the start
    // and end addresses cover the whole chip after loading.
    EXPECT_EQ(s.ChipSize, 65536);
    EXPECT_EQ(s.RangeStart, 0);
    EXPECT_EQ(s.RangeEnd, 65535);
    EXPECT_EQ(s.StartAddress, 0);
    EXPECT_EQ(s.EndAddress, 65535);
    // The chip's line carries the indices 0, 2 and 1 for Vpp, algorithm and Vcc; these are the
    // texts in those slots, counted from 0.
    EXPECT_EQ(s.VppText, "Vpp=12.50V");
    EXPECT_EQ(s.VccText, ", Vcc=6.00V");
    EXPECT_EQ(s.AlgorithmText, "QUICK PULSE");
    EXPECT_EQ(s.OpSupportedModeChange, 1);
    EXPECT_EQ(s.OpSupportedErase, 0);

    // 2 is a start value set once both lists have loaded. A later test takes an AutoVerify of 0 as
    // the sign that loading stopped before this step.
    EXPECT_EQ(s.AutoVerify, 2);
    EXPECT_EQ(s.TurboMode, 0);
    EXPECT_EQ(s.RunningSum, 0);
    EXPECT_EQ(s.SumFlag, 0);
    EXPECT_EQ(s.ViewerRowCount, 0);
    EXPECT_EQ(s.SpeedDropped, 0);
    EXPECT_EQ(s.FileOffset, 0);
    EXPECT_EQ(s.BufferLength, 0);
}

TEST_F(CatalogueTest, FillsTheTextTables) {
    WriteFile("prgplus.lst", kChipList);
    WriteFile("schf.lst", kPartBase);
    LoadCatalogue(TestUnit, LoadSettings);
    const char* vpp[] = {"Vpp=12.50V", "Vpp=21.00V", "Vpp=25.00V", "Vpp=  . V", "Vpp=**.**V"};
    const char* alg[] = {"STANDARD 50ms", "INTELLIGENT 1ms 3X", "QUICK PULSE", "DATA POLLING"};
    EXPECT_EQ(VppCount, 5);
    EXPECT_EQ(VccCount, 2);
    EXPECT_EQ(AlgorithmCount, 4);
    // Runs over all the slots, not just the filled ones: the slots behind the last text must be
    // empty, since an index from the chip list may point there.
    for (int i = 0; i < kTextSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VppTexts[i], i < 5 ? vpp[i] : "");
        EXPECT_EQ(AlgorithmTexts[i], i < 4 ? alg[i] : "");
    }
    EXPECT_EQ(VccTexts[0], ", Vcc=5.00V");
    EXPECT_EQ(VccTexts[1], ", Vcc=6.00V");
    EXPECT_EQ(VccTexts[2], "");
    // File formats are counted from 1, as FileFormat is, while the voltage and algorithm texts
    // start at slot 0.
    EXPECT_EQ(FormatNames[1], "BIN");
    EXPECT_EQ(FormatNames[2], "HEX");
}

TEST_F(CatalogueTest, StoredChipAndFormatAreApplied) {
    WriteFile("prgplus.lst", kChipList);
    WriteFile("schf.lst", kPartBase);
    // The numbers are port, chip and format. The port is stored counted from 1 and becomes
    // PortIndex 1; chip 3 and format 2 are used as they are, which gives AT89C51 and HEX.
    WriteFile("vertan.cfg", "2 3 2\r\n");
    LoadCatalogue(TestUnit, LoadSettings);
    EXPECT_EQ(TestUnit.PortIndex, 1);
    EXPECT_EQ(TestUnit.ChipIndex, 3);
    EXPECT_EQ(TestUnit.ChipName, "AT89C51");
    EXPECT_EQ(TestUnit.DeviceCode, 15);
    EXPECT_EQ(TestUnit.FormatText, "HEX");
    EXPECT_EQ(TestUnit.EndAddress, 4095);
}

TEST_F(CatalogueTest, ANamedFolderWithoutSettingsMakesChipOneCurrent) {
    // The lists of another folder win over the working folder's; no
    // settings file is read, the one in the working folder included.
    fs::create_directory("lists");
    WriteFile("lists/prgplus.lst", kChipList);
    WriteFile("lists/schf.lst", kPartBase);
    // One other chip in the working folder: a count of 4 and the name 27C512 below can then come
    // from the named folder alone.
    WriteFile("prgplus.lst", ChipLine(0, 3, 8, 0, 0, 0, 8, kEpromFlags, 0, "OTHER"));
    WriteFile("schf.lst", kPartBase);
    WriteFile("vertan.cfg", "2 3 2\r\n");
    LoadCatalogue(TestUnit, nullptr, "lists");
    EXPECT_EQ(TestUnit.CatalogueMissing, 0);
    EXPECT_EQ(TestUnit.ChipCount, 4);
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.ChipName, "27C512");
    EXPECT_EQ(TestUnit.PortIndex, 0);
    // The settings step sets the default format 1 as well. Left out, it leaves the 0 from the
    // reset, and neither the port nor the chip of vertan.cfg is taken.
    EXPECT_EQ(TestUnit.FileFormat, 0);
    EXPECT_EQ(TestUnit.EndAddress, 0xFFFF);

    TestCatalogue = Catalogue{};
    fs::remove("lists/schf.lst");
    LoadCatalogue(TestUnit, nullptr, "lists");
    EXPECT_EQ(TestUnit.CatalogueMissing, 1);  // no pairing with the working folder's part base
}

TEST_F(CatalogueTest, StoredChipBeyondTheListSelectsChipOne) {
    WriteFile("prgplus.lst", kChipList);
    WriteFile("schf.lst", kPartBase);
    // Chip 5 is one past the four in the list, as can happen when the list has become shorter
    // since the settings were saved.
    WriteFile("vertan.cfg", "1 5 1\r\n");
    LoadCatalogue(TestUnit, LoadSettings);
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.ChipName, "27C512");
}

TEST_F(CatalogueTest, MissingOrEmptyListStopsLoadingEarly) {
    // The chip list is read first, so its four chips stay counted when the part base turns out to
    // be missing or empty. A file of comments counts the same as no file.
    struct Case {
        const char* what;
        bool chipList, partBase;
        std::string chipText, baseText;
        int16_t chipCount;
    } cases[] = {
        {"no prgplus.lst", false, true, "", kPartBase, 0},
        {"prgplus.lst of comments only", true, true, "99 nothing\r\n\r\n", kPartBase, 0},
        {"no schf.lst", true, false, kChipList, "", 4},
        {"schf.lst of comments only", true, true, kChipList, "* nothing\r\n\r\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppState();
        // Files from the case before would still be there; removing one that does not exist is no
        // error.
        fs::remove("prgplus.lst");
        fs::remove("schf.lst");
        if (c.chipList) WriteFile("prgplus.lst", c.chipText);
        if (c.partBase) WriteFile("schf.lst", c.baseText);
        // The three numbers differ from what a reset leaves, so a settings file read by mistake
        // would show in the fields below.
        WriteFile("vertan.cfg", "2 2 2\r\n");
        LoadCatalogue(TestUnit, LoadSettings);
        EXPECT_EQ(TestUnit.CatalogueMissing, 1);
        EXPECT_EQ(TestUnit.ChipCount, c.chipCount);
        // Nothing after the lists was done: the settings were not read, no
        // chip was derived, the start values are still zero.
        EXPECT_EQ(TestUnit.PortIndex, 0);
        EXPECT_EQ(TestUnit.ChipIndex, 0);
        EXPECT_EQ(TestUnit.FileFormat, 0);
        EXPECT_EQ(TestUnit.AutoVerify, 0);
        EXPECT_EQ(TestUnit.OpSupportedRead, 0);
        EXPECT_EQ(TestUnit.ChipName, "");
        EXPECT_EQ(TestUnit.FormatText, "");
    }
}

TEST_F(CatalogueTest, BadTokenKeepsTheChipsBeforeItAndSaysWhere) {
    // A word for a number, and a size the address arithmetic cannot hold.
    const struct {
        // "2K" begins with a digit but is no number as a whole. 2097152 is a number, but as K it
        // makes 2^31 bytes, one more than a signed 32-bit size can hold.
        const char* size;
        const char* what;
    } cases[] = {{"2K", "не число \"2K\""}, {"2097152", "размер вне 1-16384"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFile("prgplus.lst",
                  kChipList + "0 9 " + c.size + " 0 0 0 8 " + kEpromFlags + " 0 0 0 0 0 0 0 0 0 BAD\r\n");
        WriteFile("schf.lst", kPartBase);
        LoadCatalogue(TestUnit, LoadSettings);
        // An error behind the first chip does not make the catalogue missing: the four good chips
        // stay usable and the first becomes current.
        EXPECT_EQ(TestUnit.CatalogueMissing, 0);
        EXPECT_EQ(TestUnit.ChipCount, 4);
        // The message is kept in CP866 and is turned into UTF-8 here, to compare it with the text
        // in this source.
        EXPECT_EQ(Utf8FromCp866(TestCatalogue.Error), std::string("Ошибка в файле prgplus.lst, строка 6: ") + c.what);
        EXPECT_LE(TestCatalogue.Error.size() + 2, 58u);  // the message line holds it up to line 999
        EXPECT_EQ(TestUnit.ChipName, "27C512");
        // The line number and the refused word are also kept on their own, apart from the message.
        EXPECT_EQ(TestCatalogue.ListErr.line, 6);
        EXPECT_EQ(TestCatalogue.ListErr.token, c.size);
    }
}

TEST_F(CatalogueTest, BadTokenOnTheFirstChipLeavesNoCatalogue) {
    WriteFile("prgplus.lst", "0 1 two\r\n");
    WriteFile("schf.lst", kPartBase);
    LoadCatalogue(TestUnit, LoadSettings);
    // The bad word is on the first chip's line, so no chip is loaded and the list counts as
    // missing. The message is set all the same and names the line.
    EXPECT_EQ(TestUnit.CatalogueMissing, 1);
    EXPECT_EQ(TestCatalogue.Error, "Ошибка в файле prgplus.lst, строка 1: не число \"two\""_cp);
}

// DeriveChipParameters on hand-made table rows.
class DeriveTest : public testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        // Local to SetUp: the folder goes when SetUp ends, since the tests of this class need just
        // the tables in memory.
        ScratchDir dir;
        WriteFile("prgplus.lst", kChipList);
        WriteFile("schf.lst", kPartBase);
        LoadCatalogue(TestUnit, LoadSettings);  // fills the text tables
    }
    void TearDown() override {
        TestCatalogue = Catalogue{};
        ResetAppState();
    }
    // Puts a row into slot 5 and makes it current, as ApplyChip does.
    void Derive(const ChipEntry& e) {
        // Slot 5 is the first one behind the four chips that SetUp loaded.
        TestCatalogue.Chips[5] = e;
        TestUnit.DeviceCode = e.DeviceCode;
        DeriveChipParameters(TestUnit, 5);
    }
    // SizeK holds the size already multiplied by 1024, in spite of its name: 2 is stored as 2048.
    // The operation flags keep the defaults of ChipEntry unless a test sets them.
    static ChipEntry Row(uint8_t family, uint8_t device, int32_t sizeK, uint8_t vpp, uint8_t alg, uint8_t vcc) {
        ChipEntry e;
        e.Family = family;
        e.DeviceCode = device;
        e.SizeK = sizeK * 1024;
        e.VppIndex = vpp;
        e.AlgorithmIndex = alg;
        e.VccIndex = vcc;
        e.DataWidth = 8;
        e.Name = "ROW";
        return e;
    }
};

TEST_F(DeriveTest, SizeOfFamilyFourIsInKbit) {
    // 2 Kbit are 2048 bits, and divided by 8 that makes 256 bytes. The same 2 in family 0 below
    // stays 2048 bytes.
    Derive(Row(4, 37, 2, 0, 2, 0));
    EXPECT_EQ(TestUnit.ChipSize, 256);
    EXPECT_EQ(TestUnit.RangeEnd, 255);
    Derive(Row(0, 1, 2, 2, 0, 0));
    EXPECT_EQ(TestUnit.ChipSize, 2048);
    EXPECT_EQ(TestUnit.RangeEnd, 2047);
    EXPECT_EQ(TestUnit.RangeStart, 0);
}

TEST_F(DeriveTest, OptionDeviceCodesForceTheirModes) {
    for (uint8_t code : {15, 16, 30}) {
        SCOPED_TRACE(static_cast<int>(code));
        // The row's own figures are 1, 0 and 1 for Vpp, algorithm and Vcc. For these codes they
        // are not table indices: they move to the three option flags, and the indices become 3, 3
        // and 0.
        Derive(Row(1, code, 4, 1, 0, 1));
        EXPECT_EQ(TestUnit.VppIndex, 3);
        EXPECT_EQ(TestUnit.AlgorithmIndex, 3);
        EXPECT_EQ(TestUnit.VccIndex, 0);
        EXPECT_EQ(TestUnit.VppOptionFlag, 1);
        EXPECT_EQ(TestUnit.AlgorithmOptionFlag, 0);
        EXPECT_EQ(TestUnit.VccOptionFlag, 1);
        EXPECT_EQ(TestUnit.VppText, "Vpp=  . V");
        EXPECT_EQ(TestUnit.VccText, ", Vcc=5.00V");
        EXPECT_EQ(TestUnit.AlgorithmText, "DATA POLLING");
    }
}

TEST_F(DeriveTest, OtherDeviceCodesLeaveTheOptionFlagsAlone) {
    // 7, 8 and 9 occur in none of the rows below, so a flag that was written to would show.
    TestUnit.VppOptionFlag = 7;
    TestUnit.AlgorithmOptionFlag = 8;
    TestUnit.VccOptionFlag = 9;
    // 14, 17 and 31 are neighbours of the option codes 15, 16 and 30, to catch a test for a range
    // that is too wide.
    for (uint8_t code : {14, 17, 19, 31}) {
        SCOPED_TRACE(static_cast<int>(code));
        Derive(Row(0, code, 4, 1, 0, 1));
        EXPECT_EQ(TestUnit.VppIndex, 1);
        EXPECT_EQ(TestUnit.AlgorithmIndex, 0);
        EXPECT_EQ(TestUnit.VccIndex, 1);
        EXPECT_EQ(TestUnit.VppOptionFlag, 7);
        EXPECT_EQ(TestUnit.AlgorithmOptionFlag, 8);
        EXPECT_EQ(TestUnit.VccOptionFlag, 9);
    }
}

TEST_F(DeriveTest, TextsOnlyForFamiliesBelowThree) {
    for (uint8_t family = 0; family < 10; ++family) {
        SCOPED_TRACE(static_cast<int>(family));
        // The indices 2, 1 and 1 have texts in their tables, so an empty text from family 3 on is
        // due to the family alone.
        Derive(Row(family, 40, 8, 2, 1, 1));
        if (family < 3) {
            EXPECT_EQ(TestUnit.VppText, "Vpp=25.00V");
            EXPECT_EQ(TestUnit.VccText, ", Vcc=6.00V");
            EXPECT_EQ(TestUnit.AlgorithmText, "INTELLIGENT 1ms 3X");
        } else {
            EXPECT_EQ(TestUnit.VppText, "");
            EXPECT_EQ(TestUnit.VccText, "");
            EXPECT_EQ(TestUnit.AlgorithmText, "");
        }
    }
}

TEST_F(DeriveTest, IndexPastATableGivesAnEmptyText) {
    struct Case {
        uint8_t vpp, alg, vcc;
    } cases[] = {{5, 4, 2}, {9, 9, 9}, {10, 10, 10}, {255, 200, 77}};
    for (const auto& c : cases) {
        // int{} is needed for the message, as a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int{c.vpp} << "/" << int{c.alg} << "/" << int{c.vcc});
        Derive(Row(0, 40, 8, c.vpp, c.alg, c.vcc));
        EXPECT_EQ(TestUnit.VppText, "");
        EXPECT_EQ(TestUnit.AlgorithmText, "");
        EXPECT_EQ(TestUnit.VccText, "");
        // The index itself is kept as the row gives it and not brought into range; just the text
        // stays empty.
        EXPECT_EQ(TestUnit.VppIndex, c.vpp);
    }
}

TEST_F(DeriveTest, CopiesTheRowAndClearsTheIdBytes) {
    ChipEntry e = Row(2, 40, 128, 0, 2, 0);
    e.DataWidth = 16;
    // The flags get the values 1 to 9, so that two fields swapped in the copying would be noticed;
    // the loop below expects them in this order.
    e.OpSupportedProgram = 1;
    e.OpSupportedErase = 2;
    e.OpSupportedCompare = 3;
    e.OpSupportedSecurityBit = 4;
    e.OpSupportedRamTest = 5;
    e.OpSupportedModeChange = 6;
    e.OpSupportedRead = 7;
    e.OpSupportedBlankCheck = 8;
    e.OpSupportedReadId = 9;
    e.Option = 1;
    e.Name = "AT29C010A";
    // These are not zero beforehand, so the zeros checked below must come from the derivation.
    // Identification bytes read from one chip must not stay when another becomes current.
    TestUnit.IdBytes[0] = 0x1F;
    TestUnit.IdBytes[1] = 0xD5;
    TestUnit.IdBytes[2] = 0x01;
    Derive(e);
    const auto& s = TestUnit;
    EXPECT_EQ(s.ChipName, "AT29C010A");
    EXPECT_EQ(s.FamilyCode, 2);
    EXPECT_EQ(s.DataWidth, 16);
    const int16_t flags[] = {s.OpSupportedProgram,     s.OpSupportedErase,      s.OpSupportedCompare,
                             s.OpSupportedSecurityBit, s.OpSupportedRamTest,    s.OpSupportedModeChange,
                             s.OpSupportedRead,        s.OpSupportedBlankCheck, s.OpSupportedReadId};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(flags[i], i + 1) << i;
    EXPECT_EQ(s.ChipOption, 1);
    EXPECT_EQ(s.IdBytes[0], 0);
    EXPECT_EQ(s.IdBytes[1], 0);
    EXPECT_EQ(s.IdBytes[2], 0);
    // 128 * 1024. A data width of 16 does not change the size.
    EXPECT_EQ(s.ChipSize, 131072);
}

TEST_F(DeriveTest, IndexOutsideTheTableChangesNothing) {
    TestUnit.ChipName = "KEEP";
    // Slots are counted from 1 to kMaxChips, so 0 is outside the table as well.
    DeriveChipParameters(TestUnit, 0);
    DeriveChipParameters(TestUnit, -1);
    DeriveChipParameters(TestUnit, kMaxChips + 1);
    EXPECT_EQ(TestUnit.ChipName, "KEEP");
}

TEST(FamilyName, NamesOfTheFamilies) {
    const char* names[] = {"EPROM", "MICRO", "FLASH", "SRAM", "*SEEPROM", "*PIC", "*AVR"};
    // Goes through the values a uint8_t can take: 0 to 6 have a name, and the rest must give an
    // empty text instead of reading past the names.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(FamilyName(static_cast<uint8_t>(code)), code < 7 ? names[code] : "");
    }
}

}  // namespace
