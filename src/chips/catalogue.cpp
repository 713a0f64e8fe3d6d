// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips/catalogue.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "chips/data_files.h"
#include "core/unit.h"

namespace {

const char* const kChipListFile = "prgplus.lst";
const char* const kPartBaseFile = "schf.lst";

// Reads both lists; false when either is missing or empty. Both come from
// one folder, `folderGiven` or else the first data folder that holds the
// chip list: the part base names the chips of its own list.
bool ReadLists(Catalogue& cat, const std::string& folderGiven) {
    // A folder given by the caller is used as it stands, without the search. With none given, a
    // failed search leaves the path empty, and the return below keeps whatever reason the search
    // put in cat.Problem.
    const std::filesystem::path folder = folderGiven.empty() ? std::filesystem::path(CatalogueFolder({}, &cat.Problem))
                                                             : std::filesystem::path(folderGiven);
    if (folder.empty()) return false;
    // Why a list cannot be opened, in the system's words; the stream alone
    // cannot tell.
    auto unreadable = [&](const char* name) {
        // Runs only after an open has failed. It returns false so that the caller can record the
        // reason and give up in one statement.
        const std::string reason = UnreadableReason(folder / name);
        cat.Problem = (folder / name).string() + ": " + (reason.empty() ? "cannot be read" : reason);
        return false;
    };
    std::ifstream chipFile(folder / kChipListFile, std::ios::binary);
    if (!chipFile) return unreadable(kChipListFile);
    ListError err;
    // Chips are stored from slot 1, so a chip number is also its index and 0 is free to mean "no
    // chip", as in FindChipByKey.
    cat.ChipCount = static_cast<int16_t>(ReadChipList(chipFile, &cat.Chips[1], kMaxChips, &err));
    // An error in the list is recorded but does not end the load: the chips counted are still
    // used, and only a count of 0 fails.
    if (err.line != 0) {
        cat.Error = err.text;
        cat.ListErr = err;
    }
    if (cat.ChipCount == 0) {
        cat.Problem = (folder / kChipListFile).string() + ": no chip in the list";
        return false;
    }

    std::ifstream baseFile(folder / kPartBaseFile, std::ios::binary);
    if (!baseFile) return unreadable(kPartBaseFile);
    cat.BaseCount = static_cast<int16_t>(
        ReadPartBase(baseFile, &cat.PartBase[1], kMaxBaseEntries, cat.MakerNames.data(), kMaxMakers, &cat.MakerCount));
    if (cat.BaseCount == 0) {
        cat.Problem = (folder / kPartBaseFile).string() + ": no entry in the part base";
        return false;
    }
    return true;
}

}  // namespace

std::string_view TableText(const std::string_view* table, uint8_t index) {
    return index < kTextSlots ? table[index] : std::string_view();
}

// A chosen folder is the only one tried, with no fallback to the data folders.
std::string CatalogueFolder(const std::string& chosen, std::string* problem) {
    const std::vector<std::filesystem::path> folders =
        chosen.empty() ? DataFolders() : std::vector<std::filesystem::path>{chosen};
    return FolderHolding(kChipListFile, folders, problem).string();
}

std::string CatalogueProblemText(const std::string& problem) {
    return std::string("cannot read the catalogue (\"") + kChipListFile + "\" and \"" + kPartBaseFile +
           "\"): " + problem;
}

// The reset clears what an earlier load left. A failure on the part base comes after the chips are
// stored, so Missing, not ChipCount, tells whether the catalogue is usable.
bool ReadCatalogue(Catalogue& cat, const std::string& folder) {
    cat = Catalogue{};
    cat.Missing = !ReadLists(cat, folder);
    return !cat.Missing;
}

// The unit keeps a pointer to `cat`, so the catalogue must outlive it. A missing catalogue is
// still attached, but the return comes before any chip is selected and before readSettings is
// called.
void AttachCatalogue(UnitContext& u, const Catalogue& cat, void (*readSettings)(UnitContext&)) {
    u.Cat = &cat;
    u.ChipCount = cat.ChipCount;
    u.BaseCount = cat.BaseCount;
    if (cat.Missing) {
        u.CatalogueMissing = 1;
        return;
    }

    if (readSettings) readSettings(u);
    // Without settings (or with a chip number they could not vouch for) the
    // first chip of the list is the current one.
    if (u.ChipIndex < 1 || u.ChipIndex > u.ChipCount) u.ChipIndex = 1;

    u.AutoVerify = 2;

    // Must be set before DeriveChipParameters, which tests the unit's DeviceCode and does not take
    // it from the entry itself.
    u.DeviceCode = cat.Chips[static_cast<std::size_t>(u.ChipIndex)].DeviceCode;
    DeriveChipParameters(u, u.ChipIndex);

    u.StartAddress = 0;
    // The last address is inclusive: a ChipSize of 512 gives 511, and 0 gives -1.
    u.EndAddress = static_cast<int32_t>(static_cast<uint32_t>(u.ChipSize) - 1u);

    u.FileOffset = 0;
    u.BufferLength = 0;
    u.InputFileName.clear();
    u.OutputFileName.clear();
    SetText(u.FormatText, u.FileFormat >= 1 && u.FileFormat <= 2 ? FormatNames[u.FileFormat] : "");

    u.TurboMode = 0;
    u.RunningSum = 0;
    u.SumFlag = 0;
    u.ViewerRowCount = 0;
    u.SpeedDropped = 0;
}

