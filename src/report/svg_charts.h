// SPDX-License-Identifier: GPL-3.0-or-later
// The charts of the HTML report, drawn as inline SVG by this code (no
// library, no script): every text in them is HTML-escaped.
//
// Each chart is an <svg class="chart ..."> whose marks carry a class, so that
// a reader (or a test) can find them: "bar" for the chips of a period,
// "point" and the polyline "yield" for its yield; "passed", "failed" and
// "interrupted" for the parts of a station's or unit's bar. Every mark holds
// a <title> with its figures, which a browser shows on hovering.
#pragma once

#include <string>
#include <vector>

#include "report/job_figures.h"

// Chips (bars, left axis) and yield (line with points, right axis, 0-100 %)
// per clock hour from the first to the last hour that holds a finished
// chip; hours without one stay empty. Over more than a week of hours the
// periods are days, over more than 168 days weeks; over more than 168 weeks
// only the weeks that hold chips are drawn, side by side.
std::string HoursChart(const std::vector<HourFigures>& hours);

// One bar per group (a station, or a unit: "station port"), as long as its
// chips, in parts passed, failed and interrupted, with the failures written
// beside it.
struct ChartGroup {
    std::string label;
    int passed = 0, failed = 0, interrupted = 0;
};
std::string GroupsChart(const std::string& title, const std::vector<ChartGroup>& groups);
