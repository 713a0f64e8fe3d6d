// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/svg_charts.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "report/report_strings.h"

namespace {

// Builds both charts as strings of SVG, appended in drawing order, so that what comes later lies
// over what came before. HoursChart first adds the hours up into periods, takes the left axis from
// the fullest one and only then places bars and points; GroupsChart scales its bars directly to
// the largest group. SVG's y grows downwards, so a taller bar starts at a smaller y. Text and
// Title escape the text they are given, so record texts must go through them.
constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::size_t kMostPeriods = 168;

// Coordinates with one decimal, which is finer than any screen shows them.
std::string N(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The smallest of 1, 2, 5, 10, 20, 50 ... that is at least `v`.
int NiceCeiling(int v) {
    // The candidates rise, so the first hit is the smallest: 37 passes over 1, 2, 5, 10 and 20 and
    // gives 50. Zero gives 1, so the result can serve as a divisor.
    for (long long step = 1;; step *= 10)
        for (long long m : {1, 2, 5})
            if (m * step >= v) return static_cast<int>(m * step);
}

struct Period {
    std::int64_t start_ms = 0;
    int chips = 0, passed = 0, failed = 0;
};

// Only `text` is escaped; `anchor` and `cls` go into the tag as they stand and must be fixed
// words.
std::string Text(double x, double y, const std::string& text, const char* anchor, const char* cls = "label") {
    return "<text class=\"" + std::string(cls) + "\" x=\"" + N(x) + "\" y=\"" + N(y) + "\" text-anchor=\"" + anchor +
           "\">" + HtmlEscaped(text) + "</text>";
}

std::string Title(const std::string& text) { return "<title>" + HtmlEscaped(text) + "</title>"; }

}  // namespace

std::string HoursChart(const std::vector<HourFigures>& hours) {
    const double width = 760, height = 290, left = 52, right = 56, top = 40, bottom = 48;
    const double pw = width - left - right, ph = height - top - bottom;
    std::string s = "<svg class=\"chart hours\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + N(width) + " " +
                    N(height) + "\" width=\"" + N(width) + "\" height=\"" + N(height) +
                    "\" role=\"img\" aria-label=\"Chips and yield per hour\">";

    // The period: the first of hour, day and week that keeps the chart
    // within kMostPeriods.
    std::vector<Period> periods;
    std::string periodName = "hour";
    if (!hours.empty()) {
        // The hours must come sorted by start, since the two ends alone give the span. Both ends
        // count: 08:00 and 10:00 make 3 hours.
        const std::int64_t first = hours.front().start_ms, last = hours.back().start_ms;
        const std::int64_t spanHours = (last - first) / kHourMs + 1;
        std::int64_t size = kHourMs;
        bool sparse = false;
        if (spanHours > static_cast<std::int64_t>(kMostPeriods)) {
            size = 24 * kHourMs;
            periodName = "day";
            if ((last - first) / size + 1 > static_cast<std::int64_t>(kMostPeriods)) {
                size = 7 * 24 * kHourMs;
                periodName = "week";
                sparse = (last - first) / size + 1 > static_cast<std::int64_t>(kMostPeriods);
            }
        }
        // Rounds down to a multiple of `size`. Division truncates towards zero, so times before
        // 1970 need the extra step: -1 ms belongs to the hour that starts at -3600000, not at 0.
        // Days start at midnight UTC; weeks count from 1 January 1970, so they start on Thursdays.
        auto periodOf = [&](std::int64_t ms) {
            std::int64_t q = ms / size;
            if (ms % size < 0) --q;
            return q * size;
        };
        std::map<std::int64_t, Period> byStart;
        // Periods without chips are entered beforehand, so that gaps keep their width on the time
        // axis. A sparse chart leaves them out, and its periods come into being in the loop below.
        if (!sparse)
            for (std::int64_t p = periodOf(first); p <= periodOf(last); p += size) byStart[p].start_ms = p;
        for (const HourFigures& h : hours) {
            Period& p = byStart[periodOf(h.start_ms)];
            p.start_ms = periodOf(h.start_ms);
            p.chips += h.chips;
            p.passed += h.passed;
            p.failed += h.failed;
        }
        for (const auto& [start, p] : byStart) periods.push_back(p);
    }

    s += Text(left, 18, "Chips and yield per " + periodName + " (UTC)", "start", "heading");
    // The legend, at the top right.
    s += "<rect class=\"legend-bar\" x=\"" + N(width - right - 190) + "\" y=\"9\" width=\"12\" height=\"12\"/>";
    s += Text(width - right - 173, 19, "chips", "start");
    s += "<line class=\"legend-yield\" x1=\"" + N(width - right - 110) + "\" y1=\"15\" x2=\"" + N(width - right - 90) +
         "\" y2=\"15\"/>";
    s += Text(width - right - 84, 19, "yield %", "start");

    int most = 0;
    for (const Period& p : periods) most = std::max(most, p.chips);
    const int axis = NiceCeiling(std::max(most, 1));
    // The frame, the grid and the axes' figures.
    for (int i = 0; i <= 4; ++i) {
        const double y = top + ph * (1 - i / 4.0);
        s += "<line class=\"grid\" x1=\"" + N(left) + "\" y1=\"" + N(y) + "\" x2=\"" + N(left + pw) + "\" y2=\"" +
             N(y) + "\"/>";
        const double chips = axis * i / 4.0;
        // Figures that are not whole get no label: an axis of 10 has lines at 0, 2.5, 5, 7.5 and
        // 10 but shows only 0, 5 and 10.
        if (chips == static_cast<int>(chips))
            s += Text(left - 6, y + 4, std::to_string(static_cast<int>(chips)), "end");
        s += Text(left + pw + 6, y + 4, std::to_string(25 * i) + " %", "start");
    }
    s += "<text class=\"axis-name\" x=\"14\" y=\"" + N(top + ph / 2) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + N(top + ph / 2) + ")\">chips</text>";
    s += "<line class=\"axis\" x1=\"" + N(left) + "\" y1=\"" + N(top + ph) + "\" x2=\"" + N(left + pw) + "\" y2=\"" +
         N(top + ph) + "\"/>";

    // Must return before the slot width is worked out, which divides by the number of periods.
    if (periods.empty()) {
        s += Text(left + pw / 2, top + ph / 2, "no chip finished", "middle", "empty");
        return s + "</svg>";
    }

    const double slot = pw / periods.size();
    // The limits keep a bar visible among many and slim when alone: one period has a slot of 652,
    // and its bar would be 456 wide without the upper limit.
    const double barWidth = std::clamp(slot * 0.7, 1.0, 48.0);
    // Rounded up, so that at most 8 labels are drawn: 168 periods give 21, a label at every 21st.
    const std::size_t labelEvery = (periods.size() + 7) / 8;
    auto label = [&](std::int64_t ms) {
        const std::string full = UtcHour(ms);  // "2026-12-25 14:00"
        // A full time has 16 characters; an hour drops the year, a day or week the clock time.
        // Text of another length is shown whole.
        if (periodName == "hour") return full.size() == 16 ? full.substr(5) : full;
        return full.size() == 16 ? full.substr(0, 10) : full;
    };
    // The circles are kept apart until the loop ends, so that they lie over the yield line and
    // receive the hovering.
    std::string points, marks;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const Period& p = periods[i];
        const double cx = left + slot * (i + 0.5);
        if (i % labelEvery == 0) {
            s += "<line class=\"tick\" x1=\"" + N(cx) + "\" y1=\"" + N(top + ph) + "\" x2=\"" + N(cx) + "\" y2=\"" +
                 N(top + ph + 4) + "\"/>";
            s += Text(cx, top + ph + 18, label(p.start_ms), "middle");
        }
        // A period without chips has no yield, and the division below would be by zero. The yield
        // line runs straight on to the next period that has some.
        if (p.chips == 0) continue;
        const double h = ph * p.chips / axis;
        const double yield = 100.0 * p.passed / p.chips;
        const std::string what = UtcHour(p.start_ms) + ": " + std::to_string(p.chips) + " chips, " +
                                 std::to_string(p.passed) + " passed, " + std::to_string(p.failed) + " failed, yield " +
                                 Fixed(yield, 1) + " %";
        s += "<rect class=\"bar\" x=\"" + N(cx - barWidth / 2) + "\" y=\"" + N(top + ph - h) + "\" width=\"" +
             N(barWidth) + "\" height=\"" + N(h) + "\">" + Title(what) + "</rect>";
        // 100 % lies at the top of the frame, 0 % on the axis: a yield of 75 gives 40 + 202 * 0.25
        // = 90.5.
        const double cy = top + ph * (1 - yield / 100);
        points += (points.empty() ? "" : " ") + N(cx) + "," + N(cy);
        marks +=
            "<circle class=\"point\" cx=\"" + N(cx) + "\" cy=\"" + N(cy) + "\" r=\"3.5\">" + Title(what) + "</circle>";
    }
    s += "<polyline class=\"yield\" points=\"" + points + "\"/>" + marks;
    s += Text(left + pw / 2, height - 8, periodName == "hour" ? "hour (UTC)" : periodName + " (UTC)", "middle",
              "axis-name");
    return s + "</svg>";
}

