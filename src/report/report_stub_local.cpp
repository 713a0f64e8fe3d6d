// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal local report for this branch only: tallies per job as JSON.
#include <map>
#include <stdexcept>

#include "report/report.h"

// Counts the records by job and, within a job, by result word, then writes the counts as one line
// of JSON for each of the four accepted formats. The maps are sorted, so the output does not
// depend on the order of the rows. An unknown format throws before anything is written.
void WriteReport(const std::vector<ChipRecord>& rows, const ReportOptions& options, std::ostream& out) {
    if (options.format != "json" && options.format != "text" && options.format != "csv" && options.format != "html")
        throw std::invalid_argument("unknown report format " + options.format);
    std::map<std::string, std::map<std::string, int>> tally;
    for (const ChipRecord& r : rows) ++tally[r.job][r.result];
    out << "{\"jobs\":[";
    bool firstJob = true;
    for (const auto& [job, words] : tally) {
        out << (firstJob ? "" : ",") << "{\"job\":\"" << job << "\",\"results\":{";
        bool first = true;
        for (const auto& [word, n] : words) {
            out << (first ? "" : ",") << "\"" << word << "\":" << n;
            first = false;
        }
        out << "}}";
        firstJob = false;
    }
    out << "]}\n";
}
