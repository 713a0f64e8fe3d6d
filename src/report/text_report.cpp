// SPDX-License-Identifier: GPL-3.0-or-later
// The report as text for a terminal: every line within 80 columns, names cut
// to their column with "..." where they are longer.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "report/report_formats.h"
#include "report/report_strings.h"
#include "text/wrap.h"

namespace {

// The tables take their name columns from what this leaves after the fixed ones, so a wider fixed
// column narrows the names and not the line.
constexpr std::size_t kWidth = 79;  // a line's widest, so that no terminal of 80 wraps it
constexpr std::size_t kIndent = 2;
constexpr std::size_t kLabel = 17;  // the labels of the figures, "seconds per chip"

// A number wider than its column is cut like text, so a width must allow for the largest count
// expected.
std::string Num(long long n, std::size_t width) { return FitRight(std::to_string(n), width); }

// A figure's line: the label, then the value wrapped under itself.
void Figure(std::ostream& out, const std::string& label, const std::string& value) {
    // The value gets 79 - 2 - 17 = 60 characters a line. It is cleaned before wrapping, so that a
    // line break inside a name cannot upset the layout.
    std::vector<std::string> lines;
    WrapInto(lines, CleanText(value, Breaks::kAsSpace), static_cast<int>(kWidth - kIndent - kLabel));
    // An empty value still prints its label.
    if (lines.empty()) lines.emplace_back();
    for (std::size_t i = 0; i < lines.size(); ++i)
        out << std::string(kIndent, ' ') << FitLeft(i == 0 ? label : "", kLabel) << lines[i] << "\n";
}

// The counting columns of the station, unit and hour tables; a job with
// chips refused for their identity has a column for them too.
constexpr std::size_t kCountColumns = 7 + 8 + 8 + 13 + 9;
// Taken from the name column when shown, so the line keeps its width.
constexpr std::size_t kRefusedColumn = 8;

// The widths here, in Counts and in kCountColumns must agree, or headings and numbers drift apart.
std::string CountHeader(bool refused) {
    return FitRight("chips", 7) + FitRight("passed", 8) + FitRight("failed", 8) +
           (refused ? FitRight("refused", kRefusedColumn) : "") + FitRight("interrupted", 13) + FitRight("yield", 9);
}

// The yield is of finished chips only: 5 passed, 1 failed and 2 interrupted give 5 of 6, "83.3 %".
// Refused chips stay out of it too.
std::string Counts(const GroupFigures& g, bool refused) {
    return Num(g.chips, 7) + Num(g.passed, 8) + Num(g.failed, 8) + (refused ? Num(g.refused, kRefusedColumn) : "") +
           Num(g.interrupted, 13) + FitRight(PercentOf(g.passed, g.passed + g.failed), 9);
}

// The map keeps the words sorted, so equal figures print alike; {"": 1, "verify": 2} becomes
// "(none) 1, verify 2".
std::string Words(const std::map<std::string, int>& words) {
    std::string out;
    for (const auto& [word, n] : words)
        out += (out.empty() ? "" : ", ") + (word.empty() ? std::string("(none)") : word) + " " + std::to_string(n);
    return out;
}

void Groups(std::ostream& out, const std::vector<GroupFigures>& groups, bool withPort, bool refused) {
    // 79 - 2 - 45 leaves 32 characters for names, or 24 with the refused column.
    const std::size_t names = kWidth - kIndent - kCountColumns - (refused ? kRefusedColumn : 0);
    const std::string pad(kIndent, ' ');
    out << "\n";
    if (withPort) {
        // The port takes the odd character when the width does not halve evenly. In the rows the
        // station is fitted one short and followed by a blank, so a cut name never touches the
        // port.
        const std::size_t station = names / 2, port = names - station;
        out << pad << FitLeft("station", station) << FitLeft("port", port) << CountHeader(refused) << "\n";
        for (const GroupFigures& g : groups)
            out << pad << FitLeft(g.station, station - 1) << " " << FitLeft(g.port, port) << Counts(g, refused) << "\n";
    } else {
        out << pad << FitLeft("station", names) << CountHeader(refused) << "\n";
        for (const GroupFigures& g : groups) out << pad << FitLeft(g.station, names) << Counts(g, refused) << "\n";
    }
}

void Hours(std::ostream& out, const std::vector<HourFigures>& hours) {
    if (hours.empty()) return;
    // Hours have no refused or interrupted count. A blank column of 13 stands in for the latter,
    // which keeps the yield under that of the tables above.
    const std::size_t names = kWidth - kIndent - kCountColumns;
    const std::string pad(kIndent, ' ');
    out << "\n"
        << pad << FitLeft("hour (UTC)", names) << FitRight("chips", 7) << FitRight("passed", 8) << FitRight("failed", 8)
        << FitRight("", 13) << FitRight("yield", 9) << "\n";
    // Here the yield divides by h.chips, as an hour counts finished chips only.
    for (const HourFigures& h : hours)
        out << pad << FitLeft(UtcHour(h.start_ms), names) << Num(h.chips, 7) << Num(h.passed, 8) << Num(h.failed, 8)
            << FitRight("", 13) << FitRight(PercentOf(h.passed, h.chips), 9) << "\n";
}

void Serials(std::ostream& out, const JobFigures& f) {
    std::vector<std::string> parts;
    // A state without numbers is left out; otherwise the part reads count, then runs, then the
    // note, as in "used 3: " and its runs.
    auto add = [&](const std::string& what, const SerialList& numbers, const std::string& after = "") {
        if (numbers.count == 0) return;
        parts.push_back(what + " " + std::to_string(numbers.count) + ": " + numbers.runs + after);
    };
    add("used", f.serials_used);
    add("discarded", f.serials_discarded);
    add("released for reuse", f.serials_released, " (" + std::to_string(f.released_given_again) + " given again)");
    add("interrupted", f.serials_interrupted);
    if (parts.empty()) parts.emplace_back("none");
    // Only the first part carries the label; the others line up under it.
    for (std::size_t i = 0; i < parts.size(); ++i) Figure(out, i == 0 ? "serial numbers" : "", parts[i]);
}

void Devices(std::ostream& out, ReportSource& source, const JobFigures& f) {
    const std::string pad(kIndent, ' ');
    // The serial column as wide as the job's longest number, so that no
    // number is ever cut; station and port take the rest of the line.
    const std::size_t serial = std::max<std::size_t>(6, f.serial_digits);
    // Each term is a column with the blank after it: chip 5 + 1, serial, started 14 + 1, seconds 7
    // + 1, result 12 + 1. With a serial of 6 that makes 49 and leaves 28 for the place; with 20
    // digits, the longest a 64-bit number has, 14 remain, still enough for the heading.
    const std::size_t fixed = 6 + (serial + 1) + 15 + 8 + 13;
    const std::size_t place = kWidth - kIndent - fixed;
    out << "\n"
        << pad << FitRight("chip", 5) << " " << FitRight("serial", serial) << " " << FitLeft("started", 14) << " "
        << FitRight("seconds", 7) << " " << FitLeft("result", 12) << " " << Cut("station, port", place) << "\n";
    // Each line is written as its row arrives, so a job of any size needs no list in memory.
    source.EachChip(f.job, [&](const ChipRecord& chip) {
        const ChipRecord* r = &chip;
        const std::string seconds =
            r->EndedMs ? Fixed(static_cast<double>(*r->EndedMs - r->StartedMs) / 1000.0, 1) : "-";
        // "12-25 08:00:03": the year stands in the job's time line.
        const std::string started = UtcTime(r->StartedMs);
        // The serial goes through to_string and not Num, whose signed parameter would turn the
        // largest 64-bit numbers negative. A full time has 19 characters and loses "2026-" to fit
        // 14; a time given as bare milliseconds has another length and is not shortened from the
        // front.
        out << pad << Num(r->Index, 5) << " " << FitRight(r->Serial ? std::to_string(*r->Serial) : "-", serial) << " "
            << FitLeft(started.size() == 19 ? started.substr(5) : started, 14) << " " << FitRight(seconds, 7) << " "
            << FitLeft(r->Result, 12) << " " << Cut(r->Station + ", " + r->Port, place) << "\n";
        // The message follows on lines of its own, indented by 8 and wrapped to the 71 characters
        // left.
        if (!r->Message.empty()) {
            std::vector<std::string> lines;
            WrapInto(lines, CleanText(r->Message, Breaks::kAsSpace), static_cast<int>(kWidth - 8));
            for (const std::string& l : lines) out << std::string(8, ' ') << l << "\n";
        }
    });
}

void Job(std::ostream& out, ReportSource& source, const JobFigures& f, bool devices) {
    std::vector<std::string> title;
    // The name is wrapped and not cut, so that two long names with the same beginning can still be
    // told apart.
    WrapInto(title, "Job " + CleanText(f.job.empty() ? "(no name)" : f.job, Breaks::kAsSpace),
             static_cast<int>(kWidth));
    for (const std::string& l : title) out << l << "\n";

    // Refused chips are named only when there are some, the same condition that adds their column
    // to the tables.
    Figure(out, "chips",
           std::to_string(f.chips) + ": " + std::to_string(f.passed) + " passed, " + std::to_string(f.failed) +
               " failed, " + (f.refused ? std::to_string(f.refused) + " refused, " : "") +
               std::to_string(f.interrupted) + " interrupted");
    if (!f.failed_by_result.empty()) Figure(out, "failed", Words(f.failed_by_result));
    if (!f.refused_by_result.empty())
        Figure(out, "refused", Words(f.refused_by_result) + " (never programmed, not in the yield)");
    // yield_percent is unset when no chip finished, which is told in words instead of as 0 %.
    Figure(out, "yield",
           f.yield_percent ? Fixed(f.yield_percent, 1) + " % of " + std::to_string(f.passed + f.failed) + " finished"
                           : "- (no chip finished)");
    // Without any end time only the start is given.
    Figure(out, "time",
           UtcTime(f.first_start_ms) + (f.last_end_ms ? " to " + UtcTime(*f.last_end_ms) : std::string()) + " UTC");
    Figure(out, "chips per hour", Fixed(f.chips_per_hour, 1));
    // timed is the number of chips the mean and percentile rest on; at 0 there is nothing to
    // average.
    Figure(out, "seconds per chip",
           f.timed == 0 ? "-"
                        : "mean " + Fixed(f.mean_seconds, 1) + ", 95th percentile " + Fixed(f.p95_seconds, 1) +
                              " (nearest rank, of " + std::to_string(f.timed) + ")");
    Serials(out, f);
    // Both tables get the same flag, so their count columns stand under each other.
    Groups(out, f.stations, false, f.refused > 0);
    Groups(out, f.ports, true, f.refused > 0);
    // Units without failures are skipped, so the blank line and the label wait for the first one
    // that has some; with none, the section does not appear at all.
    bool first = true;
    for (const GroupFigures& g : f.ports)
        if (!g.failed_by_result.empty()) {
            if (first) out << "\n";
            Figure(out, first ? "failed per unit" : "", g.station + " " + g.port + ": " + Words(g.failed_by_result));
            first = false;
        }
    Hours(out, f.hours);
    // Last, because the list can be far longer than all the figures before it.
    if (devices) Devices(out, source, f);
}

}  // namespace

void WriteTextReport(ReportSource& source, bool devices, std::ostream& out) {
    // A reference into source, which computed the jobs when it was made; reading chips through it
    // does not change them.
    const std::vector<JobFigures>& jobs = source.Jobs();
    // Says so in words, so that an empty report is not taken for a failed one.
    if (jobs.empty()) {
        out << "No chips in the record for this report.\n";
        return;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The blank line goes between jobs only, not after the last.
        if (i > 0) out << "\n";
        Job(out, source, jobs[i], devices);
    }
}
