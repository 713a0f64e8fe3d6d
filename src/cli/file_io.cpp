// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_io.h"

#include <cstdio>

bool WriteDiffFile(OutputTarget& target, const std::string& title, const std::vector<Difference>& differences,
                   std::string* problem) {
    std::string text = "# " + title + "\n# address chip file\n";
    char line[32];
    for (const Difference& d : differences) {
        std::snprintf(line, sizeof line, "%s %02X %02X\n", AddressText(d.Address).c_str(), d.Chip, d.File);
        text += line;
    }
    return target.Commit(text, problem);
}
