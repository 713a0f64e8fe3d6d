// SPDX-License-Identifier: GPL-3.0-or-later
// The programming mode named on the command line: the dialog's entries by
// voltage, by place or by first word.
#include <gtest/gtest.h>

#include "chips/catalogue.h"
#include "cli/mode_choice.h"

namespace {

TEST(ModeChoice, EntriesByVoltagePlaceOrFirstWord) {
    const struct {
        const std::string_view* Table;
        int Count;
        const char* Word;
        // Counted from 0, while a place typed on the command line counts from 1, so "3" in the Vpp
        // table expects 2. -1 means the word chooses no entry, as for a placeholder's place, a
        // lone "." or an empty word.
        int Index;
    } rows[] = {
        {VppTexts, VppCount, "12.5", 0},
        {VppTexts, VppCount, "21", 1},
        {VppTexts, VppCount, "25.00V", 2},
        {VppTexts, VppCount, "3", 2},
        {VppTexts, VppCount, "4", -1},  // "  . V", a placeholder
        {VppTexts, VppCount, "5", -1},  // "**.**V", a placeholder
        {VppTexts, VppCount, "6", -1},
        {VppTexts, VppCount, "**", -1},
        {VppTexts, VppCount, ".", -1},
        {VppTexts, VppCount, "13", -1},
        {VccTexts, VccCount, "5", 0},
        {VccTexts, VccCount, "6.0", 1},
        {VccTexts, VccCount, "2", 1},
        {VccTexts, VccCount, "3", -1},
        {AlgorithmTexts, AlgorithmCount, "quick", 2},
        {AlgorithmTexts, AlgorithmCount, "QUICK", 2},
        {AlgorithmTexts, AlgorithmCount, "intel", 1},
        {AlgorithmTexts, AlgorithmCount, "Data", 3},
        {AlgorithmTexts, AlgorithmCount, "standard", 0},
        {AlgorithmTexts, AlgorithmCount, "1", 0},
        {AlgorithmTexts, AlgorithmCount, "pulse", -1},
        {AlgorithmTexts, AlgorithmCount, "", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Word);
        // A number may be a voltage or a place: "5" in the Vcc table expects 0, the 5.00V entry,
        // while "2" expects 1, the second place.
        EXPECT_EQ(ChooseModeEntry(row.Table, row.Count, row.Word), row.Index);
    }
    // The numbers listed are the places a user can type, so they must agree with the rows above.
    EXPECT_EQ(ModeEntryList(VccTexts, VccCount), "1 \"5.00V\", 2 \"6.00V\"");
    EXPECT_EQ(ModeEntryList(VppTexts, VppCount), "1 \"12.50V\", 2 \"21.00V\", 3 \"25.00V\"");
    // Placeholders start at index 3, which is why the list above ends at 3 and place 4 is refused.
    for (int i = 0; i < VppCount; ++i) EXPECT_EQ(IsPlaceholderEntry(VppTexts[i]), i >= 3) << VppTexts[i];
    for (int i = 0; i < AlgorithmCount; ++i) EXPECT_FALSE(IsPlaceholderEntry(AlgorithmTexts[i]));
}

}  // namespace
