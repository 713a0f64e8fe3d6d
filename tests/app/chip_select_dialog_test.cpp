// SPDX-License-Identifier: GPL-3.0-or-later
// The chip selection dialogs: the groups they build, the preselection, the
// two lists working together, the base lookup, and the new chip applied
// against the emulated programmer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/chip_select_dialog.h"
#include "chips/catalogue.h"
#include "core/unit.h"
#include "link/command_packet.h"
#include "ops/select_chip.h"
#include "support/app_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/program.h"

namespace {

// A chip-list line: family, device code, size, Vpp 1, algorithm 1, Vcc 0,
// 8 bits, every operation allowed but erase, then the name.
std::string ChipLine(int family, int device, int sizeK, const std::string& name) {
    return std::to_string(family) + " " + std::to_string(device) + " " + std::to_string(sizeK) +
           " 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 " + name + "\r\n";
}

// A part-base line: maker in positions 1-29, part in 31-42, key from 43.
std::string BaseLine(const std::string& maker, const std::string& part, const std::string& key) {
    // The key goes in without padding, because its length counts in the lookup. For "Atmel" the
    // resize adds 24 blanks to reach 29, one more fills position 30, the part takes 31 to 42, and
    // the key starts at 43.
    std::string line = maker;
    line.resize(29, ' ');
    line += ' ';
    std::string p = part;
    p.resize(12, ' ');
    return line + p + key + "\r\n";
}

// Parses both texts into the shared TestCatalogue and points TestUnit at it. Each count is stored
// twice, in the unit and in the catalogue, with the same value. It has to run before MakeCurrent,
// which reads the chips.
void LoadTables(const std::string& chipList, const std::string& partBase) {
    std::istringstream chips(chipList);
    // Filling starts at slot 1, so a chip's number is its line number in the text, and 0 is free
    // to mean that no chip was found.
    TestUnit.ChipCount = static_cast<int16_t>(ReadChipList(chips, &TestCatalogue.Chips[1], kMaxChips, nullptr));
    TestCatalogue.ChipCount = TestUnit.ChipCount;
    TestUnit.Cat = &TestCatalogue;
    std::istringstream base(partBase);
    TestUnit.BaseCount =
        static_cast<int16_t>(ReadPartBase(base, &TestCatalogue.PartBase[1], kMaxBaseEntries,
                                          TestCatalogue.MakerNames.data(), kMaxMakers, &TestCatalogue.MakerCount));
    TestCatalogue.BaseCount = TestUnit.BaseCount;
}

void MakeCurrent(int16_t chip) {
    TestUnit.ChipIndex = chip;
    TestUnit.DeviceCode = TestCatalogue.Chips[chip].DeviceCode;
    DeriveChipParameters(TestUnit, chip);
}

struct Group {
    std::string title;
    std::vector<std::pair<std::string, int>> entries;
    bool operator==(const Group&) const = default;
};

// Copies what it finds, so the result stays valid after the owning list is destroyed. Callers pass
// the pointer of a temporary, which lives until the end of the full expression. A null list gives
// an empty vector.
std::vector<Group> Flatten(const GroupNode* g) {
    std::vector<Group> out;
    for (; g; g = g->Next.get()) {
        Group grp{Utf8FromCp866(g->Title), {}};
        for (const EntryNode* e = g->Entries.get(); e; e = e->Next.get())
            grp.entries.push_back({Utf8FromCp866(e->Text), e->Number});
        out.push_back(grp);
    }
    return out;
}

// Family 0 comes back after family 2, so grouping by runs gives four groups where grouping by
// family would give three.
const std::string kRunsOfFamilies = ChipLine(0, 5, 32, "27C256") + ChipLine(0, 3, 8, "2764") +
                                    ChipLine(2, 16, 128, "29C010") + ChipLine(0, 4, 16, "27C128") +
                                    ChipLine(7, 40, 1, "ODD7");

// The parts stand in another order than the chips, so the two numberings differ: D2764A is entry 3
// and its key names chip 2. The key NONE matches no chip.
const std::string kMakers = BaseLine("Atmel", "AT27C256R", "27C256") + BaseLine("Atmel", "AT29C010A", "29C010") +
                            BaseLine("Intel", "D2764A", "2764") + BaseLine("Atmel", "AT27C128", "27C128") +
                            BaseLine("Nobody", "XY1", "NONE");

// Numbers run on through the groups instead of starting again: 27C128 is the first entry of the
// third group and still carries 4. The title for family 7 is made from its number.
TEST(ChipGroups, RunsOfFamiliesMakeGroupsInFileOrder) {
    LoadTables(kRunsOfFamilies, kMakers);
    const std::vector<Group> expected = {
        {"EPROM", {{"27C256", 1}, {"2764", 2}}},
        {"FLASH", {{"29C010", 3}}},
        {"EPROM", {{"27C128", 4}}},
        {"Сем-во 7", {{"ODD7", 5}}},
    };
    EXPECT_EQ(Flatten(BuildTypeGroups(TestUnit).get()), expected);
}

// Titles and part names keep the padding of their fields: "Atmel" and 24 blanks make 29
// characters, and each part fills 12.
TEST(ChipGroups, RunsOfMakersMakeGroupsInFileOrder) {
    LoadTables(kRunsOfFamilies, kMakers);
    const auto groups = Flatten(BuildBaseGroups(TestUnit).get());
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Atmel" + std::string(24, ' '));
    EXPECT_EQ(groups[0].entries, (std::vector<std::pair<std::string, int>>{{"AT27C256R   ", 1}, {"AT29C010A   ", 2}}));
    EXPECT_EQ(groups[1].entries, (std::vector<std::pair<std::string, int>>{{"D2764A      ", 3}}));
    EXPECT_EQ(groups[2].title, groups[0].title);
    EXPECT_EQ(groups[2].entries, (std::vector<std::pair<std::string, int>>{{"AT27C128    ", 4}}));
}

TEST(ChipGroups, EmptyTablesMakeNoGroups) {
    LoadTables("", "");
    EXPECT_EQ(BuildTypeGroups(TestUnit), nullptr);
    EXPECT_EQ(BuildBaseGroups(TestUnit), nullptr);
}

// 27C256 stands in the list as chip 1 and as chip 4, and the lookup has to return 1, the first
// match. A result of 0 means no match.
TEST(FindChipByKey, ComparesTheFirstEightCharactersExactly) {
    const std::string chips = ChipLine(0, 5, 32, "27C256") + ChipLine(0, 5, 32, "27c512") +
                              ChipLine(2, 16, 128, "AT29C010A") + ChipLine(0, 5, 32, "27C256");
    struct Case {
        const char* name;
        std::string line;
        int chip;
    };
    // The key must equal the first eight characters of the name in length as well as content.
    // "27C256  " has eight characters against the name's six and fails; "AT29C010XYZ" is cut to
    // AT29C010 at position 50 and matches the start of AT29C010A, chip 3.
    const Case cases[] = {
        {"six characters, line ends after them", BaseLine("M", "P", "27C256"), 1},
        {"same key padded with blanks to position 50", BaseLine("M", "P", "27C256  "), 0},
        {"nine-character name, its first eight", BaseLine("M", "P", "AT29C010"), 3},
        {"nine-character name, key of seven", BaseLine("M", "P", "AT29C01"), 0},
        {"case counts", BaseLine("M", "P", "27C512"), 0},
        {"characters past position 50 are not the key", BaseLine("M", "P", "AT29C010XYZ"), 3},
        {"no key at all", BaseLine("M", "P", ""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadTables(chips, c.line);
        ASSERT_EQ(TestUnit.BaseCount, 1);
        EXPECT_EQ(FindChipByKey(TestCatalogue, 1), c.chip);
    }
    EXPECT_EQ(FindChipByKey(TestCatalogue, 0), 0);
    EXPECT_EQ(FindChipByKey(TestCatalogue, 2), 0);
}

// The dialog on a running application, without a programmer: only Cancel
// and the lists are tried here.
class ChipDialogTest : public AppFixture {
protected:
    // MakeCurrent needs the loaded catalogue, hence the order. The group of chip 4 shares its
    // title with the first one, so a preselection that went by title or family would stop at group
    // 0 instead of group 2.
    void SetUp() override {
        AppFixture::SetUp();
        LoadTables(kRunsOfFamilies, kMakers);
        MakeCurrent(4);  // 27C128, alone in the second EPROM group
        TestUnit.LastBaseEntry = 1;
    }
    // The dialog is 45 x 18, centred on the desktop: screen column 17, row 3.
    std::string At(int x, int y, int len) const { return backend.Text(17 + x, 3 + y, len); }
    uint8_t AttrAt(int x, int y) const { return backend.Attr(17 + x, 3 + y); }
    ChipSelectDialog* Open() const { return dynamic_cast<ChipSelectDialog*>(TProgram::deskTop->Current()); }
};

TEST_F(ChipDialogTest, TypeModeShowsTheCurrentChipsGroupAndTheChip) {
    std::string title, typeLabel, nameLabel, groups[4], entry;
    uint8_t entryAttr = 0, groupAttr = 0;
    int preGroup = -1, preEntry = -1;
    // SelectChipByType returns when the dialog ends, so the input is queued beforehand. The action
    // runs while the dialog is open and copies the screen and the unit's fields into locals, which
    // are checked after Esc has closed it.
    backend.PushAction([&] {
        title = At(0, 0, 45);
        typeLabel = At(2, 2, 5);
        nameLabel = At(20, 2, 14);
        for (int i = 0; i < 4; ++i) groups[i] = At(3, 3 + i, 11);
        entry = At(21, 3, 20);
        entryAttr = AttrAt(22, 3);
        groupAttr = AttrAt(4, 5);
        preGroup = TestUnit.PreselectedGroup;
        preEntry = TestUnit.PreselectedEntry;
    });
    backend.PushKey(kbEsc);
    SelectChipByType(TestUnit);
    EXPECT_NE(title.find(" Выбор микросхемы "), std::string::npos) << title;
    EXPECT_EQ(typeLabel, " Тип ");
    EXPECT_EQ(nameLabel, " Наименование ");
    EXPECT_EQ(groups[0], " EPROM     ");
    EXPECT_EQ(groups[1], " FLASH     ");
    EXPECT_EQ(groups[2], " EPROM     ");
    EXPECT_EQ(groups[3], " Сем-во 7  ");
    EXPECT_EQ(entry, " 27C128             ");
    // The preselected group and entry are positions counted from 0 within their lists, while
    // SelectedEntry is the chip's number in the catalogue, counted from 1.
    EXPECT_EQ(preGroup, 2);
    EXPECT_EQ(preEntry, 0);
    EXPECT_EQ(entryAttr, 0x2F);  // the entry list has the focus: list focused
    EXPECT_EQ(groupAttr, 0x3E);  // the group list's focused line: list selected
    EXPECT_EQ(TestUnit.SelectedEntry, 4);
    EXPECT_EQ(TestUnit.ChipIndex, 4);  // cancelled: nothing changed
}

// SelectedEntry follows the lists before anything is confirmed: 2 at the start, 1 after Up, then 3
// when the group list moves to FLASH, whose first entry is chip 3. ChipIndex stays 2, because Esc
// confirms nothing.
TEST_F(ChipDialogTest, MovingTheGroupListSelectsItsFirstEntry) {
    MakeCurrent(2);  // 2764, second of the first group
    std::string entries[2];
    uint16_t afterGroup = 0, afterEntry = 0;
    backend.PushAction([&] { EXPECT_EQ(TestUnit.SelectedEntry, 2); });
    backend.PushKey(kbUp);  // within the entries: 27C256
    backend.PushAction([&] { afterEntry = TestUnit.SelectedEntry; });
    backend.PushKey(kbTab);   // to the group list
    backend.PushKey(kbDown);  // FLASH
    backend.PushAction([&] {
        afterGroup = TestUnit.SelectedEntry;
        entries[0] = At(21, 3, 10);
        entries[1] = At(21, 4, 10);
    });
    backend.PushKey(kbEsc);
    SelectChipByType(TestUnit);
    EXPECT_EQ(afterEntry, 1);
    EXPECT_EQ(afterGroup, 3);
    EXPECT_EQ(entries[0], " 29C010   ");
    EXPECT_EQ(entries[1], "          ");
    EXPECT_EQ(TestUnit.ChipIndex, 2);
}

TEST_F(ChipDialogTest, TheUnnamedFamiliesHaveTitlesThatFitTheListAndDiffer) {
    LoadTables(ChipLine(0, 5, 32, "27C256") + ChipLine(7, 40, 1, "ODD7") + ChipLine(8, 41, 1, "ODD8") +
                   ChipLine(9, 42, 1, "ODD9"),
               kMakers);
    MakeCurrent(3);  // ODD8
    std::string lines[4];
    uint8_t attrs[4] = {};
    backend.PushAction([&] {
        for (int i = 0; i < 4; ++i) {
            lines[i] = At(3, 3 + i, 11);
            attrs[i] = AttrAt(4, 3 + i);
        }
    });
    backend.PushKey(kbEsc);
    SelectChipByType(TestUnit);
    EXPECT_EQ(lines[0], " EPROM     ");
    EXPECT_EQ(lines[1], " Сем-во 7  ");
    EXPECT_EQ(lines[2], " Сем-во 8  ");
    EXPECT_EQ(lines[3], " Сем-во 9  ");
    EXPECT_EQ(attrs[0], 0x30);  // list normal
    EXPECT_EQ(attrs[1], 0x30);
    EXPECT_EQ(attrs[2], 0x3E);  // the current chip's group
    EXPECT_EQ(attrs[3], 0x30);
    // The size counts CP866 bytes, one per character: "Сем-во 7" takes 8 of the 9 allowed. The
    // cast makes a failure print a number where a uint8_t would come out as a character.
    for (uint8_t family : {7, 8, 9}) EXPECT_LE(GroupTitleOfFamily(family).size(), 9u) << int(family);
}

TEST_F(ChipDialogTest, TheLabelsFocusTheirLists) {
    bool groupFocused = false, entryFocused = false;
    backend.PushKey(kbAltN);  // "~Т~ип": Т is on the N key
    backend.PushAction([&] { groupFocused = Open()->groupList->GetState(sfFocused); });
    backend.PushKey(kbAltY);  // "~Н~аименование": Н is on the Y key
    backend.PushAction([&] { entryFocused = Open()->entryList->GetState(sfFocused); });
    backend.PushKey(kbEsc);
    SelectChipByType(TestUnit);
    EXPECT_TRUE(groupFocused);
    EXPECT_TRUE(entryFocused);
}

// Entry 3 belongs to the group with index 1, which is drawn on row 4. The entry texts are read
// from column 28 here and from 21 in type mode, as the maker column is wider.
TEST_F(ChipDialogTest, BaseModePreselectsTheLastBaseEntry) {
    TestUnit.LastBaseEntry = 3;  // D2764A of Intel
    std::string firm, groupLine, entryLine;
    int preGroup = -1;
    backend.PushAction([&] {
        firm = At(2, 2, 7);
        groupLine = At(3, 4, 21);
        entryLine = At(28, 3, 13);
        preGroup = TestUnit.PreselectedGroup;
    });
    backend.PushKey(kbEsc);
    SelectChipByBase(TestUnit);
    EXPECT_EQ(firm, " Фирма ");
    EXPECT_EQ(groupLine, " Intel               ");
    EXPECT_EQ(entryLine, " D2764A      ");
    EXPECT_EQ(preGroup, 1);
    EXPECT_EQ(TestUnit.LastBaseEntry, 3);  // Cancel keeps it
    EXPECT_EQ(TestUnit.ChipIndex, 4);
}

// Enter accepts the preselected entry, and the lookup of NONE gives 0. The message quotes the part
// name without the blanks that pad it to 12 characters.
TEST_F(ChipDialogTest, ABaseEntryWhoseKeyNamesNoChipKeepsTheChipAndSaysSo) {
    TestUnit.LastBaseEntry = 5;  // Nobody / XY1 / NONE
    backend.PushKey(kbEnter);
    SelectChipByBase(TestUnit);
    EXPECT_EQ(TestUnit.ChipIndex, 4);
    EXPECT_EQ(TestUnit.LastBaseEntry, 5);
    EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), "Микросхема для \"XY1\" не найдена в списке");
}

// The dialog against the emulated programmer, with the emulator's catalogue.
class ChipApplyTest : public AppFixture {
protected:
    // The wire record is cleared last, so a test sees just its own bytes. A select operation
    // replaces both opRead and the sum 0x1234, which lets the tests see that it ran.
    void SetUp() override {
        AppFixture::SetUp();
        link = std::make_unique<SimLink>();
        ASSERT_EQ(link->Error(), "");
        LoadTables(kSimTestCatalogue, BaseLine("Atmel", "AT89C51-24PC", "AT89C51") +
                                          BaseLine("Atmel", "AT27C256R", "27C256") +
                                          BaseLine("Winbond", "W27E257", "W27E257"));
        MakeCurrent(1);  // 27C256: EPROM, device 5, Vpp 1, algorithm 1, 32K
        TestUnit.StartAddress = 0;
        TestUnit.EndAddress = 0x7FFF;
        TestUnit.OperationCode = opRead;
        TestUnit.RunningSum = 0x1234;
        link->Sim().ClearWire();
    }
    // GoogleTest calls this even when SetUp did not finish, so link may still be null. The link is
    // destroyed before the application.
    void TearDown() override {
        if (link) {
            const auto complaints = link->Sim().Complaints();
            EXPECT_TRUE(complaints.empty()) << complaints.front();
        }
        link.reset();
        AppFixture::TearDown();
    }
    // The select-chip packet for a device code, with the fields of the
    // 27C256 for the rest: Vpp 1, Vcc 0, algorithm 1, addresses 0 to 7FFF.
    static std::vector<uint8_t> SelectPacket(uint8_t device) {
        // The start byte stays out of the checksum, which is the low eight bits of the sum of
        // bytes 1 to 8. For device 5 the third byte is 45 and the sum is 10 + 45 + 7F + FF = 1D3,
        // all in hex, so the packet ends in D3; device 10 gives 4A and D8.
        std::vector<uint8_t> p = {kPacketStart, 0x10, static_cast<uint8_t>(device | 0x40), 0, 0, 0, 0, 0x7F, 0xFF};
        unsigned sum = 0;
        for (int i = 1; i < 9; ++i) sum += p[i];
        p.push_back(static_cast<uint8_t>(sum));
        return p;
    }
    std::unique_ptr<SimLink> link;
};

TEST_F(ChipApplyTest, OkAtOnceSendsTheSelectPacketForTheCurrentChipAgain) {
    backend.PushKey(kbEnter);
    SelectChipByType(TestUnit);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), SelectPacket(5));
    EXPECT_EQ(link->SimSent(), std::vector<uint8_t>{0x55});
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.OperationCode, opSelectChip);
    EXPECT_EQ(TestUnit.RunningSum, 0);
}

