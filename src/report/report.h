// SPDX-License-Identifier: GPL-3.0-or-later
// The production report: the figures of every job among the record's rows,
// written as text, CSV, JSON or one self-contained HTML page.
//
// text  aligned for an 80-column terminal: per job its figures, the tables
//       per station, per unit (station and port) and per hour, the serial
//       numbers; with devices, one line per chip.
// csv   one table (RFC 4180, CRLF line ends) with one header line; the first
//       column, "record", says what a line is: "job" (the job's figures),
//       "result" (chips of one result word), "station", "port", "hour",
//       and with devices "device" (every field of one row). A column that
//       does not belong to a record's kind is empty.
// json  one object: "jobs", an array of the jobs' figures; with devices,
//       "devices", every row with every field.
// html  one page with its style inline, no script and nothing fetched:
//       per job the figures, SVG charts (chips and yield per hour, chips and
//       failures per station and per unit) and the tables.
//
// What each figure means is told in report/job_figures.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "production/chip_record.h"
#include "production/database.h"
#include "report/job_figures.h"

struct ReportOptions {
    std::string format = "text";
    bool devices = false;
};

// Writes the report of the record's rows that `filter` covers to out, as it
// goes: the figures come from grouped queries and the lists of chips and
// numbers are read a row at a time, so what the report holds does not grow
// with the chips. Throws std::invalid_argument for an unknown format,
// DatabaseError when the record cannot be read.
void WriteReport(Database& db, const ReportFilter& filter, const ReportOptions& options, std::ostream& out);
// The same of rows already read (all of them reported).
void WriteReport(const std::vector<ChipRecord>& rows, const ReportOptions& options, std::ostream& out);
