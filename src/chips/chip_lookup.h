// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the chip an operator names (on the command line, from Python): a
// chip name of the chip list, its number in the list, or a part number of
// the part base.
//
// Names are compared without regard to case (Latin and Cyrillic) and
// without the blanks around them. Nothing is guessed:
//   - "#N" is the chip numbered N, and only that;
//   - a chip name or a part number (whose key names a chip) that is the
//     whole text comes first;
//   - else the names and part numbers that begin with the text, and the
//     chip the text numbers when it is a number from 1 to the number of
//     chips: found when all of them lead to one chip, ambiguous otherwise
//     (a bare number that some name begins with is no choice);
// Otherwise the lookup fails with the candidates an operator would look at:
// the matches when there are several, else the names and parts that
// contain the text, else the nearest ones by edits (a letter missing, added
// or mistyped: "27C256" for "27256").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chips/catalogue.h"
#include "chips/list_readers.h"

// The tables the lookup runs over, numbered from 1 as the catalogue keeps
// them (entry 0 unused).
struct CatalogueView {
    const ChipEntry* Chips = nullptr;
    int ChipCount = 0;
    const BaseEntry* Parts = nullptr;
    int PartCount = 0;
    const std::string* Makers = nullptr;  // 1 .. MakerCount, for the candidates' texts
    int MakerCount = 0;
};

// A loaded catalogue as the lookups see it.
CatalogueView ViewOf(const Catalogue& cat);

struct ChipLookup {
    enum Result { Found, Unknown, Ambiguous };
    Result What = Unknown;
    int16_t Chip = 0;  // Found: the chip's number in the list
    int16_t Part = 0;  // Found through a part number: the part base entry, else 0
    // Unknown or Ambiguous: "27C256 (chip 1)", "AM27C256 (AMD part of 27C256)", in
    // list order, chips first; at most kMaxCandidates.
    std::vector<std::string> Candidates;
    int MoreCandidates = 0;  // candidates left out past the limit
};

inline constexpr std::size_t kMaxCandidates = 12;

// Looks `query` (UTF-8, as typed) up in the tables.
ChipLookup FindChip(const CatalogueView& catalogue, std::string_view query);

// The chip a part base entry leads to: the first chip whose name begins with
// the entry's key (its first 8 characters), as the selection by part does;
// 0 when none.
int16_t ChipOfPart(const CatalogueView& catalogue, int16_t part);

// A table text without its blanks, in UTF-8.
std::string TableName(const std::string& cp866);

// The names of the operations the chip allows, as the faces call them:
// "read", "program", "verify", "blank", "erase", "id", "lock", "ramtest",
// "mode", in that order.
std::vector<std::string> OperationsOf(const ChipEntry& entry);
