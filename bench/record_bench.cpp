// SPDX-License-Identifier: GPL-3.0-or-later
// The time the production record adds to each chip: a chip's reservation
// (count checked, number taken, row written) and its outcome, each a
// transaction, as `vertan run` makes them, on
//   (a) SQLite, a file in /tmp, write-ahead log, full sync;
//   (b) PostgreSQL, a local server on a unix socket (started here from the
//       Debian package's programs, as the tests start theirs, unless
//       --pg URL names one).
// Printed: the mean and 95th percentile of the two transactions together,
// per chip.
//
// Usage: record_bench [--chips N] [--pg URL]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_report.h"
#include "production/postgres_server.h"
#include "production/record.h"

namespace {

void Measure(bench::Report& report, const char* name, const std::string& url, int chips) {
    std::string error;
    auto record = ProductionRecord::Open(url, &error);
    if (!record) {
        report.Fail("%s: %s", name, error.c_str());
        return;
    }
    std::vector<double> ms;
    for (int i = 0; i < chips; ++i) {
        ChipStart s;
        s.Job = "bench";
        s.Station = "bench";
        s.Port = "/dev/ttyUSB0";
        s.Index = i + 1;
        s.StartedMs = 1;
        s.Count = 1000000000;
        s.TakesSerial = true;
        s.SerialMax = 1u << 30;
        ChipEnd e;
        e.Result = "ok";
        e.Passed = true;
        e.Bytes = 524288;
        e.Crc32 = "0123abcd";
        e.Sha256 = std::string(64, 'a');
        const auto t0 = std::chrono::steady_clock::now();
        int64_t row = 0;
        std::optional<uint64_t> serial;
        if (record->Reserve(s, &row, &serial, &error) != ProductionRecord::Reservation::Reserved ||
            !record->Finish(row, s.Job, serial, e, &error)) {
            report.Fail("%s: chip %d: %s", name, i + 1, error.c_str());
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ms) sum += v;
    report.Say("%-44s mean %7.3f ms   p95 %7.3f ms   (%d chips)\n", name, sum / chips,
               sorted[static_cast<std::size_t>(0.95 * (chips - 1))], chips);
}

}  // namespace

int main(int argc, char** argv) {
    int chips = 500;
    std::string pg;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--chips") == 0) chips = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pg") == 0) pg = argv[i + 1];
    }
    bench::Report report("record_bench");
    report.Say("record_bench: reservation + outcome of one chip, each a transaction\n\n");
    char tmpl[] = "/tmp/vertan-record-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        report.Fail("no folder for the SQLite record");
        return report.Finish();
    }
    Measure(report, "SQLite (WAL, synchronous=FULL), /tmp", std::string("sqlite:") + tmpl + "/production.sqlite",
            chips);
    std::filesystem::remove_all(tmpl);
    std::unique_ptr<PostgresServer> server;
    if (pg.empty()) {
        server = std::make_unique<PostgresServer>();
        if (!server->Error().empty()) {
            report.Fail("%s", server->Error().c_str());
            return report.Finish();
        }
        pg = server->Url();
        report.Say("(a local PostgreSQL server, unix socket; its fsync is off as in the tests)\n");
    }
    Measure(report, "PostgreSQL, local server", pg, chips);
    return report.Finish();
}
