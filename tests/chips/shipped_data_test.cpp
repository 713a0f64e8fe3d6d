// SPDX-License-Identifier: GPL-3.0-or-later
// The sample catalogue in data/: it loads cleanly and agrees with itself and
// with the device codes that the programmer treats specially.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>

#include "app/settings.h"
#include "chips/catalogue.h"
#include "chips/list_readers.h"
#include "core/unit.h"
#include "support/test_unit.h"

namespace {

namespace fs = std::filesystem;

// An explicit root, because the last test changes the current directory and relative names would
// then point elsewhere.
const fs::path kData = fs::path(VERTAN_SOURCE_DIR) / "data";

// Both lists are read once for the whole suite into static arrays, which the tests then only read.
// Chips and parts count from 1 here, as in the program's own indices, so slot 0 stays unused.
class ShippedCatalogue : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream chips(kData / "prgplus.lst", std::ios::binary);
        ASSERT_TRUE(chips) << "data/prgplus.lst";
        // Passing slot 1 makes the reader's first chip table[1]; the limit still fits because the
        // array has kMaxChips + 1 slots.
        chipCount = ReadChipList(chips, &table[1], kMaxChips, &error);
        std::ifstream base(kData / "schf.lst", std::ios::binary);
        ASSERT_TRUE(base) << "data/schf.lst";
        // The makers array is passed from its start, unlike parts, because the reader itself
        // leaves maker slot 0 free.
        baseCount = ReadPartBase(base, &parts[1], kMaxBaseEntries, makers, kMaxMakers, &makerCount);
    }

    // Codes that several chips may share; any other code must be unique. The word-wide codes below
    // have to be listed here too, or chips using them would be checked as ordinary ones and missed
    // in specialSeen.
    static bool IsSpecial(int code) {
        return code == 15 || code == 16 || code == 17 || code == 19 || code == 20 || code == 24 || code == 25 ||
               code == 26 || code == 30;
    }
    static bool IsWordWideCode(int code) { return code == 19 || code == 20 || code == 24 || code == 25 || code == 26; }

    static ChipEntry table[kMaxChips + 1];
    static BaseEntry parts[kMaxBaseEntries + 1];
    static std::string makers[kMaxMakers + 1];
    static int chipCount, baseCount, makerCount;
    static ListError error;
};

// Static members that are not inline need one definition outside the class, or the test does not
// link.
ChipEntry ShippedCatalogue::table[kMaxChips + 1];
BaseEntry ShippedCatalogue::parts[kMaxBaseEntries + 1];
std::string ShippedCatalogue::makers[kMaxMakers + 1];
int ShippedCatalogue::chipCount = 0;
int ShippedCatalogue::baseCount = 0;
int ShippedCatalogue::makerCount = 0;
ListError ShippedCatalogue::error;

