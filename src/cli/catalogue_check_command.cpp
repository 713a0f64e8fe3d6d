// SPDX-License-Identifier: GPL-3.0-or-later
// vertan chips --check: the catalogue the program would read, checked line
// by line (chips/catalogue_check.h); each finding with its file and line.
#include <iostream>
#include <nlohmann/json.hpp>

#include "chips/catalogue.h"
#include "chips/catalogue_check.h"
#include "cli/result.h"
#include "cli/subcommands.h"
#include "text/cp866.h"

// Finds the catalogue folder, runs CheckCatalogueIn over it and prints its findings in order, then
// a closing summary; with json each of these becomes one object per line. Without a folder nothing
// is checked: the reason goes to standard error and the call ends as a usage error. The exit
// status tells whether there were findings, not how many.
int RunCatalogueCheck(const std::string& catalogue, bool json) {
    std::string problem;
    const std::string folder = CatalogueFolder(catalogue, &problem);
    if (folder.empty()) {
        std::cerr << "vertan: " << CatalogueProblemText(problem) << "\n";
        if (json)
            std::cout << nlohmann::json{{"operation", "check"},
                                        {"result", Word(ResultWord::Usage)},
                                        {"exit", kExitUsage}}
                             .dump()
                      << "\n";
        return kExitUsage;
    }
    const std::vector<CatalogueFinding> findings = CheckCatalogueIn(folder);
    for (const CatalogueFinding& f : findings) {
        if (!json) {
            std::cout << folder << "/" << FindingText(f) << "\n";
            continue;
        }
        // The path is the folder plus the finding's own file name, as in the plain listing; the
        // subject leaves CP866 here because JSON text has to be UTF-8.
        nlohmann::ordered_json j{
            {"type", "finding"},     {"kind", CatalogueFaultName(f.Kind)},  {"file", folder + "/" + f.File},
            {"line", f.Line},        {"subject", Utf8FromCp866(f.Subject)}, {"detail", f.Detail},
            {"text", FindingText(f)}};
        if (f.OtherLine > 0) j["other_line"] = f.OtherLine;
        // With the replace handler a byte that is not valid UTF-8 becomes U+FFFD; the default
        // handler would throw in the middle of the list.
        std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    const int status = findings.empty() ? kExitOk : kExitChip;
    if (json) {
        std::cout << nlohmann::ordered_json{{"operation", "check"},
                                            {"folder", folder},
                                            {"findings", findings.size()},
                                            {"exit", status}}
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    } else if (findings.empty()) {
        std::cout << "catalogue " << folder << ": no findings\n";
    } else {
        std::cout << "catalogue " << folder << ": " << findings.size() << " finding" << (findings.size() > 1 ? "s" : "")
                  << "\n";
    }
    return status;
}