// The packet still carries Vpp 1 of the 27C256, while VppIndex is 0 afterwards: it goes out before
// the new chip's parameters are derived. RangeEnd then becomes the size less one, 4096 - 1 = 4095.
TEST_F(ChipApplyTest, AnotherGroupsChipGoesOutWithTheOldChipsOtherFields) {
    backend.PushKey(kbTab);    // the group list
    backend.PushKey(kbDown);   // MICRO: its first chip, AT89C51 (device 10)
    backend.PushKey(kbEnter);  // the default button
    SelectChipByType(TestUnit);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), SelectPacket(10));
    EXPECT_EQ(TestUnit.ChipIndex, 4);
    EXPECT_EQ(Utf8FromCp866(TestUnit.ChipName), "AT89C51");
    EXPECT_EQ(TestUnit.DeviceCode, 10);
    EXPECT_EQ(TestUnit.FamilyCode, 1);
    EXPECT_EQ(TestUnit.ChipSize, 4096);
    EXPECT_EQ(TestUnit.RangeEnd, 4095);
    EXPECT_EQ(TestUnit.VppIndex, 0);
    // The packet addresses are left for the next operation to set.
    EXPECT_EQ(TestUnit.EndAddress, 0x7FFF);
    EXPECT_EQ(link->Sim().CurrentChipName(), "AT89C51");
}

