// SPDX-License-Identifier: GPL-3.0-or-later
// The report as one JSON object:
//   {"jobs": [{"job", "chips", "passed", "failed", "interrupted",
//              "failed_by_result": {word: n}, "yield_percent", "first_start",
//              "last_end", "chips_per_hour",
//              "seconds_per_chip": {"finished", "mean", "p95", "percentile"},
//              "serials": {"used": [...], "discarded": [...], "released": [...],
//                          "released_given_again", "interrupted": [...]},
//              "stations": [...], "ports": [...], "hours": [...]}],
//    "devices": [every field of every row]}   (with devices only)
// An unknown figure is null; times are ISO 8601 in UTC beside the record's
// milliseconds.
#include <nlohmann/json.hpp>

#include "report/report_formats.h"
#include "report/report_strings.h"

namespace {

using Json = nlohmann::ordered_json;

Json Opt(std::optional<double> v) { return v ? Json(*v) : Json(nullptr); }

Json Group(const GroupFigures& g, bool withPort) {
    Json j;
    j["station"] = g.station;
    if (withPort) j["port"] = g.port;
    j["chips"] = g.chips;
    j["passed"] = g.passed;
    j["failed"] = g.failed;
    j["interrupted"] = g.interrupted;
    j["yield_percent"] = g.passed + g.failed > 0 ? Json(100.0 * g.passed / (g.passed + g.failed)) : Json(nullptr);
    return j;
}

Json JobObject(const JobFigures& f) {
    Json j;
    j["job"] = f.job;
    j["chips"] = f.chips;
    j["passed"] = f.passed;
    j["failed"] = f.failed;
    j["interrupted"] = f.interrupted;
    j["failed_by_result"] = Json::object();
    for (const auto& [word, n] : f.failed_by_result) j["failed_by_result"][word] = n;
    j["yield_percent"] = Opt(f.yield_percent);
    j["first_start"] = IsoTime(f.first_start_ms);
    j["first_start_ms"] = f.first_start_ms;
    j["last_end"] = f.last_end_ms ? Json(IsoTime(*f.last_end_ms)) : Json(nullptr);
    j["last_end_ms"] = f.last_end_ms ? Json(*f.last_end_ms) : Json(nullptr);
    j["chips_per_hour"] = Opt(f.chips_per_hour);
    j["seconds_per_chip"] = {{"finished", f.timed},
                             {"mean", Opt(f.mean_seconds)},
                             {"p95", Opt(f.p95_seconds)},
                             {"percentile", "nearest-rank"}};
    j["serials"] = {{"used", f.serials_used},
                    {"discarded", f.serials_discarded},
                    {"released", f.serials_released},
                    {"released_given_again", f.released_given_again},
                    {"interrupted", f.serials_interrupted}};
    j["stations"] = Json::array();
    for (const GroupFigures& g : f.stations) j["stations"].push_back(Group(g, false));
    j["ports"] = Json::array();
    for (const GroupFigures& g : f.ports) j["ports"].push_back(Group(g, true));
    j["hours"] = Json::array();
    for (const HourFigures& h : f.hours)
        j["hours"].push_back({{"hour", IsoTime(h.start_ms)},
                              {"chips", h.chips},
                              {"passed", h.passed},
                              {"failed", h.failed},
                              {"yield_percent", 100.0 * h.passed / h.chips}});
    return j;
}

Json Device(const ChipRecord& r) {
    Json j;
    j["job"] = r.Job;
    j["station"] = r.Station;
    j["port"] = r.Port;
    j["serial"] = r.Serial ? Json(*r.Serial) : Json(nullptr);
    j["serial_state"] = r.SerialState;
    j["index"] = r.Index;
    j["started_ms"] = r.StartedMs;
    j["started"] = IsoTime(r.StartedMs);
    j["ended_ms"] = r.EndedMs ? Json(*r.EndedMs) : Json(nullptr);
    j["ended"] = r.EndedMs ? Json(IsoTime(*r.EndedMs)) : Json(nullptr);
    j["result"] = r.Result;
    j["status"] = r.Status;
    j["bytes"] = r.Bytes;
    j["sum"] = r.Sum;
    j["crc32"] = r.Crc32;
    j["sha256"] = r.Sha256;
    j["user"] = r.User;
    j["version"] = r.Version;
    j["message"] = r.Message;
    return j;
}

}  // namespace

void WriteJsonReport(const std::vector<ReportJob>& jobs, bool devices, std::ostream& out) {
    Json report;
    report["jobs"] = Json::array();
    for (const ReportJob& job : jobs) report["jobs"].push_back(JobObject(job.figures));
    if (devices) {
        report["devices"] = Json::array();
        for (const ReportJob& job : jobs)
            for (const ChipRecord* r : job.rows) report["devices"].push_back(Device(*r));
    }
    // A text that is not well-formed UTF-8 is written with U+FFFD in place
    // of its bad bytes rather than ending the report.
    out << report.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}
