// SPDX-License-Identifier: GPL-3.0-or-later
// The report as one HTML page that stands alone: its style inline, its
// charts inline SVG, no script, nothing to fetch (a Content-Security-Policy
// says so to the browser too), every text of the record escaped.
#include <string>

#include "report/report_formats.h"
#include "report/report_strings.h"
#include "report/svg_charts.h"
#include "text/hex_digits.h"

namespace {

// Streams the page from front to back: head and style, a note with the totals, then one section
// for each job. Job writes a section from the ready figures of a JobFigures, leaves parts of it to
// Serials, GroupTable and Devices, and puts in the charts that svg_charts.h returns as strings.
// Nothing is held back or rewritten, so each function closes the tags it opens. Names and messages
// that these functions write themselves pass through E, directly or by Td and FigureRow. The class
// names in the markup and in this style have to agree; the svg rules are for the charts.
const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 14px; color: #1d1d1d; margin: 24px; max-width: 1100px; }
h1 { font-size: 22px; margin: 0 0 4px 0; }
h2 { font-size: 18px; margin: 32px 0 8px 0; padding-top: 12px; border-top: 2px solid #345; overflow-wrap: anywhere; }
h3 { font-size: 15px; margin: 20px 0 6px 0; }
p.note { color: #555; margin: 0 0 12px 0; }
table { border-collapse: collapse; margin: 4px 0 8px 0; }
th, td { padding: 3px 10px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
th { background: #eef1f4; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
table.figures th { background: none; font-weight: normal; color: #555; }
td.name { max-width: 320px; overflow-wrap: anywhere; }
table.devices td.name { max-width: none; }
td.message { max-width: 360px; overflow-wrap: anywhere; white-space: pre-wrap; }
td.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 11px; }
.wide { overflow-x: auto; }
table.devices { font-size: 12px; }
table.devices td { white-space: nowrap; }
table.devices td.message { white-space: pre-wrap; min-width: 220px; }
.bad { color: #b3261e; }
svg.chart { display: block; max-width: 100%; height: auto; margin: 10px 0; background: #fbfbfb; border: 1px solid #e2e2e2; }
svg .heading { font-size: 14px; font-weight: bold; fill: #1d1d1d; }
svg .label, svg .count { font-size: 11px; fill: #333; }
svg .count.bad { fill: #b3261e; font-weight: bold; }
svg .axis-name { font-size: 11px; fill: #666; }
svg .empty { font-size: 13px; fill: #888; }
svg .grid { stroke: #e4e4e4; stroke-width: 1; }
svg .axis, svg .tick { stroke: #777; stroke-width: 1; }
svg .bar, svg .legend-bar { fill: #4a78b5; }
svg .yield { fill: none; stroke: #e08a1e; stroke-width: 2; }
svg .legend-yield { stroke: #e08a1e; stroke-width: 3; }
svg .point { fill: #e08a1e; stroke: #fff; stroke-width: 1; }
svg .passed { fill: #3d8b3d; }
svg .failed { fill: #c62828; }
svg .interrupted { fill: #9e9e9e; }
)";

// Takes raw text and is applied once, at the point of writing; text escaped twice would show its
// entities on the page.
std::string E(const std::string& s) { return HtmlEscaped(s); }
// Only the text is escaped. The class name goes in as it is, so it has to be a literal from this
// code and never text of the record; null gives a plain cell.
std::string Td(const std::string& s, const char* cls = nullptr) {
    return cls ? "<td class=\"" + std::string(cls) + "\">" + E(s) + "</td>" : "<td>" + E(s) + "</td>";
}
// Digits need no escaping. A serial number may use all 64 bits (an le or be field of 8 bytes),
// more than long long holds, so Devices writes that cell itself.
std::string TdN(long long n) { return "<td class=\"n\">" + std::to_string(n) + "</td>"; }

// Label and value are both escaped here, so callers hand over plain text; markup in either would
// be shown as text.
void FigureRow(std::ostream& out, const std::string& label, const std::string& value) {
    out << "<tr><th>" << E(label) << "</th><td>" << E(value) << "</td></tr>\n";
}

// withPort adds the port column to the heading and to every row alike; the two tests have to stay
// in step or the cells shift under the wrong headings.
void GroupTable(std::ostream& out, const std::vector<GroupFigures>& groups, bool withPort) {
    out << "<table class=\"" << (withPort ? "ports" : "stations") << "\"><tr><th>station</th>"
        << (withPort ? "<th>port</th>" : "")
        << "<th class=\"n\">chips</th><th class=\"n\">passed</th><th class=\"n\">failed</th>"
           "<th class=\"n\">interrupted</th><th class=\"n\">yield</th></tr>\n";
    // The failed count is written by hand rather than by TdN because it turns red above zero. The
    // yield's base is passed plus failed, so a group's interrupted chips do not lower it.
    for (const GroupFigures& g : groups) {
        out << "<tr>" << Td(g.station, "name") << (withPort ? Td(g.port, "name") : "") << TdN(g.chips) << TdN(g.passed)
            << "<td class=\"n" << (g.failed ? " bad" : "") << "\">" << g.failed << "</td>" << TdN(g.interrupted)
            << "<td class=\"n\">" << PercentOf(g.passed, g.passed + g.failed) << "</td></tr>\n";
    }
    out << "</table>\n";
}

void Devices(std::ostream& out, ReportSource& source, const std::string& job) {
    out << "<h3>Chips</h3>\n<div class=\"wide\"><table class=\"devices\"><tr>"
           "<th class=\"n\">chip</th><th class=\"n\">serial</th><th>state</th><th>station</th><th>port</th>"
           "<th>started (UTC)</th><th>ended (UTC)</th><th class=\"n\">seconds</th><th>result</th>"
           "<th class=\"n\">status</th><th class=\"n\">bytes</th><th>sum</th><th>CRC-32</th><th>SHA-256 (its "
           "start)</th>"
           "<th>user</th><th>version</th><th>message</th></tr>\n";
    // Each chip is written as it arrives and none is kept, so the table does not build up in
    // memory here, however many chips the job has.
    source.EachChip(job, [&](const ChipRecord& chip) {
        const ChipRecord* r = &chip;
        // The 17 cells follow the order of the headings above. A chip without a serial or an end
        // still gets its cells, left empty, so that the later ones stay in their columns. Any
        // result but "ok" is marked bad, an interrupted one too. The SHA-256 is cut to 16
        // characters to keep the table narrow; the title holds it whole.
        out << "<tr class=\"device\">" << TdN(r->Index) << "<td class=\"n\">"
            << (r->Serial ? std::to_string(*r->Serial) : "") << "</td>" << Td(r->SerialState) << Td(r->Station, "name")
            << Td(r->Port, "name") << Td(UtcTime(r->StartedMs)) << Td(r->EndedMs ? UtcTime(*r->EndedMs) : "")
            << "<td class=\"n\">"
            << (r->EndedMs ? Fixed(static_cast<double>(*r->EndedMs - r->StartedMs) / 1000.0, 1) : "") << "</td>"
            << Td(r->Result, r->Result == "ok" ? nullptr : "bad") << TdN(r->Status) << "<td class=\"n\">" << r->Bytes
            << "</td>" << Td(HexDigits(r->Sum, 4), "hash") << Td(r->Crc32, "hash") << "<td class=\"hash\" title=\""
            << E(r->Sha256) << "\">" << E(Cut(r->Sha256, 16)) << "</td>" << Td(r->User, "name") << Td(r->Version)
            << Td(r->Message, "message") << "</tr>\n";
    });
    out << "</table></div>\n";
}

void Serials(std::ostream& out, const JobFigures& f) {
    out << "<h3>Serial numbers</h3>\n";
    // All four lists have to be empty: a job whose only number was discarded or interrupted still
    // took one, and gets the table.
    if (f.serials_used.count == 0 && f.serials_discarded.count == 0 && f.serials_released.count == 0 &&
        f.serials_interrupted.count == 0) {
        out << "<p>No chip of this job took a serial number.</p>\n";
        return;
    }
    out << "<table class=\"serials\">\n";
    // The count and the text of the runs both come ready from the source; nothing is counted here.
    auto row = [&](const std::string& what, const SerialList& numbers) {
        out << "<tr><th>" << E(what) << "</th><td class=\"n\">" << numbers.count << "</td><td>" << E(numbers.runs)
            << "</td></tr>\n";
    };
    row("used", f.serials_used);
    row("discarded", f.serials_discarded);
    // The bracket tells how many of the released numbers went to a later chip, so the rest can be
    // seen to be still open.
    row("released for reuse (" + std::to_string(f.released_given_again) + " given again)", f.serials_released);
    row("interrupted", f.serials_interrupted);
    out << "</table>\n";
}

void Job(std::ostream& out, ReportSource& source, const JobFigures& f, bool devices) {
    out << "<section class=\"job\">\n<h2>Job " << E(f.job.empty() ? "(no name)" : f.job) << "</h2>\n";
    out << "<table class=\"figures\">\n";
    FigureRow(out, "chips", std::to_string(f.chips));
    FigureRow(out, "passed", std::to_string(f.passed));
    std::string failed = std::to_string(f.failed);
    // The words follow the total in brackets: 5 failures of two kinds read as "5 (first 3, second
    // 2)". With no failures the row is still there and shows a plain 0.
    if (!f.failed_by_result.empty()) {
        std::string words;
        for (const auto& [word, n] : f.failed_by_result)
            words += (words.empty() ? "" : ", ") + word + " " + std::to_string(n);
        failed += " (" + words + ")";
    }
    FigureRow(out, "failed", failed);
    // Unlike failed, this row appears only when there is something to tell, and says itself why
    // these chips are missing from the yield.
    if (f.refused > 0) {
        std::string words;
        for (const auto& [word, n] : f.refused_by_result)
            words += (words.empty() ? "" : ", ") + word + " " + std::to_string(n);
        FigureRow(out, "refused", std::to_string(f.refused) + " (" + words + "; never programmed, not in the yield)");
    }
    FigureRow(out, "interrupted", std::to_string(f.interrupted));
    // The base is named beside the percentage: 8 passed and 2 failed read "of 10 finished",
    // whatever number was interrupted. No yield gives a dash, not 0 %.
    FigureRow(out, "yield",
              f.yield_percent ? Fixed(f.yield_percent, 1) + " % of " + std::to_string(f.passed + f.failed) + " finished"
                              : "-");
    FigureRow(out, "first start", UtcTime(f.first_start_ms) + " UTC");
    FigureRow(out, "last end", f.last_end_ms ? UtcTime(*f.last_end_ms) + " UTC" : "-");
    FigureRow(out, "chips per hour", Fixed(f.chips_per_hour, 1));
    // Without timed chips there is neither mean nor percentile. By nearest rank the percentile is
    // the time of a real chip: the 19th fastest of 20, and with fewer than 20 simply the slowest,
    // which is why the number of timed chips is given too.
    FigureRow(out, "seconds per chip",
              f.timed == 0 ? "-"
                           : "mean " + Fixed(f.mean_seconds, 1) + ", 95th percentile " + Fixed(f.p95_seconds, 1) +
                                 " (nearest rank, of " + std::to_string(f.timed) + ")");
    out << "</table>\n";

    // Called even when there are no hours, while the table of hours further down is then left out.
    out << HoursChart(f.hours) << "\n";
    // The fields are filled by position: label, passed, failed, interrupted. A unit's label joins
    // station and port, since a port's name alone can be the same on several stations.
    std::vector<ChartGroup> stations, ports;
    for (const GroupFigures& g : f.stations) stations.push_back({g.station, g.passed, g.failed, g.interrupted});
    for (const GroupFigures& g : f.ports)
        ports.push_back({g.station + " " + g.port, g.passed, g.failed, g.interrupted});
    out << GroupsChart("Chips and failures per station", stations) << "\n";
    out << GroupsChart("Chips and failures per unit (station and port)", ports) << "\n";

    // One test covers both tables, so a job without failures gets neither heading.
    if (!f.failed_by_result.empty()) {
        out << "<h3>Failures by result</h3>\n<table class=\"results\"><tr><th>result</th><th "
               "class=\"n\">chips</th></tr>\n";
        for (const auto& [word, n] : f.failed_by_result) out << "<tr>" << Td(word, "bad") << TdN(n) << "</tr>\n";
        out << "</table>\n";
        out << "<h3>Failures per unit by result</h3>\n<table class=\"unit-results\"><tr><th>station</th><th>port</th>"
               "<th>result</th><th class=\"n\">chips</th></tr>\n";
        // One row for each unit and result word; a unit without failures has an empty map and adds
        // no row.
        for (const GroupFigures& g : f.ports)
            for (const auto& [word, n] : g.failed_by_result)
                out << "<tr>" << Td(g.station, "name") << Td(g.port, "name") << Td(word, "bad") << TdN(n) << "</tr>\n";
        out << "</table>\n";
    }
    Serials(out, f);
    out << "<h3>Per station</h3>\n";
    GroupTable(out, f.stations, false);
    out << "<h3>Per unit</h3>\n";
    GroupTable(out, f.ports, true);
    // No hours, no heading: the table is left out whole rather than shown with headings only.
    if (!f.hours.empty()) {
        out << "<h3>Per hour (UTC)</h3>\n<table class=\"hours\"><tr><th>hour</th><th class=\"n\">chips</th>"
               "<th class=\"n\">passed</th><th class=\"n\">failed</th><th class=\"n\">yield</th></tr>\n";
        for (const HourFigures& h : f.hours)
            out << "<tr>" << Td(UtcHour(h.start_ms)) << TdN(h.chips) << TdN(h.passed) << TdN(h.failed)
                << "<td class=\"n\">" << PercentOf(h.passed, h.chips) << "</td></tr>\n";
        out << "</table>\n";
    }
    // The chips come last in the section, so that a long list does not push the job's figures and
    // charts down.
    if (devices) Devices(out, source, f.job);
    out << "</section>\n";
}

}  // namespace

void WriteHtmlReport(ReportSource& source, bool devices, std::ostream& out) {
    // The reference is held for the whole page while EachChip runs on the same source, so the
    // source must not change its list of jobs meanwhile.
    const std::vector<JobFigures>& jobs = source.Jobs();
    // Summed before anything is written because the note at the top needs the total; long long
    // leaves room for the sum over many jobs.
    long long chips = 0;
    for (const JobFigures& j : jobs) chips += j.chips;
    // The policy refuses every load by default, so a script, font or outside image added to the
    // page would not work. 'unsafe-inline' for styles has to stay, or the browser would ignore the
    // page's own style block.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Production report</title>\n<style>"
        << kStyle << "</style>\n</head>\n<body>\n<h1>Production report</h1>\n";
    out << "<p class=\"note\">" << jobs.size() << (jobs.size() == 1 ? " job, " : " jobs, ") << chips
        << (chips == 1 ? " chip" : " chips")
        << ". Times in UTC. Yield: the passed share of the finished chips (interrupted ones left out). "
           "95th percentile: nearest rank.</p>\n";
    // An empty record still makes a complete page; this sentence takes the place of the sections,
    // as the loop after it then has nothing to do.
    if (jobs.empty()) out << "<p class=\"empty\">No chips in the record for this report.</p>\n";
    for (const JobFigures& j : jobs) Job(out, source, j, devices);
    out << "</body>\n</html>\n";
}