TEST_F(ChipApplyTest, ARefusedPacketKeepsTheOldChipWithTheErrorMessage) {
    // Three refusals use up the attempts: the same packet appears three times on the wire before
    // the operation gives up.
    link->Sim().InjectFault(SimFault::RefusePacket, 3);
    backend.PushKey(kbTab);
    backend.PushKey(kbDown);
    backend.PushKey(kbEnter);
    SelectChipByType(TestUnit);
    ASSERT_TRUE(link->Settle());
    const auto packet = SelectPacket(10);
    std::vector<uint8_t> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), packet.begin(), packet.end());
    EXPECT_EQ(link->HostSent(), three);
    EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), "Ошибка обмена данными");
    // The fields that describe the chip hold their old values after the failure. OperationCode and
    // RunningSum, by contrast, keep what the failed operation set.
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.DeviceCode, 5);
    EXPECT_EQ(Utf8FromCp866(TestUnit.ChipName), "27C256");
    EXPECT_EQ(TestUnit.ChipSize, 0x8000);
    EXPECT_EQ(TestUnit.RangeEnd, 0x7FFF);
    EXPECT_EQ(TestUnit.VppText, "Vpp=21.00V");
    EXPECT_EQ(TestUnit.OperationCode, opSelectChip);
    EXPECT_EQ(TestUnit.RunningSum, 0);
    // The panel shows the old chip and the message.
    const std::string screen = backend.Dump();
    EXPECT_NE(screen.find("27C256"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Ошибка обмена данными"), std::string::npos) << screen;
    // The link was reset and works: the next choice goes through.
    link->Sim().ClearWire();
    backend.PushKey(kbEnter);
    SelectChipByType(TestUnit);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), SelectPacket(5));
}

