// SPDX-License-Identifier: GPL-3.0-or-later
// The chip map: rows of 64 chunks led by their addresses, the legend and the
// counts, for small and large chips, ranges that do not start at 0 and
// word-wide chips.
#include "cli/chip_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using S = ChunkState;

// A test map is drawn with the legend's own symbols, one character per chunk. A character other
// than '.', '#' and 'X' becomes NotReached, so '?' has no case of its own.
std::vector<ChunkState> Chunks(const std::string& picture) {
    std::vector<ChunkState> chunks;
    for (char c : picture) {
        switch (c) {
        case '.': chunks.push_back(S::Blank); break;
        case '#': chunks.push_back(S::Data); break;
        case 'X': chunks.push_back(S::Differs); break;
        default: chunks.push_back(S::NotReached); break;
        }
    }
    return chunks;
}

TEST(ChipMap, SmallChipInOneRow) {
    // A 27C256: eight chunks of 4096 addresses.
    EXPECT_EQ(RenderChipMap(Chunks("##..X..?"), {}),
              "00000  ##..X..?\n"
              "legend: . blank  # data  X differs  ? not reached; one character = 4096 addresses\n"
              "chunks: 4 blank, 2 data, 1 differs, 1 not reached\n");
}

TEST(ChipMap, RowsOfSixtyFourWithTheirAddresses) {
    struct Case {
        const char* name;
        std::size_t chunks;
        ChipMapLayout layout;
        std::vector<std::string> addresses;  // of each row
        std::size_t lastRowLength;
    };
    // An empty layout starts at 0 with 4096 addresses per chunk, so rows are 64 * 4096 = 0x40000
    // apart. With 2048 words per chunk the step is 0x20000, and a start of 0x1000 shifts each row
    // address by that much.
    const Case cases[] = {
        {"27C080, 1 MiB", 256, {}, {"00000", "40000", "80000", "C0000"}, 64},
        {"one chunk past a row", 65, {}, {"00000", "40000"}, 1},
        {"a range from 1000", 70, {0x1000, 4096, false}, {"01000", "41000"}, 6},
        {"27C4096, words", 128, {0, 2048, true}, {"00000", "20000"}, 64},
        {"a serial EEPROM's one chunk", 1, {0, 256, false}, {"00000"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ChunkState> chunks(c.chunks, S::Data);
        // Marking the last chunk lets the final check tell that the map ends with it, which row
        // lengths alone would not show.
        chunks.back() = S::Differs;
        const auto rows = ChipMapRows(chunks, c.layout);
        ASSERT_EQ(rows.size(), c.addresses.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Five address digits and two spaces make the 7 characters before the chunks.
            EXPECT_EQ(rows[i].substr(0, 7), c.addresses[i] + "  ") << rows[i];
            const std::size_t length = i + 1 == rows.size() ? c.lastRowLength : 64;
            EXPECT_EQ(rows[i].size(), 7 + length) << rows[i];
        }
        EXPECT_EQ(rows.back().back(), 'X');
    }
}

TEST(ChipMap, AddressesPastFiveDigitsWidenEveryRow) {
    // 16 MiB of 4096-address chunks: 64 rows, the last at FC0000.
    const auto rows = ChipMapRows(std::vector<ChunkState>(4096, S::Blank), {});
    // 4096 chunks fill 64 rows, and the last starts at 63 * 0x40000 = 0xFC0000. That address needs
    // six digits, so the first row gets six as well and the columns stay aligned.
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows.front(), "000000  " + std::string(64, '.'));
    EXPECT_EQ(rows[1].substr(0, 8), "040000  ");
    EXPECT_EQ(rows.back().substr(0, 8), "FC0000  ");
}

TEST(ChipMap, LegendNamesTheUnitAndCountsLeaveOutAbsentStates) {
    EXPECT_EQ(ChipMapLegend({0, 2048, true}),
              "legend: . blank  # data  X differs  ? not reached; one character = 2048 words");
    // A state with no chunks gets no "0" entry. An empty map still has a counts line, but no rows.
    EXPECT_EQ(ChipMapCounts(Chunks("..X")), "chunks: 2 blank, 1 differs");
    EXPECT_EQ(ChipMapCounts({}), "chunks: none");
    EXPECT_TRUE(ChipMapRows({}, {}).empty());
}

}  // namespace
