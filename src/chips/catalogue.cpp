// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips/catalogue.h"

#include <algorithm>
#include <fstream>

#include "chips/data_files.h"
#include "core/app_state.h"

ChipEntry Chips[kMaxChips + 1];
BaseEntry PartBase[kMaxBaseEntries + 1];
std::string MakerNames[kMaxMakers + 1];
int MakerCount = 0;

std::string VppTexts[kTextSlots];
std::string VccTexts[kTextSlots];
std::string AlgorithmTexts[kTextSlots];
int16_t VppCount = 0, VccCount = 0, AlgorithmCount = 0;
std::string FormatNames[3];

std::string CatalogueError;
ListError CatalogueListError;

namespace {

const char* const kChipListFile = "prgplus.lst";
const char* const kPartBaseFile = "schf.lst";

void ClearTables() {
    for (auto& e : Chips) e = ChipEntry{};
    for (auto& e : PartBase) e = BaseEntry{};
    for (auto& m : MakerNames) m.clear();
    MakerCount = 0;
    AppState.ChipCount = 0;
    AppState.BaseCount = 0;
    CatalogueError.clear();
    CatalogueListError = ListError{};
}

// Reads both lists; false when either is missing or empty (CatalogueMissing
// is then raised). Both come from one folder, `folderGiven` or else the first
// data folder that holds the chip list: the part base names the chips of its
// own list.
bool ReadLists(const std::string& folderGiven) {
    const std::filesystem::path folder =
        folderGiven.empty() ? DataFolderOf(kChipListFile) : std::filesystem::path(folderGiven);
    std::ifstream chipFile(folder / kChipListFile, std::ios::binary);
    if (!chipFile) return false;
    ListError err;
    AppState.ChipCount = static_cast<int16_t>(ReadChipList(chipFile, &Chips[1], kMaxChips, &err));
    if (err.line != 0) {
        CatalogueError = err.text;
        CatalogueListError = err;
    }
    if (AppState.ChipCount == 0) return false;

    std::ifstream baseFile(folder / kPartBaseFile, std::ios::binary);
    if (!baseFile) return false;
    AppState.BaseCount = static_cast<int16_t>(
        ReadPartBase(baseFile, &PartBase[1], kMaxBaseEntries, MakerNames, kMaxMakers, &MakerCount));
    return AppState.BaseCount != 0;
}

}  // namespace

void FillTextTables() {
    for (int i = 0; i < kTextSlots; ++i) {
        VppTexts[i].clear();
        VccTexts[i].clear();
        AlgorithmTexts[i].clear();
    }
    VppTexts[0] = "Vpp=12.50V";
    VppTexts[1] = "Vpp=21.00V";
    VppTexts[2] = "Vpp=25.00V";
    VppTexts[3] = "Vpp=  . V";
    VppTexts[4] = "Vpp=**.**V";
    VppCount = kVppTextCount;
    VccTexts[0] = ", Vcc=5.00V";
    VccTexts[1] = ", Vcc=6.00V";
    VccCount = kVccTextCount;
    AlgorithmTexts[0] = "STANDARD 50ms";
    AlgorithmTexts[1] = "INTELLIGENT 1ms 3X";
    AlgorithmTexts[2] = "QUICK PULSE";
    AlgorithmTexts[3] = "DATA POLLING";
    AlgorithmCount = kAlgorithmTextCount;
    FormatNames[0].clear();
    FormatNames[1] = "BIN";
    FormatNames[2] = "HEX";
}

const std::string& TableText(const std::string* table, uint8_t index) {
    static const std::string kEmpty;
    return index < kTextSlots ? table[index] : kEmpty;
}

void LoadCatalogue(void (*readSettings)(), const std::string& folder) {
    ClearTables();
    if (!ReadLists(folder)) {
        AppState.CatalogueMissing = 1;
        return;
    }

    if (readSettings) readSettings();
    // Without settings (or with a chip number they could not vouch for) the
    // first chip of the list is the current one.
    if (AppState.ChipIndex < 1 || AppState.ChipIndex > AppState.ChipCount) AppState.ChipIndex = 1;

    FillTextTables();
    AppState.AutoVerify = 2;

    AppState.DeviceCode = Chips[AppState.ChipIndex].DeviceCode;
    DeriveChipParameters(AppState.ChipIndex);

    AppState.StartAddress = 0;
    AppState.EndAddress = static_cast<int32_t>(static_cast<uint32_t>(AppState.ChipSize) - 1u);

    AppState.FileOffset = 0;
    AppState.BufferLength = 0;
    AppState.InputFileName.clear();
    AppState.OutputFileName.clear();
    SetText(AppState.FormatText,
            AppState.FileFormat >= 1 && AppState.FileFormat <= 2 ? FormatNames[AppState.FileFormat] : "");

    AppState.TurboMode = 0;
    AppState.RunningSum = 0;
    AppState.SumFlag = 0;
    AppState.ViewerRowCount = 0;
    AppState.SpeedDropped = 0;
}

void DeriveChipParameters(int16_t index) {
    if (index < 1 || index > kMaxChips) return;
    const ChipEntry& e = Chips[index];
    auto& s = AppState;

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
    if (entry.Family == famSeeprom) size >>= 3;
    return static_cast<int32_t>(size);
}

bool NameMatchesKey(const std::string& name, const std::string& key) { return name.compare(0, 8, key, 0, 8) == 0; }

int16_t FindChipByKey(int16_t entry) {
    if (entry < 1 || entry > AppState.BaseCount || entry > kMaxBaseEntries) return 0;
    const std::string& key = PartBase[entry].ChipKey;
    const int count = std::min<int>(AppState.ChipCount, kMaxChips);
    for (int i = 1; i <= count; ++i)
        if (NameMatchesKey(Chips[i].Name, key)) return static_cast<int16_t>(i);
    return 0;
}

std::string FamilyName(uint8_t code) {
    static const char* const kNames[] = {"EPROM", "MICRO", "FLASH", "SRAM", "*SEEPROM", "*PIC", "*AVR"};
    return code < 7 ? kNames[code] : "";
}

void ReleaseCatalogue() {
    // Every string of the tables goes. The counts in AppState stay as they
    // are: nothing reads the catalogue after shutdown has begun.
    for (auto& e : Chips) std::string().swap(e.Name);
    for (auto& e : PartBase) {
        std::string().swap(e.PartName);
        std::string().swap(e.ChipKey);
    }
    for (auto& m : MakerNames) std::string().swap(m);
    MakerCount = 0;
}
