// SPDX-License-Identifier: GPL-3.0-or-later
// vertan report: the rows of the production record, of one job and since a
// date when asked, handed to the report's writer (report/report.h), to
// standard output or a file. A record that is not there is an error
// (status 4, "no record at PLACE"): only a run makes one.
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "buffer/atomic_file.h"
#include "cli/production_commands.h"
#include "cli/result.h"
#include "production/record.h"
#include "report/report.h"

namespace {

// "YYYY-MM-DD", optionally with " HH:MM[:SS]" or "THH:MM[:SS]", local
// time, as Unix milliseconds; false when it is not that.
bool ParseSince(const std::string& text, int64_t* ms) {
    std::tm tm{};
    int matched = 0;
    char sep = 0;
    matched = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &sep,
                          &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    if (matched != 3 && matched != 6 && matched != 7) return false;
    if (matched > 3 && sep != ' ' && sep != 'T') return false;
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    *ms = static_cast<int64_t>(t) * 1000;
    return true;
}

int Usage(const std::string& text) {
    std::cerr << "vertan: " << text << "\nRun 'vertan report --help' for more information.\n";
    return kExitUsage;
}

}  // namespace

int RunReport(const ReportCommandOptions& o) {
    std::optional<int64_t> since;
    if (!o.Since.empty()) {
        int64_t ms = 0;
        if (!ParseSince(o.Since, &ms)) return Usage("--since " + o.Since + " is not a date (YYYY-MM-DD [HH:MM[:SS]])");
        since = ms;
    }
    if (o.Format != "text" && o.Format != "csv" && o.Format != "json" && o.Format != "html")
        return Usage("--format " + o.Format + ": use text, csv, json or html");
    std::string error;
    const std::string url = o.Db.empty() ? DefaultRecordUrl() : o.Db;
    // A report reads a record; it never makes one.
    bool missing = false;
    const auto record = ProductionRecord::Open(url, &error, DatabaseAccess::Existing, &missing);
    if (missing) {
        std::cerr << "vertan: " << error << "\n";
        return kExitRecord;
    }
    std::vector<ChipRecord> rows;
    if (!record ||
        !record->Rows(o.Job.empty() ? std::nullopt : std::optional<std::string>(o.Job), since, &rows, &error)) {
        std::cerr << "vertan: the production record cannot be read: " << error << "\n";
        return kExitRecord;
    }
    std::ostringstream text;
    try {
        WriteReport(rows, ReportOptions{o.Format, o.Devices}, text);
    } catch (const std::invalid_argument& e) {
        return Usage(e.what());
    }
    const std::string out = text.str();
    if (o.Output.empty() || o.Output == "-") {
        std::cout << out << std::flush;
        return std::cout ? kExitOk : kExitUsage;
    }
    AtomicFileWriter writer;
    if (!writer.Open(o.Output) || !writer.Write(out.data(), out.size()) || !writer.Commit()) {
        std::cerr << "vertan: cannot write " << o.Output << ": " << writer.Problem() << "\n";
        return kExitUsage;
    }
    return kExitOk;
}
