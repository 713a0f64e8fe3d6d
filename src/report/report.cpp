// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "report/report_formats.h"

void WriteReport(const std::vector<ChipRecord>& rows, const ReportOptions& options, std::ostream& out) {
    using Writer = void (*)(const std::vector<ReportJob>&, bool, std::ostream&);
    static constexpr std::pair<std::string_view, Writer> kWriters[] = {
        {"text", WriteTextReport}, {"csv", WriteCsvReport}, {"json", WriteJsonReport}, {"html", WriteHtmlReport}};
    const auto writer = std::find_if(std::begin(kWriters), std::end(kWriters),
                                     [&](const auto& w) { return w.first == options.format; });
    if (writer == std::end(kWriters))
        throw std::invalid_argument("unknown report format \"" + options.format + "\" (text, csv, json, html)");

    std::vector<ReportJob> jobs;
    for (JobFigures& f : ComputeJobFigures(rows)) jobs.push_back(ReportJob{std::move(f), {}});
    for (const ChipRecord& r : rows) {
        auto job = std::lower_bound(jobs.begin(), jobs.end(), r.Job,
                                    [](const ReportJob& j, const std::string& name) { return j.figures.job < name; });
        job->rows.push_back(&r);
    }
    for (ReportJob& j : jobs)
        std::stable_sort(j.rows.begin(), j.rows.end(),
                         [](const ChipRecord* a, const ChipRecord* b) { return a->StartedMs < b->StartedMs; });
    writer->second(jobs, options.devices, out);
}
