// SPDX-License-Identifier: GPL-3.0-or-later
// The report as one JSON object:
//   {"jobs": [{"job", "chips", "passed", "failed", "refused", "interrupted",
//              "failed_by_result": {word: n}, "refused_by_result": {word: n},
//              "yield_percent", "first_start",
//              "last_end", "chips_per_hour",
//              "seconds_per_chip": {"finished", "mean", "p95", "percentile"},
//              "serials": {"used": [...], "discarded": [...], "released": [...],
//                          "released_given_again", "interrupted": [...]},
//              "stations": [...], "ports": [...], "hours": [...]}],
//    "devices": [every field of every row]}   (with devices only)
// An unknown figure is null; times are ISO 8601 in UTC beside the record's
// milliseconds.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "report/report_formats.h"
#include "report/report_strings.h"

namespace {

using Json = nlohmann::ordered_json;

Json Opt(std::optional<double> v) { return v ? Json(*v) : Json(nullptr); }

// A value dumped with two spaces a level, its lines after the first moved
// in by `level` spaces. A text that is not well-formed UTF-8 is written with
// U+FFFD in place of its bad bytes rather than ending the report.
std::string Indented(const Json& value, std::size_t level) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(level, ' ');
    }
    return out;
}

Json Words(const std::map<std::string, int>& words) {
    Json j = Json::object();
    for (const auto& [word, n] : words) j[word] = n;
    return j;
}

Json Group(const GroupFigures& g, bool withPort) {
    Json j;
    j["station"] = g.station;
    if (withPort) j["port"] = g.port;
    j["chips"] = g.chips;
    j["passed"] = g.passed;
    j["failed"] = g.failed;
    j["refused"] = g.refused;
    j["interrupted"] = g.interrupted;
    if (withPort) j["failed_by_result"] = Words(g.failed_by_result);
    j["yield_percent"] = g.passed + g.failed > 0 ? Json(100.0 * g.passed / (g.passed + g.failed)) : Json(nullptr);
    return j;
}

Json JobObject(const JobFigures& f) {
    Json j;
    j["job"] = f.job;
    j["chips"] = f.chips;
    j["passed"] = f.passed;
    j["failed"] = f.failed;
    j["refused"] = f.refused;
    j["interrupted"] = f.interrupted;
    j["failed_by_result"] = Words(f.failed_by_result);
    j["refused_by_result"] = Words(f.refused_by_result);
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
    j["serials"] = nullptr;  // written from the record by the writer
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

void WriteJsonReport(ReportSource& source, bool devices, std::ostream& out) {
    // Written as it goes, each job and chip dumped on its own, indented as
    // one dump of the whole object would be: the lists of numbers and of
    // chips are read from the record while they are written.
    const std::vector<JobFigures>& jobs = source.Jobs();
    out << "{\n  \"jobs\": [";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const JobFigures& f = jobs[i];
        out << (i ? "," : "") << "\n    {";
        const Json job = JobObject(f);
        bool first = true;
        for (const auto& [key, value] : job.items()) {
            out << (first ? "" : ",") << "\n      " << Json(key).dump() << ": ";
            first = false;
            if (key != "serials") {
                out << Indented(value, 6);
                continue;
            }
            out << "{";
            const std::pair<const char*, const SerialList*> lists[] = {{"used", &f.serials_used},
                                                                       {"discarded", &f.serials_discarded},
                                                                       {"released", &f.serials_released},
                                                                       {"interrupted", &f.serials_interrupted}};
            bool firstList = true;
            for (const auto& [word, list] : lists) {
                out << (firstList ? "" : ",") << "\n        \"" << word << "\": ";
                firstList = false;
                if (list->count == 0) {
                    out << "[]";
                } else {
                    out << "[";
                    bool firstNumber = true;
                    source.EachSerial(f.job, word, [&](std::uint64_t n) {
                        out << (firstNumber ? "" : ",") << "\n          " << n;
                        firstNumber = false;
                    });
                    out << "\n        ]";
                }
                if (std::string_view(word) == "released")
                    out << ",\n        \"released_given_again\": " << f.released_given_again;
            }
            out << "\n      }";
        }
        out << "\n    }";
    }
    out << (jobs.empty() ? "]" : "\n  ]");
    if (devices) {
        out << ",\n  \"devices\": [";
        bool first = true;
        for (const JobFigures& f : jobs)
            source.EachChip(f.job, [&](const ChipRecord& r) {
                out << (first ? "" : ",") << "\n    " << Indented(Device(r), 4);
                first = false;
            });
        out << (first ? "]" : "\n  ]");
    }
    out << "\n}\n";
}
