// SPDX-License-Identifier: GPL-3.0-or-later
// vertan chips [PATTERN]: the chips of the catalogue and the part base
// entries, filtered by a case-insensitive substring; status 1 when the
// pattern matches none of them.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "chips/catalogue.h"
#include "chips/chip_lookup.h"
#include "chips/data_files.h"
#include "cli/result.h"
#include "cli/subcommands.h"
#include "core/unit.h"
#include "text/cp866.h"

namespace {

// Lists the catalogue in two passes, first the chips and then the part base entries, and filters
// both through Matches. Folded turns UTF-8 text into upper-case CP866, so that pattern and names
// are compared byte for byte in one character set; RunChips folds the pattern once and Matches
// folds each text it tries. One counter, shown, runs through both passes: it triggers the chip
// header and decides at the end between success and the status for no match.
std::string Folded(const std::string& utf8) {
    std::string out;
    for (char c : Cp866(utf8)) out.push_back(static_cast<char>(Cp866Upper(static_cast<uint8_t>(c))));
    return out;
}

// `pattern` must already be folded, while the texts are plain UTF-8. Each text is searched by
// itself, so a pattern cannot match across the end of a name into its family.
bool Matches(const std::string& pattern, std::initializer_list<std::string> texts) {
    if (pattern.empty()) return true;
    for (const std::string& t : texts)
        if (Folded(t).find(pattern) != std::string::npos) return true;
    return false;
}

}  // namespace

int RunChips(const std::string& pattern, const std::string& catalogue, bool json) {
    std::string problem;
    const std::string folder = CatalogueFolder(catalogue, &problem);
    const auto cat = std::make_unique<Catalogue>();
    // ReadCatalogue runs only with a folder, so the message below has two sources: `problem` when
    // no folder was found, cat->Problem when reading it failed.
    if (folder.empty() || !ReadCatalogue(*cat, folder)) {
        std::cerr << "vertan: " << CatalogueProblemText(folder.empty() ? problem : cat->Problem) << "\n";
        if (json)
            std::cout << nlohmann::json{{"operation", "chips"},
                                        {"result", Word(ResultWord::Usage)},
                                        {"exit", kExitUsage}}
                             .dump()
                      << "\n";
        return kExitUsage;
    }
    const std::string wanted = Folded(pattern);
    const CatalogueView view = ViewOf(*cat);
    int shown = 0;
    for (int i = 1; i <= view.ChipCount; ++i) {
        const ChipEntry& e = cat->Chips[static_cast<std::size_t>(i)];
        const std::string name = TableName(e.Name), family = Utf8FromCp866(FamilyName(e.Family));
        if (!Matches(wanted, {name, family})) continue;
        // Printed with the first match only, so a listing that finds parts but no chips has no
        // empty chip table.
        if (!json && shown == 0) std::cout << "  #  chip             family    size        operations\n";
        ++shown;
        // The size as DeriveChipParameters takes it: units, listed in Kbit for serial EEPROMs.
        const int64_t units = e.Family == famSeeprom ? e.SizeK / 8 : e.SizeK;
        const std::vector<std::string> ops = OperationsOf(e);
        if (json) {
            nlohmann::ordered_json j{{"type", "chip"}, {"number", i},          {"name", name},     {"family", family},
                                     {"units", units}, {"width", e.DataWidth}, {"operations", ops}};
            std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            continue;
        }
        std::string opText;
        for (const std::string& op : ops) opText += (opText.empty() ? "" : " ") + op;
        char size[32];
        // A serial EEPROM with SizeK 16 and width 8 has 16 / 8 = 2 units and shows as 2x8; another
        // family with the same numbers shows as 16x8.
        std::snprintf(size, sizeof size, "%lldx%d", static_cast<long long>(units), e.DataWidth);
        char line[128];
        std::snprintf(line, sizeof line, "%3d  %-15s  %-8s  %-10s  ", i, name.c_str(), family.c_str(), size);
        std::cout << line << opText << "\n";
    }
    // `shown` may already count chips here, so the part table needs its own flag for its header.
    bool header = false;
    for (int k = 1; k <= view.PartCount; ++k) {
        const BaseEntry& e = cat->PartBase[static_cast<std::size_t>(k)];
        // A maker index outside 1 to MakerCount leaves the maker empty; the part is still listed.
        const std::string maker =
            e.MakerIndex >= 1 && e.MakerIndex <= view.MakerCount ? TableName(cat->MakerNames[e.MakerIndex]) : "";
        const std::string part = TableName(e.PartName);
        const int16_t chip = ChipOfPart(view, static_cast<int16_t>(k));
        const std::string chipName = chip ? TableName(cat->Chips[static_cast<std::size_t>(chip)].Name) : "";
        // The chip's name counts too: a pattern that names a chip also brings up the parts
        // ChipOfPart leads to it.
        if (!Matches(wanted, {maker, part, chipName})) continue;
        ++shown;
        if (json) {
            // A chip number of 0 stands for no chip: null here, "(none)" in the table.
            nlohmann::ordered_json j{{"type", "part"},
                                     {"maker", maker},
                                     {"part", part},
                                     {"chip", chip ? nlohmann::ordered_json(chipName) : nlohmann::ordered_json()}};
            std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            continue;
        }
        if (!header) {
            std::cout << "\n  maker                          part          chip\n";
            header = true;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %-29s  %-12s  %s\n", maker.c_str(), part.c_str(),
                      chip ? chipName.c_str() : "(none)");
        std::cout << line;
    }
    if (shown == 0 && !pattern.empty()) {
        // As grep: nothing found is status 1, said on standard error.
        std::cerr << "vertan: no chip or part number of the catalogue in " << folder << " contains \"" << pattern
                  << "\"\n";
        return kExitChip;
    }
    return kExitOk;
}
