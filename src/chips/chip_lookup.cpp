// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips/chip_lookup.h"

#include <algorithm>
#include <set>

#include "chips/catalogue.h"
#include "core/unit.h"
#include "text/cp866.h"

namespace {

// Upper case, blanks around it dropped: the form names are compared in.
std::string Folded(std::string_view cp866) {
    std::size_t from = 0, to = cp866.size();
    while (from < to && (cp866[from] == ' ' || cp866[from] == '\t')) ++from;
    while (to > from && (cp866[to - 1] == ' ' || cp866[to - 1] == '\t')) --to;
    std::string out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i)
        out.push_back(static_cast<char>(Cp866Upper(static_cast<uint8_t>(cp866[i]))));
    return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The fewest single-character insertions, deletions and substitutions that
// turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// One name the lookup can match: a chip name or a part number.
struct Name {
    std::string Key;  // folded
    int16_t Chip;     // the chip it leads to; 0 for a part without one
    int16_t Part;     // the part base entry, 0 for a chip name
};

std::vector<Name> NamesOf(const CatalogueView& c) {
    std::vector<Name> names;
    for (int i = 1; i <= c.ChipCount; ++i) names.push_back({Folded(c.Chips[i].Name), static_cast<int16_t>(i), 0});
    for (int k = 1; k <= c.PartCount; ++k) {
        const auto part = static_cast<int16_t>(k);
        names.push_back({Folded(c.Parts[k].PartName), ChipOfPart(c, part), part});
    }
    return names;
}

std::string Describe(const CatalogueView& c, const Name& n) {
    if (n.Part == 0) return TableName(c.Chips[n.Chip].Name) + " (chip " + std::to_string(n.Chip) + ")";
    const BaseEntry& e = c.Parts[n.Part];
    std::string maker;
    if (c.Makers && e.MakerIndex >= 1 && e.MakerIndex <= c.MakerCount) maker = TableName(c.Makers[e.MakerIndex]) + " ";
    const std::string chip = n.Chip != 0 ? "of " + TableName(c.Chips[n.Chip].Name) : "of no chip of the list";
    return TableName(e.PartName) + " (" + maker + "part " + chip + ")";
}

void ListCandidates(const CatalogueView& c, const std::vector<const Name*>& matches, ChipLookup& r) {
    for (const Name* n : matches) {
        if (r.Candidates.size() < kMaxCandidates)
            r.Candidates.push_back(Describe(c, *n));
        else
            ++r.MoreCandidates;
    }
}

// The lookup's verdict on a set of matching names.
ChipLookup Decide(const CatalogueView& c, const std::vector<const Name*>& matches) {
    ChipLookup r;
    std::set<int16_t> chips;
    for (const Name* n : matches)
        if (n->Chip != 0) chips.insert(n->Chip);
    if (chips.size() == 1) {
        r.What = ChipLookup::Found;
        r.Chip = *chips.begin();
        // Through a part only when no chip name led there.
        for (const Name* n : matches) {
            if (n->Chip == r.Chip && n->Part == 0) return r;
        }
        for (const Name* n : matches) {
            if (n->Chip == r.Chip) {
                r.Part = n->Part;
                break;
            }
        }
        return r;
    }
    r.What = chips.empty() ? ChipLookup::Unknown : ChipLookup::Ambiguous;
    ListCandidates(c, matches, r);
    return r;
}

}  // namespace

CatalogueView ViewOf(const Catalogue& cat) {
    return {cat.Chips.data(),      std::clamp<int>(cat.ChipCount, 0, kMaxChips),
            cat.PartBase.data(),   std::clamp<int>(cat.BaseCount, 0, kMaxBaseEntries),
            cat.MakerNames.data(), std::clamp(cat.MakerCount, 0, kMaxMakers)};
}

std::string TableName(const std::string& cp866) {
    std::size_t from = 0, to = cp866.size();
    while (from < to && cp866[from] == ' ') ++from;
    while (to > from && cp866[to - 1] == ' ') --to;
    return Utf8FromCp866(cp866.substr(from, to - from));
}

int16_t ChipOfPart(const CatalogueView& c, int16_t part) {
    if (part < 1 || part > c.PartCount) return 0;
    const std::string key = c.Parts[part].ChipKey.substr(0, 8);
    for (int i = 1; i <= c.ChipCount; ++i)
        if (c.Chips[i].Name.substr(0, 8) == key) return static_cast<int16_t>(i);
    return 0;
}

ChipLookup FindChip(const CatalogueView& c, std::string_view query) {
    std::string q = Folded(Cp866(query));
    const std::vector<Name> names = NamesOf(c);
    // "#28" is the chip numbered 28 and nothing else.
    const bool numberOnly = !q.empty() && q[0] == '#';
    if (numberOnly) q = Folded(q.substr(1));
    if (q.empty()) return Decide(c, {});

    // The chip a number names, if the text is one; null otherwise.
    const Name* numbered = nullptr;
    if (std::all_of(q.begin(), q.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) && q.size() <= 4) {
        const int number = std::stoi(q);
        if (number >= 1 && number <= c.ChipCount) numbered = &names[static_cast<std::size_t>(number - 1)];
    }
    if (numberOnly) {
        if (numbered) return Decide(c, {numbered});
        return {};
    }

    // A whole name or part number first: it is what was typed.
    std::vector<const Name*> exact;
    for (const Name& n : names)
        if (n.Key == q) exact.push_back(&n);
    if (!exact.empty()) return Decide(c, exact);

    // Then the names that begin so. A number counts beside them, never
    // before them: "28" may be chip 28 or a name that begins with 28, and
    // when those lead to different chips the operator has to say which.
    std::vector<const Name*> prefixed;
    if (numbered) prefixed.push_back(numbered);
    for (const Name& n : names)
        if (&n != numbered && StartsWith(n.Key, q)) prefixed.push_back(&n);
    if (!prefixed.empty()) return Decide(c, prefixed);

    // Nothing begins so: what contains the text, else the names nearest to
    // it by edits, when they are near enough to be a slip of the keyboard.
    std::vector<const Name*> near;
    for (const Name& n : names)
        if (n.Key.find(q) != std::string::npos) near.push_back(&n);
    if (near.empty()) {
        std::vector<std::size_t> distance(names.size());
        std::size_t best = std::string::npos;
        for (std::size_t i = 0; i < names.size(); ++i) {
            distance[i] = EditDistance(names[i].Key, q);
            best = std::min(best, distance[i]);
        }
        if (best <= std::max<std::size_t>(2, q.size() / 3))
            for (std::size_t i = 0; i < names.size(); ++i)
                if (distance[i] == best) near.push_back(&names[i]);
    }
    ChipLookup r;
    ListCandidates(c, near, r);
    return r;
}

std::vector<std::string> OperationsOf(const ChipEntry& e) {
    std::vector<std::string> ops;
    const std::pair<uint8_t, const char*> flags[] = {
        {e.OpSupportedRead, "read"},        {e.OpSupportedProgram, "program"}, {e.OpSupportedCompare, "verify"},
        {e.OpSupportedBlankCheck, "blank"}, {e.OpSupportedErase, "erase"},     {e.OpSupportedReadId, "id"},
        {e.OpSupportedSecurityBit, "lock"}, {e.OpSupportedRamTest, "ramtest"}, {e.OpSupportedModeChange, "mode"},
    };
    for (const auto& [flag, name] : flags)
        if (flag != 0) ops.emplace_back(name);
    return ops;
}
