// SPDX-License-Identifier: GPL-3.0-or-later
// Readers of the two chip list files, working on streams so that tests and the
// fuzzers can feed them strings. They fill caller-owned tables and touch no
// other state; LoadCatalogue (catalogue.h) runs them on the files.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

inline constexpr int kMaxChips = 150;
inline constexpr int kMaxBaseEntries = 512;
inline constexpr int kMaxMakers = 64;

// The largest size column a chip may have (in K, 1024 address units; Kbit for
// serial EEPROMs): 16 Mi address units, as far as the command packet's 24-bit
// addresses reach and as much of an 8-bit chip as the buffer's page limit
// holds. With it every address computation of every family (range, chunk
// ends one chunk past the range, byte counts of 16-bit chips) stays far
// inside 32 bits, and the last address has six hex digits.
inline constexpr int32_t kMaxChipSizeK = 16384;
inline constexpr int32_t kMaxChipUnits = kMaxChipSizeK * 1024;

enum ChipFamily : uint8_t {
    famEprom = 0,
    famMicro = 1,
    famFlash = 2,
    famSram = 3,
    famSeeprom = 4,
    famPic = 5,
    famAvr = 6,
};

// One chip of "prgplus.lst", columns in file order.
struct ChipEntry {
    uint8_t Family = 0;
    uint8_t DeviceCode = 0;
    int32_t SizeK = 0;  // already multiplied by 1024
    uint8_t VppIndex = 0, AlgorithmIndex = 0, VccIndex = 0;
    uint8_t DataWidth = 0;
    uint8_t OpSupportedProgram = 0, OpSupportedErase = 0, OpSupportedCompare = 0, OpSupportedSecurityBit = 0,
            OpSupportedRamTest = 0, OpSupportedModeChange = 0, OpSupportedRead = 0, OpSupportedBlankCheck = 0,
            OpSupportedReadId = 0;
    uint8_t Reserved[8] = {};
    uint8_t Option = 0;
    std::string Name;  // CP866, up to 15 characters
    int Line = 0;      // line of the file where its first number stands
};

// One entry of "schf.lst".
struct BaseEntry {
    int16_t MakerIndex = 0;  // from 1
    std::string PartName;    // positions 31..42
    std::string ChipKey;     // positions 43..50
    int Line = 0;            // line of the file, from 1
};

// Where a reader stopped on bad input: 1-based line number, the token that
// is not a number or the size column out of its limits (CP866, as read: a
// token longer than any number is cut just past that length) and the
// screen's CP866 text for the operator. line == 0 means no error.
struct ListError {
    int line = 0;
    std::string text;
    std::string token;
    bool badSize = false;  // the token is a number, but a size outside 1 .. kMaxChipSizeK
};

// Reads the chip list into entries[0 .. max-1]; returns the number of chips read.
// Stops at the limit, at a token that is not a number and at a size column
// outside 1 .. kMaxChipSizeK (err says where; the chips before that line are
// kept). err may be null; it is cleared first.
// Line ends may be CR LF, LF or CR. Blanks and line ends at the end of the
// file start no chip.
int ReadChipList(std::istream& in, ChipEntry* entries, int max, ListError* err);

// Reads the part base into entries[0 .. max-1] and maker texts into
// makers[1 .. maxMakers]; returns the number of entries; *makerCount gets the
// number of groups. Stops at either limit. A line starting with "*" and a line
// of nothing but blanks (an empty line included) is no entry.
int ReadPartBase(std::istream& in, BaseEntry* entries, int max, std::string* makers, int maxMakers, int* makerCount);

// The number syntax of both list files and of the settings file: an optional
// "+" or "-", then decimal digits, or "$" and hexadecimal digits (either case).
// A decimal value must fit a 32-bit signed integer; a hexadecimal one may use
// all 32 bits (so "$FFFFFFFF" is -1). A token of more than 32 characters, an
// empty digit string or any other character is not a number: returns false and
// leaves *value alone.
bool ParseListNumber(std::string_view token, int32_t* value);
