// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "report/report_formats.h"

namespace {

// The filter's conditions after "job = $1".
std::string Since(const ReportFilter& filter, std::vector<SqlValue>& params) {
    // Without a start bound nothing is added to the text or to params, so the caller's numbering
    // stands.
    if (!filter.since_ms) return "";
    // The value goes in first, so that size() is its own placeholder number: after {job} it is $2,
    // after {job, state} $3.
    params.emplace_back(*filter.since_ms);
    return " AND started_ms >= $" + std::to_string(params.size());
}

}  // namespace

ReportSource::Snapshot::Snapshot(Database& d) : db(d) {
    // PostgreSQL's default level gives each statement a fresh view; REPEATABLE READ keeps the view
    // of the first query for all that follow.
    db.Run(db.IsPostgres() ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
}

// Runs also while an exception unwinds, where a second one leaving a destructor would end the
// program.
ReportSource::Snapshot::~Snapshot() {
    try {
        db.Run("COMMIT");
    } catch (const DatabaseError&) {
        // Nothing was written: a transaction that cannot end leaves nothing behind.
    }
}

// Members are made in the order the class declares them: snapshot_ must stay before jobs_, so that
// the figures are computed inside the transaction the lists are read in. The body uses filter_,
// since the parameter has been moved from.
ReportSource::ReportSource(Database& db, ReportFilter filter)
    : db_(db), filter_(std::move(filter)), snapshot_(db_), jobs_(ComputeJobFigures(db_, filter_)) {}

void ReportSource::EachChip(const std::string& job, const std::function<void(const ChipRecord&)>& chip) {
    std::vector<SqlValue> params{job};
    // The lambda below reads columns by position, so this list and the r[n] numbers must change
    // together.
    const std::string sql =
        "SELECT job, station, port, serial, serial_state, chip_index, started_ms, ended_ms, result, status, bytes,"
        " chip_sum, crc32, sha256, user_name, version, message FROM chips WHERE job = $1" +
        Since(filter_, params) + " ORDER BY started_ms, id";
    // One record is refilled for every row: each field must be set or reset every time, or a value
    // of the row before shows through. A callback that keeps a chip has to copy it.
    ChipRecord c;
    db_.Each(sql, params, [&](const SqlRow& r) {
        c.Job = r[0].value_or("");
        c.Station = r[1].value_or("");
        c.Port = r[2].value_or("");
        c.Serial.reset();
        // A NULL serial stays unset, which is not the same as number 0.
        if (r[3]) c.Serial = static_cast<std::uint64_t>(IntegerColumn(r[3]));
        c.SerialState = r[4].value_or("");
        c.Index = static_cast<int>(IntegerColumn(r[5]));
        c.StartedMs = IntegerColumn(r[6]);
        c.EndedMs.reset();
        // ended_ms alone decides whether the chip finished; without it the stored result and
        // status are not read.
        if (r[7]) {
            c.EndedMs = IntegerColumn(r[7]);
            c.Result = r[8].value_or("");
            c.Status = static_cast<int>(IntegerColumn(r[9]));
        } else {
            // No outcome ever came back for it.
            c.Result = "interrupted";
            c.Status = 0;
            // Only a chip that had a number gets this state, the same rule EachSerial applies in
            // its CASE.
            if (c.Serial) c.SerialState = "interrupted";
        }
        c.Bytes = static_cast<std::uint64_t>(IntegerColumn(r[10]));
        c.Sum = static_cast<std::uint16_t>(IntegerColumn(r[11]));
        c.Crc32 = r[12].value_or("");
        c.Sha256 = r[13].value_or("");
        c.User = r[14].value_or("");
        c.Version = r[15].value_or("");
        c.Message = r[16].value_or("");
        chip(c);
    });
}

void ReportSource::EachSerial(const std::string& job, const std::string& state,
                              const std::function<void(std::uint64_t)>& number) {
    std::vector<SqlValue> params{job, state};
    // A row without an end counts as 'interrupted' whatever its serial_state says: one stored as
    // "used" but never ended is listed under "interrupted" only. Nothing merges duplicates, so a
    // number on two matching rows is passed on twice.
    const std::string sql =
        "SELECT serial FROM chips WHERE job = $1 AND serial IS NOT NULL AND"
        " (CASE WHEN ended_ms IS NULL THEN 'interrupted' ELSE serial_state END) = $2" +
        Since(filter_, params) + " ORDER BY serial";
    db_.Each(sql, params, [&](const SqlRow& r) { number(static_cast<std::uint64_t>(IntegerColumn(r[0]))); });
}

void WriteReport(Database& db, const ReportFilter& filter, const ReportOptions& options, std::ostream& out) {
    using Writer = void (*)(ReportSource&, bool, std::ostream&);
    static constexpr std::pair<std::string_view, Writer> kWriters[] = {
        {"text", WriteTextReport}, {"csv", WriteCsvReport}, {"json", WriteJsonReport}, {"html", WriteHtmlReport}};
    // The name must match exactly, and it is looked up before the source is made: an unknown
    // format throws with no transaction begun and nothing written.
    const auto writer = std::find_if(std::begin(kWriters), std::end(kWriters),
                                     [&](const auto& w) { return w.first == options.format; });
    if (writer == std::end(kWriters))
        throw std::invalid_argument("unknown report format \"" + options.format + "\" (text, csv, json, html)");
    ReportSource source(db, filter);
    writer->second(source, options.devices, out);
}

void WriteReport(const std::vector<ChipRecord>& rows, const ReportOptions& options, std::ostream& out) {
    // Held until the report is written, because the connection used below belongs to this record.
    const std::unique_ptr<ProductionRecord> record = RecordOfRows(rows);
    WriteReport(record->Connection(), ReportFilter{}, options, out);
}
