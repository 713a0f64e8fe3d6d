// SPDX-License-Identifier: GPL-3.0-or-later
// A picture of the chip for standard output: one character per chunk, in
// rows of 64, each row led by the address of its first chunk, so that an
// operator sees at a glance where a chip is blank, where it holds data and
// where it differs from its file.
//
//   00000  ##########......................................X.............
//   40000  ................................................................
//   legend: . blank  # data  X differs  ? not reached; one character = 4096 addresses
//
// Plain ASCII, so that the map reads the same in a terminal, a log file and
// a mail. The renderer is pure: the states come from the operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/blank_chunks.h"

inline constexpr int kChipMapColumns = 64;

struct ChipMapLayout {
    uint32_t FirstAddress = 0;      // address of the first chunk, in chip units
    uint32_t UnitsPerChunk = 4096;  // chip units one character stands for
    bool Words = false;             // the units are 16-bit words
};

// The character of a state: '.' blank, '#' data, 'X' differs, '?' not reached.
char ChunkChar(ChunkState state);

// The rows: the row's first address in upper-case hex (five digits, more
// when the last row's address needs them, the same for every row), two
// blanks, up to 64 characters.
std::vector<std::string> ChipMapRows(const std::vector<ChunkState>& chunks, const ChipMapLayout& layout);

// "legend: . blank  # data  X differs  ? not reached; one character = 4096 addresses"
std::string ChipMapLegend(const ChipMapLayout& layout);

// "chunks: 12 blank, 3 data, 1 differs" (a state that no chunk has is left out;
// "chunks: none" for an empty map).
std::string ChipMapCounts(const std::vector<ChunkState>& chunks);

// The rows, the legend and the counts, each line ended by '\n'.
std::string RenderChipMap(const std::vector<ChunkState>& chunks, const ChipMapLayout& layout);
