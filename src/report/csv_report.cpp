// SPDX-License-Identifier: GPL-3.0-or-later
// The report as one CSV table (RFC 4180): one header line, then for each job
// its "job" line, a "result" line per result word, a "station" line per
// station, a "port" line per unit, an "hour" line per hour that holds a
// finished chip and, with the devices, a "device" line per chip. Times are
// ISO 8601 in UTC; a column that does not belong to a line's kind is empty.
#include <array>
#include <map>
#include <string>

#include "report/report_formats.h"
#include "report/report_strings.h"
#include "text/hex_digits.h"

namespace {

// Walks the jobs of a ReportSource in the order it gives them and sends each job's lines straight
// to the stream. All line kinds share one wide row, a Line of strings indexed by Column, so a
// column that a kind leaves alone stays an empty string and the line keeps its full width. Counts
// fills the figures that job, station, port and hour lines have in common, Job adds what belongs
// to each kind, and Put joins the fields. The figures come ready from JobFigures; chip rows are
// pulled through EachChip only when devices are asked for.
enum Column {
    kRecord,
    kJob,
    kStation,
    kPort,
    kHour,
    kResult,
    kChips,
    kPassed,
    kFailed,
    kInterrupted,
    kRefused,
    kYield,
    kChipsPerHour,
    kMeanSeconds,
    kP95Seconds,
    kSerialsUsed,
    kSerialsDiscarded,
    kSerialsReleased,
    kSerialsInterrupted,
    kFirstStart,
    kLastEnd,
    kIndex,
    kSerial,
    kSerialState,
    kStarted,
    kEnded,
    kSeconds,
    kStatus,
    kBytes,
    kSum,
    kCrc32,
    kSha256,
    kUser,
    kVersion,
    kMessage,
    // The number of columns, not a column itself: it sizes Line and kHeader, so it has to stay
    // last and new columns go in before it.
    kColumns
};

// Matched to Column by position alone. A name too many does not compile, but one too few leaves a
// null pointer at the end, which WriteCsvReport would assign to a std::string; enum and list have
// to change together.
const std::array<const char*, kColumns> kHeader{"record",
                                                "job",
                                                "station",
                                                "port",
                                                "hour",
                                                "result",
                                                "chips",
                                                "passed",
                                                "failed",
                                                "interrupted",
                                                "refused",
                                                "yield_percent",
                                                "chips_per_hour",
                                                "mean_seconds",
                                                "p95_seconds",
                                                "serials_used",
                                                "serials_discarded",
                                                "serials_released",
                                                "serials_interrupted",
                                                "first_start",
                                                "last_end",
                                                "index",
                                                "serial",
                                                "serial_state",
                                                "started",
                                                "ended",
                                                "seconds",
                                                "status",
                                                "bytes",
                                                "sum",
                                                "crc32",
                                                "sha256",
                                                "user",
                                                "version",
                                                "message"};

using Line = std::array<std::string, kColumns>;

// The comma goes before every field but the first, so each of the 35 columns keeps its place even
// when empty. CRLF is written out because RFC 4180 ends lines with it.
void Put(std::ostream& out, const Line& line) {
    for (std::size_t i = 0; i < line.size(); ++i) out << (i ? "," : "") << CsvField(line[i]);
    out << "\r\n";
}

// 47 passed of 50 finished makes 94 percent. With nothing finished the field is empty rather than
// 0, which would read as if every chip had failed; the test also keeps the division from a zero
// base.
std::string Yield(int passed, int finished) {
    return finished > 0 ? Fixed(100.0 * passed / finished, 2) : std::string();
}

// A figure that could not be worked out leaves its column empty, so Fixed is only asked about a
// value that is there.
std::string Opt(std::optional<double> v, int decimals) { return v ? Fixed(v, decimals) : std::string(); }

Line Counts(const char* record, const JobFigures& f, int chips, int passed, int failed, int interrupted,
            int refused = 0) {
    Line l;
    l[kRecord] = record;
    l[kJob] = f.job;
    l[kChips] = std::to_string(chips);
    l[kPassed] = std::to_string(passed);
    l[kFailed] = std::to_string(failed);
    l[kInterrupted] = std::to_string(interrupted);
    l[kRefused] = std::to_string(refused);
    // Interrupted and refused chips stay out of the base: 8 passed, 2 failed and 5 interrupted
    // give 80 percent, not 53.
    l[kYield] = Yield(passed, passed + failed);
    return l;
}

void Job(std::ostream& out, ReportSource& source, const JobFigures& f, bool devices) {
    Line l = Counts("job", f, f.chips, f.passed, f.failed, f.interrupted, f.refused);
    l[kChipsPerHour] = Opt(f.chips_per_hour, 2);
    l[kMeanSeconds] = Opt(f.mean_seconds, 3);
    l[kP95Seconds] = Opt(f.p95_seconds, 3);
    l[kSerialsUsed] = std::to_string(f.serials_used.count);
    l[kSerialsDiscarded] = std::to_string(f.serials_discarded.count);
    l[kSerialsReleased] = std::to_string(f.serials_released.count);
    l[kSerialsInterrupted] = std::to_string(f.serials_interrupted.count);
    l[kFirstStart] = IsoTime(f.first_start_ms);
    if (f.last_end_ms) l[kLastEnd] = IsoTime(*f.last_end_ms);
    Put(out, l);
    // The job's result words, then each unit's (station and port given);
    // a word of chips refused for their identity counts them as refused.
    auto words = [&](const std::map<std::string, int>& counts, const GroupFigures* unit, bool refused) {
        for (const auto& [word, n] : counts) {
            Line r;
            r[kRecord] = "result";
            r[kJob] = f.job;
            // Empty station and port columns mark a line as the job's total. The units' lines
            // break the same failures down again, so a reader who sums every "result" line counts
            // them twice.
            if (unit) {
                r[kStation] = unit->station;
                r[kPort] = unit->port;
            }
            r[kResult] = word;
            r[kChips] = std::to_string(n);
            // The count stands under chips and under one of refused or failed; the other count
            // columns stay empty, since a result word says nothing about them.
            r[refused ? kRefused : kFailed] = std::to_string(n);
            Put(out, r);
        }
    };
    words(f.failed_by_result, nullptr, false);
    words(f.refused_by_result, nullptr, true);
    // Only failures are broken down by unit; refused words are given for the job as a whole.
    for (const GroupFigures& g : f.ports) words(g.failed_by_result, &g, false);
    for (const GroupFigures& g : f.stations) {
        Line s = Counts("station", f, g.chips, g.passed, g.failed, g.interrupted, g.refused);
        s[kStation] = g.station;
        Put(out, s);
    }
    for (const GroupFigures& g : f.ports) {
        Line p = Counts("port", f, g.chips, g.passed, g.failed, g.interrupted, g.refused);
        p[kStation] = g.station;
        p[kPort] = g.port;
        Put(out, p);
    }
    for (const HourFigures& h : f.hours) {
        // The 0 here only fills the parameter. Interrupted and refused are cleared below, because
        // a written 0 would claim that the hour had none, while these figures do not say.
        Line p = Counts("hour", f, h.chips, h.passed, h.failed, 0);
        p[kHour] = IsoTime(h.start_ms);
        p[kInterrupted].clear();
        p[kRefused].clear();
        Put(out, p);
    }
    if (!devices) return;
    Line d;
    source.EachChip(f.job, [&](const ChipRecord& chip) {
        const ChipRecord* r = &chip;
        // One Line serves all the chips, so it is emptied first: serial, ended and seconds are set
        // only when the chip has them, and would otherwise show the values of the chip before.
        for (std::string& field : d) field.clear();
        d[kRecord] = "device";
        d[kJob] = r->Job;
        d[kStation] = r->Station;
        d[kPort] = r->Port;
        d[kResult] = r->Result;
        d[kIndex] = std::to_string(r->Index);
        if (r->Serial) d[kSerial] = std::to_string(*r->Serial);
        d[kSerialState] = r->SerialState;
        d[kStarted] = IsoTime(r->StartedMs);
        // Without an end there is no duration either, so both columns stay empty. A chip that took
        // 1500 ms gets 1.5 seconds, written to three decimals.
        if (r->EndedMs) {
            d[kEnded] = IsoTime(*r->EndedMs);
            d[kSeconds] = Fixed(static_cast<double>(*r->EndedMs - r->StartedMs) / 1000.0, 3);
        }
        d[kStatus] = std::to_string(r->Status);
        d[kBytes] = std::to_string(r->Bytes);
        d[kSum] = HexDigits(r->Sum, 4);
        d[kCrc32] = r->Crc32;
        d[kSha256] = r->Sha256;
        d[kUser] = r->User;
        d[kVersion] = r->Version;
        d[kMessage] = r->Message;
        Put(out, d);
    });
}

}  // namespace

// The header goes through Put like any other line, so names and values cannot differ in column
// count. With no jobs it is the whole output.
void WriteCsvReport(ReportSource& source, bool devices, std::ostream& out) {
    Line header;
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = kHeader[i];
    Put(out, header);
    for (const JobFigures& j : source.Jobs()) Job(out, source, j, devices);
}