std::string GroupsChart(const std::string& title, const std::vector<ChartGroup>& groups) {
    const double width = 760, top = 34, row = 24, labelWidth = 230, countWidth = 150;
    const double barArea = width - labelWidth - countWidth - 16;
    // Room for at least one row, where "no chips" is written when there are no groups.
    const double height = top + row * std::max<std::size_t>(groups.size(), 1) + 34;
    std::string s = "<svg class=\"chart groups\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + N(width) + " " +
                    N(height) + "\" width=\"" + N(width) + "\" height=\"" + N(height) +
                    "\" role=\"img\" aria-label=\"" + HtmlEscaped(title) + "\">";
    s += Text(8, 18, title, "start", "heading");
    // Starts at 1, so that groups without chips do not lead to a division by zero.
    int most = 1;
    for (const ChartGroup& g : groups) most = std::max(most, g.passed + g.failed + g.interrupted);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ChartGroup& g = groups[i];
        const double y = top + row * i;
        const int chips = g.passed + g.failed + g.interrupted;
        // The group's title covers the whole row and holds the full label, which is cut in the row
        // itself; each part of the bar has a title of its own.
        s += "<g class=\"group\">" +
             Title(g.label + ": " + std::to_string(chips) + " chips, " + std::to_string(g.passed) + " passed, " +
                   std::to_string(g.failed) + " failed, " + std::to_string(g.interrupted) + " interrupted");
        s += Text(labelWidth - 8, y + 16, Cut(g.label, 34), "end");
        double x = labelWidth;
        for (const auto& [cls, n] :
             {std::pair<const char*, int>{"passed", g.passed}, {"failed", g.failed}, {"interrupted", g.interrupted}}) {
            if (n == 0) continue;
            // With 364 units for the largest group, 10 chips out of a `most` of 40 take 91. `x`
            // moves on by the unrounded width, so rounding errors do not add up along the bar.
            const double w = barArea * n / most;
            s += "<rect class=\"" + std::string(cls) + "\" x=\"" + N(x) + "\" y=\"" + N(y + 4) + "\" width=\"" + N(w) +
                 "\" height=\"" + N(row - 8) + "\">" + Title(std::to_string(n) + " " + cls) + "</rect>";
            x += w;
        }
        s += Text(labelWidth + barArea + 8, y + 16, std::to_string(g.failed) + " failed of " + std::to_string(chips),
                  "start", g.failed > 0 ? "count bad" : "count");
        s += "</g>";
    }
    if (groups.empty()) s += Text(width / 2, top + row / 2 + 4, "no chips", "middle", "empty");
    // The legend, under the bars.
    const double ly = height - 14;
    double lx = labelWidth;
    for (const char* cls : {"passed", "failed", "interrupted"}) {
        s += "<rect class=\"" + std::string(cls) + " legend\" x=\"" + N(lx) + "\" y=\"" + N(ly - 10) +
             "\" width=\"12\" height=\"12\"/>";
        s += Text(lx + 17, ly, cls, "start");
        lx += 110;
    }
    return s + "</svg>";
}
