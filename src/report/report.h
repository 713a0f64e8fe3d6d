// SPDX-License-Identifier: GPL-3.0-or-later
// The report of the production record's rows.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "report/chip_record.h"

struct ReportOptions {
    std::string format = "text";
    bool devices = false;
};

// Writes the report of `rows` (already filtered) to `out`; throws std::invalid_argument for an unknown format.
void WriteReport(const std::vector<ChipRecord>& rows, const ReportOptions& options, std::ostream& out);