// Down and Up end on the entry where they began, and the single packet shows that moving through
// the list sends nothing. Entry 1 leads to chip 4 through its key, not through its number.
TEST_F(ChipApplyTest, BaseModeAppliesTheChipItsKeyNames) {
    TestUnit.LastBaseEntry = 1;
    backend.PushKey(kbDown);  // AT27C256R
    backend.PushKey(kbUp);    // back to AT89C51-24PC
    backend.PushKey(kbEnter);
    SelectChipByBase(TestUnit);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(TestUnit.LastBaseEntry, 1);
    EXPECT_EQ(TestUnit.ChipIndex, 4);
    EXPECT_EQ(link->HostSent(), SelectPacket(10));

    // A key that names no chip: nothing goes to the programmer.
    link->Sim().ClearWire();
    TestUnit.LastBaseEntry = 3;
    backend.PushKey(kbEnter);
    SelectChipByBase(TestUnit);
    EXPECT_TRUE(link->HostSent().empty());
    EXPECT_EQ(TestUnit.LastBaseEntry, 3);
    EXPECT_EQ(TestUnit.ChipIndex, 4);
    EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), "Микросхема для \"W27E257\" не найдена в списке");
}

// Valid numbers run from 1 to ChipCount. The two neighbours just outside that range are turned
// away before a packet is sent.
TEST_F(ChipApplyTest, AChipOutsideTheListChangesNothing) {
    ApplyChip(TestUnit, 0);
    ApplyChip(TestUnit, static_cast<int16_t>(TestUnit.ChipCount + 1));
    EXPECT_TRUE(link->HostSent().empty());
    EXPECT_EQ(TestUnit.ChipIndex, 1);
}

}  // namespace
