// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's data files: those of every face (ops/file_io.h) and
// the list of differences a comparison writes.
#pragma once

#include <string>
#include <vector>

#include "cli/result.h"
#include "ops/file_io.h"

// Writes every difference, one a line ("00100 12 34": address, chip, file,
// in hex), after a comment line naming what was compared.
bool WriteDiffFile(OutputTarget& target, const std::string& title, const std::vector<Difference>& differences,
                   std::string* problem);
