// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a chip by name, number or part number, and the candidates given
// when the text names none or several.
#include <gtest/gtest.h>

#include "chips/chip_lookup.h"
#include "text/cp866.h"

namespace {

class ChipLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* names[] = {"27C256", "2764", "27C1024", "AT89C51", "AT89C52", "28F512", "К573РФ2", "6"};
        for (const char* n : names) {
            ChipEntry e;
            e.Name = Cp866(n);
            chips.push_back(e);
        }
        makers = {"", "Intel", "AMD", "Atmel"};
        AddPart(1, "D2764A      ", "2764");
        AddPart(2, "AM27C256", "27C256");
        AddPart(3, "AT27C256R", "27C256");
        AddPart(3, "AT89C51-24PC", "AT89C51");
        AddPart(2, "AM99X", "NOSUCH");
        AddPart(1, Cp866("К573РФ2А"), Cp866("К573РФ2"));
    }

    void AddPart(int16_t maker, const std::string& part, const std::string& key) {
        BaseEntry e;
        e.MakerIndex = maker;
        e.PartName = part;
        e.ChipKey = key;
        parts.push_back(e);
    }

    ChipLookup Find(const std::string& query) {
        CatalogueView view{chips.data(),  static_cast<int>(chips.size()) - 1,
                           parts.data(),  static_cast<int>(parts.size()) - 1,
                           makers.data(), static_cast<int>(makers.size()) - 1};
        return FindChip(view, query);
    }

    // Slot 0 of each table stays unused, as in the catalogue.
    std::vector<ChipEntry> chips{ChipEntry{}};
    std::vector<BaseEntry> parts{BaseEntry{}};
    std::vector<std::string> makers;
};

TEST_F(ChipLookupTest, ExactAndUniquePrefixMatchesFindTheChip) {
    const struct {
        const char* Query;
        int16_t Chip, Part;
    } rows[] = {
        {"27C256", 1, 0}, {"27c256", 1, 0},  {" 2764 ", 2, 0},     {"1", 1, 0},        {"3", 3, 0},
        {"27C1", 3, 0},   {"at89c51", 4, 0}, {"AT89C51-24", 4, 4}, {"am27c256", 1, 2}, {"d2764a", 2, 1},
        {"28", 6, 0},     {"к573рф2", 7, 0}, {"К573РФ2а", 7, 6},   {"at27", 1, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Query);
        const ChipLookup r = Find(row.Query);
        ASSERT_EQ(r.What, ChipLookup::Found);
        EXPECT_EQ(r.Chip, row.Chip);
        EXPECT_EQ(r.Part, row.Part);
    }
}

TEST_F(ChipLookupTest, AnExactMatchBeatsLongerNames) {
    // "AT89C52" is the name of chip 5 and the start of no other name, while
    // "AT89C5" would be ambiguous.
    EXPECT_EQ(Find("AT89C52").Chip, 5);
    EXPECT_EQ(Find("AT89C5").What, ChipLookup::Ambiguous);
    // A chip named "6" is what "6" says; the chip numbered 6 is "#6".
    ChipLookup r = Find("6");
    EXPECT_EQ(r.What, ChipLookup::Found);
    EXPECT_EQ(r.Chip, 8);
    r = Find("#6");
    EXPECT_EQ(r.What, ChipLookup::Found);
    EXPECT_EQ(r.Chip, 6);
}

TEST_F(ChipLookupTest, ANumberThatNamesBeginWithIsNoChoice) {
    // "2" numbers 2764, and 27C256, 2764, 27C1024 and 28F512 begin with it.
    ChipLookup r = Find("2");
    EXPECT_EQ(r.What, ChipLookup::Ambiguous);
    EXPECT_EQ(r.Candidates,
              (std::vector<std::string>{"2764 (chip 2)", "27C256 (chip 1)", "27C1024 (chip 3)", "28F512 (chip 6)"}));
    // Only when nothing begins with it does a number choose, and "#" always does.
    const struct {
        const char* Query;
        ChipLookup::Result What;
        int16_t Chip;
    } rows[] = {
        {"4", ChipLookup::Found, 4},   {"#2", ChipLookup::Found, 2},   {"# 2", ChipLookup::Found, 2},
        {"#7", ChipLookup::Found, 7},  {"#9", ChipLookup::Unknown, 0}, {"#27C256", ChipLookup::Unknown, 0},
        {"#", ChipLookup::Unknown, 0}, {"28", ChipLookup::Found, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Query);
        r = Find(row.Query);
        EXPECT_EQ(r.What, row.What);
        EXPECT_EQ(r.Chip, row.Chip);
    }
    EXPECT_TRUE(Find("#9").Candidates.empty());
}

TEST_F(ChipLookupTest, SeveralChipsListTheCandidates) {
    ChipLookup r = Find("at89");
    EXPECT_EQ(r.What, ChipLookup::Ambiguous);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"AT89C51 (chip 4)", "AT89C52 (chip 5)",
                                                      "AT89C51-24PC (Atmel part of AT89C51)"}));
    r = Find("27C");
    EXPECT_EQ(r.What, ChipLookup::Ambiguous);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"27C256 (chip 1)", "27C1024 (chip 3)"}));
}

TEST_F(ChipLookupTest, UnknownTextsListWhatComesClose) {
    // Containing the text.
    ChipLookup r = Find("C51");
    EXPECT_EQ(r.What, ChipLookup::Unknown);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"AT89C51 (chip 4)", "AT89C51-24PC (Atmel part of AT89C51)"}));
    // The nearest names by edits: one letter too many, one mistyped.
    r = Find("27C2566");
    EXPECT_EQ(r.What, ChipLookup::Unknown);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"27C256 (chip 1)"}));
    r = Find("2774");
    EXPECT_EQ(r.What, ChipLookup::Unknown);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"2764 (chip 2)"}));
    // Too far from everything.
    EXPECT_TRUE(Find("27C999").Candidates.empty());
    // A part whose key names no chip is no chip.
    r = Find("AM99X");
    EXPECT_EQ(r.What, ChipLookup::Unknown);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"AM99X (AMD part of no chip of the list)"}));
    // Numbers outside the list, nothing close, nothing at all.
    EXPECT_EQ(Find("9").What, ChipLookup::Unknown);
    r = Find("ZZZ");
    EXPECT_EQ(r.What, ChipLookup::Unknown);
    EXPECT_TRUE(r.Candidates.empty());
    EXPECT_EQ(Find("").What, ChipLookup::Unknown);
}

TEST_F(ChipLookupTest, CandidatesStopAtTheLimit) {
    for (int i = 0; i < 20; ++i) {
        ChipEntry e;
        e.Name = "X" + std::to_string(100 + i);
        chips.push_back(e);
    }
    const ChipLookup r = Find("X1");
    EXPECT_EQ(r.What, ChipLookup::Ambiguous);
    EXPECT_EQ(r.Candidates.size(), kMaxCandidates);
    EXPECT_EQ(r.MoreCandidates, 20 - static_cast<int>(kMaxCandidates));
}

}  // namespace
