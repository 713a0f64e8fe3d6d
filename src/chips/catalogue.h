// SPDX-License-Identifier: GPL-3.0-or-later
// The chip catalogue: the tables read from "prgplus.lst" and "schf.lst" at
// start-up, the fixed texts of voltages, algorithms and file formats, and the
// derivation of a unit's current-chip fields from a chip-list entry.
//
// The tables are filled once by ReadCatalogue and read by the selection
// dialogs; all texts are CP866. Tables are numbered from 1, as the chip
// numbers in "vertan.cfg" and the dialogs count them; slot 0 stays unused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "chips/list_readers.h"
#include "core/unit.h"

inline constexpr int kTextSlots = 10;
// Entries of the three programming-choice tables that FillTextTables fills.
inline constexpr int16_t kVppTextCount = 5, kVccTextCount = 2, kAlgorithmTextCount = 4;

// The lists of one folder, loaded once and shared by every unit that selects
// from them (each context points to it). Tables are numbered from 1.
struct Catalogue {
    std::array<ChipEntry, kMaxChips + 1> Chips{};           // 1 .. ChipCount
    std::array<BaseEntry, kMaxBaseEntries + 1> PartBase{};  // 1 .. BaseCount
    std::array<std::string, kMaxMakers + 1> MakerNames{};   // 1 .. MakerCount
    int MakerCount = 0;
    int16_t ChipCount = 0;
    int16_t BaseCount = 0;
    // A list could not be opened or yielded no entry; Problem says which and
    // why ("FOLDER/schf.lst: Permission denied").
    bool Missing = false;
    std::string Problem;
    // What went wrong in "prgplus.lst" (file, line, bad token), for the
    // operator; empty when the list read cleanly. ListErr keeps the figures
    // of it (line 0 when the list read cleanly).
    std::string Error;
    ListError ListErr;
};

// Texts of the three programming choices; slots past the count stay empty.
inline constexpr std::string_view VppTexts[kTextSlots] = {"Vpp=12.50V", "Vpp=21.00V", "Vpp=25.00V", "Vpp=  . V",
                                                          "Vpp=**.**V"};
inline constexpr std::string_view VccTexts[kTextSlots] = {", Vcc=5.00V", ", Vcc=6.00V"};
inline constexpr std::string_view AlgorithmTexts[kTextSlots] = {"STANDARD 50ms", "INTELLIGENT 1ms 3X", "QUICK PULSE",
                                                                "DATA POLLING"};
inline constexpr int16_t VppCount = kVppTextCount, VccCount = kVccTextCount, AlgorithmCount = kAlgorithmTextCount;
// "BIN" at 1 and "HEX" at 2, the values of FileFormat.
inline constexpr std::string_view FormatNames[3] = {"", "BIN", "HEX"};

// Reads both lists from `folder`, or when it is empty from the first data
// folder holding "prgplus.lst" (see chips/data_files.h; the working folder
// first). A list that cannot be opened or yields no entry sets Missing and
// Problem and stops the reading there. False when Missing.
bool ReadCatalogue(Catalogue& cat, const std::string& folder = {});

// The folder the catalogue is read from: `chosen` when given, else the first
// data folder holding "prgplus.lst". Empty when that folder (or none of the
// data folders) holds it, with the system's reason for each in *problem.
std::string CatalogueFolder(const std::string& chosen, std::string* problem);

// What every face says of a catalogue it cannot read, given the problem of
// CatalogueFolder or Catalogue::Problem: "cannot read the catalogue
// ("prgplus.lst" and "schf.lst"): /srv/lists/prgplus.lst: Permission denied".
std::string CatalogueProblemText(const std::string& problem);

// Gives unit `u` the catalogue `cat` (which must outlive it) and starts it:
// lets `readSettings` (when given) set the port, the chip, the base entry
// and the file format (the screen program reads "vertan.cfg" through it),
// and makes chip ChipIndex current (chip 1 when ChipIndex is not in the
// list) with the rest of the start-up state. A missing catalogue raises
// CatalogueMissing and stops there (readSettings is then not called). Sends
// nothing to the programmer.
void AttachCatalogue(UnitContext& u, const Catalogue& cat, void (*readSettings)(UnitContext&) = nullptr);

// ReadCatalogue into `cat`, then AttachCatalogue.
void LoadCatalogue(UnitContext& u, Catalogue& cat, void (*readSettings)(UnitContext&) = nullptr,
                   const std::string& folder = {});
// The chip-list number of the chip that base entry `entry` stands for: the
// first chip whose name's first 8 characters equal the first 8 characters of
// the entry's key, exactly. 0 when no chip matches (or no such entry).
int16_t FindChipByKey(const Catalogue& cat, int16_t entry);

// Copies chip `index` of the unit's catalogue into its current-chip fields. The caller
// sets u.DeviceCode to the chip's device code first: the option
// handling of device codes 15, 16 and 30 looks at it. An index outside
// 1 .. kMaxChips changes nothing.
void DeriveChipParameters(UnitContext& u, int16_t index);

// What the families and the special device codes change, in one place for
// the derivation, the catalogue check and the operations.
//
// Device codes 15, 16 and 30 take Vpp, algorithm and Vcc from the
// programmer: their list columns travel as option bits of the packet.
bool TakesModesFromProgrammer(uint8_t deviceCode);
// Device codes 19, 20, 24, 25 and 26: two bytes per address on the wire.
bool IsWordWideCode(uint8_t deviceCode);
// Device codes of the page-writing flash parts: 16 (128-byte sectors), 17
// (256) and 30 (64-byte pages).
bool IsPageWriteCode(uint8_t deviceCode);
// Address units of a chip: the size column x 1024, for serial EEPROMs
// (listed in Kbit) divided by 8.
int32_t ChipUnitsOf(const ChipEntry& entry);

// True when a part-base key stands for a chip of this name: the first 8
// characters of both are equal, blanks and case included.
bool NameMatchesKey(const std::string& name, const std::string& key);

// Group title of a family code: "EPROM" ... "*AVR" for 0 .. 6, empty for the
// codes without a name.
std::string FamilyName(uint8_t code);

// Index into one of the text tables: the slot's text, or an empty text for an
// index past the table.
std::string_view TableText(const std::string_view* table, uint8_t index);