TEST_F(ShippedCatalogue, ReadsCleanlyWithEnoughEntries) {
    EXPECT_EQ(error.line, 0) << error.text;
    EXPECT_GE(chipCount, 40);
    // Strictly below the limit: the reader stops quietly at kMaxChips, so a full table could not
    // be told from a list that was cut off.
    EXPECT_LT(chipCount, kMaxChips);
    EXPECT_GE(baseCount, 80);
    EXPECT_GE(makerCount, 8);
    std::set<int> families;
    for (int i = 1; i <= chipCount; ++i) families.insert(table[i].Family);
    EXPECT_EQ(families, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

// A key in the part base holds at most eight characters, so chips are told apart by that much of
// their names. AT29C010A and AT29C010B, for example, would both answer to AT29C010.
TEST_F(ShippedCatalogue, NamesAreCleanAndDistinctInTheirFirstEightCharacters) {
    std::set<std::string> keys;
    for (int i = 1; i <= chipCount; ++i) {
        const std::string& name = table[i].Name;
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        EXPECT_NE(name.front(), ' ');
        EXPECT_NE(name.back(), ' ');
        EXPECT_TRUE(keys.insert(name.substr(0, 8)).second) << "two chips share the key";
    }
}

TEST_F(ShippedCatalogue, EveryPartPointsAtAChip) {
    for (int i = 1; i <= baseCount; ++i) {
        const BaseEntry& p = parts[i];
        SCOPED_TRACE(p.PartName);
        EXPECT_FALSE(p.PartName.empty());
        EXPECT_NE(p.PartName.front(), ' ');
        EXPECT_GE(p.MakerIndex, 1);
        EXPECT_LE(p.MakerIndex, makerCount);
        int found = 0;
        for (int k = 1; k <= chipCount && found == 0; ++k) {
            // The first match wins, and 0 means none, since chips count from 1. Blanks matter: a
            // key written as 2716 with trailing blanks would not find the chip 2716.
            if (table[k].Name.substr(0, 8) == p.ChipKey.substr(0, 8)) found = k;
        }
        EXPECT_NE(found, 0) << "key \"" << p.ChipKey << "\" names no chip";
    }
}

TEST_F(ShippedCatalogue, DeviceCodesAgreeWithTheirHandling) {
    std::set<int> specialSeen;
    std::set<int> ordinary;
    for (int i = 1; i <= chipCount; ++i) {
        const ChipEntry& e = table[i];
        SCOPED_TRACE(e.Name);
        EXPECT_GE(e.DeviceCode, 1);
        EXPECT_LE(e.DeviceCode, 63);
        if (IsSpecial(e.DeviceCode)) {
            specialSeen.insert(e.DeviceCode);
        } else {
            // insert reports false when the code is already in the set, which means that two chips
            // share an ordinary code.
            EXPECT_TRUE(ordinary.insert(e.DeviceCode).second) << "device code " << int{e.DeviceCode} << " reused";
        }
        // Two bytes per address on the line exactly for the word-wide chips.
        EXPECT_EQ(IsWordWideCode(e.DeviceCode), e.DataWidth > 8);
        EXPECT_TRUE(e.DataWidth == 8 || e.DataWidth == 16);
        // Sector sizes 64, 128 and 256 belong to flash chips.
        if (e.DeviceCode == 16 || e.DeviceCode == 17 || e.DeviceCode == 30) {
            EXPECT_EQ(e.Family, famFlash);
        }
        if (e.DeviceCode == 15) {
            EXPECT_EQ(e.Family, famMicro);
        }
        // Forced modes cannot be changed in the dialog.
        if (e.DeviceCode == 15 || e.DeviceCode == 16 || e.DeviceCode == 17 || e.DeviceCode == 30) {
            EXPECT_EQ(e.OpSupportedModeChange, 0);
        }
    }
    // Makes sure that the conditional checks in the loop had something to check; without a chip of
    // such a code they would pass unused.
    for (int code : {15, 16, 17, 30}) EXPECT_TRUE(specialSeen.count(code)) << code;
    EXPECT_TRUE(specialSeen.count(19) || specialSeen.count(20) || specialSeen.count(24) || specialSeen.count(25) ||
                specialSeen.count(26));
}

TEST_F(ShippedCatalogue, FlagsFitTheFamilies) {
    for (int i = 1; i <= chipCount; ++i) {
        const ChipEntry& e = table[i];
        SCOPED_TRACE(e.Name);
        EXPECT_NE(e.OpSupportedRead, 0);
        EXPECT_NE(e.OpSupportedCompare, 0);
        EXPECT_NE(e.OpSupportedProgram, 0);
        EXPECT_GT(e.SizeK, 0);
        EXPECT_LT(e.VppIndex, 5);
        EXPECT_LT(e.VccIndex, 2);
        // Families without a case of their own get just the checks before and after the switch.
        switch (e.Family) {
        case famEprom:
            EXPECT_EQ(e.OpSupportedErase, 0);
            EXPECT_NE(e.OpSupportedBlankCheck, 0);
            EXPECT_NE(e.OpSupportedModeChange, 0);
            EXPECT_EQ(e.OpSupportedRamTest, 0);
            break;
        case famFlash: EXPECT_NE(e.OpSupportedErase, 0); break;
        case famSram:
            EXPECT_NE(e.OpSupportedRamTest, 0);
            EXPECT_EQ(e.OpSupportedErase, 0);
            EXPECT_EQ(e.OpSupportedBlankCheck, 0);
            break;
        case famSeeprom:
            EXPECT_LE(e.AlgorithmIndex, 5);  // block size selector
            EXPECT_EQ(e.OpSupportedModeChange, 0);
            break;
        default: break;
        }
        if (e.Family != famSram) {
            EXPECT_EQ(e.OpSupportedRamTest, 0);
        }
        // This relies on the numeric order of the family constants: renumbering them would change
        // which chips the limit covers. Serial EEPROMs have their own limit, 5, in the switch.
        if (e.Family < famSram) {
            EXPECT_LT(e.AlgorithmIndex, 4);
        }
    }
}

TEST_F(ShippedCatalogue, LoadsAsTheProgramLoadsIt) {
    const fs::path old = fs::current_path();
    std::string templ = (fs::temp_directory_path() / "vertan-data-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the string must be writable; afterwards templ holds
    // the real directory name.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    fs::copy_file(kData / "prgplus.lst", fs::path(templ) / "prgplus.lst");
    fs::copy_file(kData / "schf.lst", fs::path(templ) / "schf.lst");
    // The lists are looked up in the current directory. This new one holds the two copies and
    // nothing else, so no settings file from elsewhere is found there.
    fs::current_path(templ);
    ResetTestUnit();

    LoadCatalogue(TestUnit, LoadSettings);
    EXPECT_EQ(TestUnit.CatalogueMissing, 0);
    EXPECT_EQ(TestCatalogue.Error, "");
    // The counts must equal those the fixture got by calling the readers directly, so both ways of
    // loading see the same lists.
    EXPECT_EQ(TestUnit.ChipCount, chipCount);
    EXPECT_EQ(TestUnit.BaseCount, baseCount);
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.ChipName, table[1].Name);
    EXPECT_GT(TestUnit.ChipSize, 0);
    EXPECT_NE(TestUnit.VppText, "");

    // Catalogue and unit are globals shared with other tests, so both are put back to their
    // initial state.
    TestCatalogue = Catalogue{};
    ResetTestUnit();
    // Leave the temporary directory before deleting it, so that the process does not stay in a
    // directory that no longer exists.
    fs::current_path(old);
    fs::remove_all(templ);
}

}  // namespace
