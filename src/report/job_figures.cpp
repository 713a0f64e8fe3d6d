// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/job_figures.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;

void Tally(GroupFigures& g, const ChipRecord& row) {
    ++g.chips;
    if (IsInterrupted(row))
        ++g.interrupted;
    else if (row.Result == "ok")
        ++g.passed;
    else
        ++g.failed;
}

JobFigures FiguresOf(const std::string& job, const std::vector<const ChipRecord*>& rows) {
    JobFigures f;
    f.job = job;
    std::map<std::string, GroupFigures> stations;
    std::map<std::pair<std::string, std::string>, GroupFigures> ports;
    std::map<std::int64_t, HourFigures> hours;
    std::vector<std::int64_t> durations;
    std::optional<std::int64_t> firstFinishedStart;
    f.first_start_ms = rows.front()->StartedMs;
    for (const ChipRecord* r : rows) {
        ++f.chips;
        f.first_start_ms = std::min(f.first_start_ms, r->StartedMs);
        GroupFigures& st = stations[r->Station];
        st.station = r->Station;
        Tally(st, *r);
        GroupFigures& po = ports[{r->Station, r->Port}];
        po.station = r->Station;
        po.port = r->Port;
        Tally(po, *r);

        if (r->Serial) {
            if (r->SerialState == "used")
                f.serials_used.push_back(*r->Serial);
            else if (r->SerialState == "discarded")
                f.serials_discarded.push_back(*r->Serial);
            else if (r->SerialState == "released")
                f.serials_released.push_back(*r->Serial);
            else if (r->SerialState == "interrupted")
                f.serials_interrupted.push_back(*r->Serial);
        }

        if (IsInterrupted(*r)) {
            ++f.interrupted;
            continue;
        }
        const std::int64_t end = *r->EndedMs;
        HourFigures& h = hours[HourOf(end)];
        h.start_ms = HourOf(end);
        ++h.chips;
        if (r->Result == "ok") {
            ++f.passed;
            ++h.passed;
        } else {
            ++f.failed;
            ++h.failed;
            ++f.failed_by_result[r->Result];
        }
        // A clock set back between start and end would make a negative time.
        durations.push_back(std::max<std::int64_t>(0, end - r->StartedMs));
        f.last_end_ms = f.last_end_ms ? std::max(*f.last_end_ms, end) : end;
        firstFinishedStart = firstFinishedStart ? std::min(*firstFinishedStart, r->StartedMs) : r->StartedMs;
    }

    const int finished = f.passed + f.failed;
    if (finished > 0) {
        f.yield_percent = 100.0 * f.passed / finished;
        f.timed = finished;
        // Summed as long double: a day of milliseconds per chip over millions
        // of chips still sums exactly.
        long double sum = 0;
        for (std::int64_t d : durations) sum += static_cast<long double>(d);
        f.mean_seconds = static_cast<double>(sum / durations.size() / 1000.0L);
        f.p95_seconds = static_cast<double>(*NearestRankPercentile(durations, 95)) / 1000.0;
        const std::int64_t span = *f.last_end_ms - *firstFinishedStart;
        if (span > 0) f.chips_per_hour = finished / (static_cast<double>(span) / kHourMs);
    }

    for (std::vector<std::uint64_t>* list :
         {&f.serials_used, &f.serials_discarded, &f.serials_released, &f.serials_interrupted})
        std::sort(list->begin(), list->end());
    // A released number was given again when a chip of the job that started
    // later holds it too.
    std::map<std::uint64_t, std::int64_t> lastStartOf;
    for (const ChipRecord* r : rows) {
        if (!r->Serial) continue;
        auto [it, fresh] = lastStartOf.emplace(*r->Serial, r->StartedMs);
        if (!fresh) it->second = std::max(it->second, r->StartedMs);
    }
    for (const ChipRecord* r : rows)
        if (r->Serial && r->SerialState == "released" && lastStartOf[*r->Serial] > r->StartedMs)
            ++f.released_given_again;

    for (auto& [name, g] : stations) f.stations.push_back(std::move(g));
    for (auto& [key, g] : ports) f.ports.push_back(std::move(g));
    for (auto& [start, h] : hours) f.hours.push_back(h);
    return f;
}

}  // namespace

bool IsInterrupted(const ChipRecord& row) { return row.Result == "interrupted" || !row.EndedMs.has_value(); }

std::int64_t HourOf(std::int64_t ms) {
    // Rounded down, also before 1970.
    std::int64_t q = ms / kHourMs;
    if (ms % kHourMs < 0) --q;
    return q * kHourMs;
}

std::optional<std::int64_t> NearestRankPercentile(std::vector<std::int64_t> values, int percent) {
    if (values.empty()) return std::nullopt;
    percent = std::clamp(percent, 1, 100);
    const std::size_t n = values.size();
    // ceil(percent × n / 100) in integers, so that no rounding of a double
    // moves a rank that falls exactly on a whole number.
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100;
    std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
    return values[rank - 1];
}

std::string SerialRuns(const std::vector<std::uint64_t>& sorted) {
    std::string out;
    auto add = [&out](const std::string& piece) {
        if (!out.empty()) out += ", ";
        out += piece;
    };
    std::size_t i = 0;
    while (i < sorted.size()) {
        const std::uint64_t a = sorted[i];
        if (i + 2 < sorted.size() && sorted[i + 1] > a && sorted[i + 2] - sorted[i + 1] == sorted[i + 1] - a) {
            const std::uint64_t step = sorted[i + 1] - a;
            std::size_t j = i + 2;
            while (j + 1 < sorted.size() && sorted[j + 1] - sorted[j] == step && sorted[j + 1] > sorted[j]) ++j;
            std::string piece = std::to_string(a) + "-" + std::to_string(sorted[j]);
            if (step != 1) piece += " step " + std::to_string(step);
            add(piece);
            i = j + 1;
        } else {
            add(std::to_string(a));
            ++i;
        }
    }
    return out;
}

std::vector<JobFigures> ComputeJobFigures(const std::vector<ChipRecord>& rows) {
    std::map<std::string, std::vector<const ChipRecord*>> byJob;
    for (const ChipRecord& r : rows) byJob[r.Job].push_back(&r);
    std::vector<JobFigures> jobs;
    for (const auto& [job, jobRows] : byJob) jobs.push_back(FiguresOf(job, jobRows));
    return jobs;
}
