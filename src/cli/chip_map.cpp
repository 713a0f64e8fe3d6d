// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/chip_map.h"

#include <algorithm>

#include "text/hex_digits.h"

namespace {

// The fewest hex digits the screen shows an address with.
constexpr int kMinAddressDigits = 5;

}  // namespace

// Draws the state of a chip as text, one character per chunk, in rows that each begin with an
// address. The rows, the legend and the counts are built separately from the same chunks and
// layout, and RenderChipMap joins them in that order. Rows and legend both take their characters
// from one mapping, so they cannot disagree.
char ChunkChar(ChunkState state) {
    switch (state) {
    case ChunkState::Blank: return '.';
    case ChunkState::Data: return '#';
    case ChunkState::Differs: return 'X';
    case ChunkState::NotReached: return '?';
    }
    // Reached only by a value outside the enumerators.
    return '?';
}

std::vector<std::string> ChipMapRows(const std::vector<ChunkState>& chunks, const ChipMapLayout& layout) {
    std::vector<std::string> rows;
    if (chunks.empty()) return rows;
    // Zero units per chunk count as one, else every row would show the same address.
    const uint64_t units = std::max<uint32_t>(1, layout.UnitsPerChunk);
    // Addresses in 64 bits: a map of a 16 M-unit chip ends just below 2^24,
    // but a layout far off the end must not wrap.
    const uint64_t lastRowStart = layout.FirstAddress + (chunks.size() - 1) / kChipMapColumns * kChipMapColumns * units;
    // The last row has the largest address, so its width serves all rows and the columns line up:
    // if it starts at hex 100000, the first row gets six digits too.
    const int digits = std::max(kMinAddressDigits, HexDigitCount(lastRowStart));
    for (std::size_t first = 0; first < chunks.size(); first += kChipMapColumns) {
        std::string row = HexDigitsAtLeast(layout.FirstAddress + first * units, digits) + "  ";
        // The last row stops at the last chunk and is not padded.
        const std::size_t end = std::min(chunks.size(), first + kChipMapColumns);
        for (std::size_t i = first; i < end; ++i) row.push_back(ChunkChar(chunks[i]));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ChipMapLegend(const ChipMapLayout& layout) {
    std::string legend = "legend: ";
    legend += ChunkChar(ChunkState::Blank);
    legend += " blank  ";
    legend += ChunkChar(ChunkState::Data);
    legend += " data  ";
    legend += ChunkChar(ChunkState::Differs);
    legend += " differs  ";
    legend += ChunkChar(ChunkState::NotReached);
    legend += " not reached; one character = " + std::to_string(layout.UnitsPerChunk) +
              (layout.Words ? " words" : " addresses");
    return legend;
}

// States that do not occur are left out, and the others follow the order of the table: three blank
// chunks and one not reached give "chunks: 3 blank, 1 not reached".
std::string ChipMapCounts(const std::vector<ChunkState>& chunks) {
    static const std::pair<ChunkState, const char*> kNames[] = {
        {ChunkState::Blank, "blank"},
        {ChunkState::Data, "data"},
        {ChunkState::Differs, "differs"},
        {ChunkState::NotReached, "not reached"},
    };
    std::string text;
    for (const auto& [state, name] : kNames) {
        const auto n = std::count(chunks.begin(), chunks.end(), state);
        if (n == 0) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + name;
    }
    return "chunks: " + (text.empty() ? std::string("none") : text);
}

// Without chunks there are no rows, but the legend and "chunks: none" still appear.
std::string RenderChipMap(const std::vector<ChunkState>& chunks, const ChipMapLayout& layout) {
    std::string text;
    for (const std::string& row : ChipMapRows(chunks, layout)) text += row + "\n";
    return text + ChipMapLegend(layout) + "\n" + ChipMapCounts(chunks) + "\n";
}