// The result of ReadCatalogue can be dropped because AttachCatalogue reads the same outcome from
// cat.Missing.
void LoadCatalogue(UnitContext& u, Catalogue& cat, void (*readSettings)(UnitContext&), const std::string& folder) {
    ReadCatalogue(cat, folder);
    AttachCatalogue(u, cat, readSettings);
}

void DeriveChipParameters(UnitContext& s, int16_t index) {
    // The index is held to the table size, not to ChipCount. An index outside it, or a unit with
    // no catalogue, leaves the unit unchanged.
    if (index < 1 || index > kMaxChips || !s.Cat) return;
    const ChipEntry& e = s.Cat->Chips[static_cast<std::size_t>(index)];

    SetText(s.ChipName, e.Name);
    s.IdBytes[0] = s.IdBytes[1] = s.IdBytes[2] = 0;

    s.VppIndex = e.VppIndex;
    s.VccIndex = e.VccIndex;
    s.AlgorithmIndex = e.AlgorithmIndex;
    s.FamilyCode = e.Family;
    s.DataWidth = e.DataWidth;
    s.OpSupportedProgram = e.OpSupportedProgram;
    s.OpSupportedErase = e.OpSupportedErase;
    s.OpSupportedCompare = e.OpSupportedCompare;
    s.OpSupportedSecurityBit = e.OpSupportedSecurityBit;
    s.OpSupportedRamTest = e.OpSupportedRamTest;
    s.OpSupportedModeChange = e.OpSupportedModeChange;
    s.OpSupportedRead = e.OpSupportedRead;
    s.OpSupportedBlankCheck = e.OpSupportedBlankCheck;
    s.OpSupportedReadId = e.OpSupportedReadId;
    s.ChipOption = e.Option;

    // These chips take their voltages and algorithm from the programmer; the
    // list's values travel as flag bits of the packet instead.
    if (TakesModesFromProgrammer(s.DeviceCode)) {
        // Each flag must take the list's value before the index is overwritten: a listed VppIndex
        // of 2 ends as VppOptionFlag 2 and VppIndex 3. The texts further down are then looked up
        // with the replaced indexes.
        s.VppOptionFlag = s.VppIndex;
        s.VppIndex = 3;
        s.AlgorithmOptionFlag = s.AlgorithmIndex;
        s.AlgorithmIndex = 3;
        s.VccOptionFlag = s.VccIndex;
        s.VccIndex = 0;
    }

    s.ChipSize = ChipUnitsOf(e);

    if (s.FamilyCode < famSram) {
        SetText(s.VppText, TableText(VppTexts, s.VppIndex));
        SetText(s.VccText, TableText(VccTexts, s.VccIndex));
        SetText(s.AlgorithmText, TableText(AlgorithmTexts, s.AlgorithmIndex));
    } else {
        // Cleared so that the texts of the chip selected before do not linger.
        s.VppText.clear();
        s.VccText.clear();
        s.AlgorithmText.clear();
    }

    s.RangeStart = 0;
    s.RangeEnd = static_cast<int32_t>(static_cast<uint32_t>(s.ChipSize) - 1u);
}

bool TakesModesFromProgrammer(uint8_t deviceCode) { return deviceCode == 15 || deviceCode == 16 || deviceCode == 30; }

bool IsWordWideCode(uint8_t deviceCode) {
    return deviceCode == 19 || deviceCode == 20 || deviceCode == 24 || deviceCode == 25 || deviceCode == 26;
}

bool IsPageWriteCode(uint8_t deviceCode) { return deviceCode == 16 || deviceCode == 17 || deviceCode == 30; }

int32_t ChipUnitsOf(const ChipEntry& entry) {
    // Serial EEPROM sizes are listed in Kbit.
    uint32_t size = static_cast<uint32_t>(entry.SizeK);
    // Eight Kbit make one Kbyte, so a listed 64 becomes 8; the shift drops any remainder. Other
    // families keep the listed number.
    if (entry.Family == famSeeprom) size >>= 3;
    return static_cast<int32_t>(size);
}

// Both strings are cut to eight characters and must then be equal: "ABCDEFGHIJ" matches
// "ABCDEFGHXY", but "ABCDEFG" does not match "ABCDEFGH". Case counts.
bool NameMatchesKey(const std::string& name, const std::string& key) { return name.compare(0, 8, key, 0, 8) == 0; }

int16_t FindChipByKey(const Catalogue& cat, int16_t entry) {
    if (entry < 1 || entry > cat.BaseCount || entry > kMaxBaseEntries) return 0;
    const std::string& key = cat.PartBase[static_cast<std::size_t>(entry)].ChipKey;
    const int count = std::min<int>(cat.ChipCount, kMaxChips);
    // The scan goes upward, so when several chips share the first eight characters the lowest
    // number wins.
    for (int i = 1; i <= count; ++i)
        if (NameMatchesKey(cat.Chips[static_cast<std::size_t>(i)].Name, key)) return static_cast<int16_t>(i);
    return 0;
}

std::string FamilyName(uint8_t code) {
    static const char* const kNames[] = {"EPROM", "MICRO", "FLASH", "SRAM", "*SEEPROM", "*PIC", "*AVR"};
    // The bound must equal the number of names above; a code past it gives an empty string.
    return code < 7 ? kNames[code] : "";
}
