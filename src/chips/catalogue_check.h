// SPDX-License-Identifier: GPL-3.0-or-later
// A check of the two catalogue files against what the program makes of them.
//
// The lists load without complaint as long as every token is a number, yet
// a line can still describe a chip that the program cannot work with: a flag
// the family has no operation for, a size past what the packet addresses or
// the buffer can hold, a special device code on a family whose own rules say
// otherwise, a part-base key that names no chip. The check reads the files
// exactly as the program does (the same readers, the same limits, the same
// key matching) and lists every such line, with its file and line number.
// It touches no state of the program.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

enum class CatalogueFault {
    FileMissing,        // the file cannot be opened (line 0)
    NoEntry,            // the file yields no chip or no part (line 0)
    Unreadable,         // the reader stops here; this line and the rest are not loaded
    PastLimit,          // past the table's room (150 chips, 512 parts, 64 makers): not loaded
    NameTwice,          // a chip name, or a maker's part, given twice
    KeyTwice,           // two chip names alike in their first 8 characters: the part base reaches the first only
    FlagNotForFamily,   // an operation flag the family has no such operation for
    ValueNotForChip,    // a Vpp, algorithm or Vcc column outside what the family takes
    SizeOutOfRange,     // a size the packet addresses or the buffer cannot hold
    KeyMatchesNoChip,   // a part-base key that names no chip of the list
    CodeAgainstFamily,  // a special device code whose handling contradicts the family or the data width
    UnknownFamily,      // a family code 7 to 9, which the program has no rules for
};

struct CatalogueFinding {
    CatalogueFault Kind = CatalogueFault::FileMissing;
    std::string File;     // "prgplus.lst" or "schf.lst"
    int Line = 0;         // from 1; 0 for the file as a whole
    std::string Subject;  // the chip's name or the part's name (CP866); may be empty
    std::string Detail;   // what is wrong, in English, with the figures (UTF-8)
    int OtherLine = 0;    // for a name used twice: the line where it first stands
};

inline constexpr const char* kChipListName = "prgplus.lst";
inline constexpr const char* kPartBaseName = "schf.lst";

// Checks both lists, read from streams; findings ordered by file (chip list
// first) and line. A null stream stands for a file that cannot be opened.
std::vector<CatalogueFinding> CheckCatalogue(std::istream* chipList, std::istream* partBase);

// The same on "prgplus.lst" and "schf.lst" in a folder.
std::vector<CatalogueFinding> CheckCatalogueIn(const std::filesystem::path& folder);

// A finding as one line for the operator, UTF-8:
// "prgplus.lst:14: 27C256: RAM test flag set, but an EPROM has no RAM test".
std::string FindingText(const CatalogueFinding& finding);

// A short stable name of a fault kind for machine output ("flag-not-for-family").
const char* CatalogueFaultName(CatalogueFault kind);
