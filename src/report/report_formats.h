// SPDX-License-Identifier: GPL-3.0-or-later
// The writers of the report's formats, each from the figures of the jobs and,
// for the list of chips and of numbers, the record's rows read one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "production/chip_record.h"
#include "production/database.h"
#include "report/job_figures.h"

// What a writer reads: the jobs' figures, worked out when made, and the rows
// behind them, read from the record as they are written.
class ReportSource {
public:
    ReportSource(Database& db, ReportFilter filter);
    const std::vector<JobFigures>& Jobs() const { return jobs_; }
    // The job's rows by start (then as written), one at a time.
    void EachChip(const std::string& job, const std::function<void(const ChipRecord&)>& chip);
    // The job's serial numbers of `state` ("used", "discarded", "released",
    // "interrupted"), in order.
    void EachSerial(const std::string& job, const std::string& state, const std::function<void(std::uint64_t)>& number);

private:
    // One read transaction over all the report's queries, so that its
    // figures and lists are of one moment while units go on writing.
    struct Snapshot {
        explicit Snapshot(Database& db);
        ~Snapshot();
        Database& db;
    };
    Database& db_;
    ReportFilter filter_;
    Snapshot snapshot_;
    std::vector<JobFigures> jobs_;
};

void WriteTextReport(ReportSource& source, bool devices, std::ostream& out);
void WriteCsvReport(ReportSource& source, bool devices, std::ostream& out);
void WriteJsonReport(ReportSource& source, bool devices, std::ostream& out);
void WriteHtmlReport(ReportSource& source, bool devices, std::ostream& out);
