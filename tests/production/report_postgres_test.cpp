// SPDX-License-Identifier: GPL-3.0-or-later
// The report's grouped queries on a real PostgreSQL server give what they
// give on SQLite: the same rows, written into a record on each, make the
// same report byte for byte in every format, with and without the devices;
// and a job and date narrow the rows alike.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "production/postgres_server.h"
#include "production/record.h"
#include "report/report.h"
#include "report/report_rows.h"

namespace {

using namespace report_rows;

// A line of two stations of two units over three days: every result, refused
// and interrupted chips, numbers in every state and given again, a chip
// before 1970 and names whose byte order is not a collation's.
std::vector<ChipRecord> Rows() {
    std::vector<ChipRecord> rows;
    const char* results[] = {"ok", "ok", "differs", "ok", "wrong-id", "ok", "write-error", "ok", "ok", "not-blank"};
    for (int i = 0; i < 300; ++i) {
        const std::string result = results[i % 10];
        std::optional<std::int64_t> ms;
        if (i % 37 != 7) ms.emplace(9000 + (i * 7919) % 5000);
        std::optional<std::uint64_t> serial;
        std::string state;
        if (result != "wrong-id") {
            serial = 7000 + static_cast<std::uint64_t>(i) * (i % 3 == 0 ? 1 : 2);
            state = !ms ? "interrupted" : result == "ok" ? "used" : i % 4 == 0 ? "released" : "discarded";
        }
        rows.push_back(Chip(i % 5 == 0 ? "beta" : "alpha", result, i * 17 * 60 * kSecond, ms,
                            i % 2 ? "Zeta-station" : "alpha-station", i % 4 < 2 ? "/dev/ttyUSB0" : "/dev/ttyUSB1",
                            serial, state));
        rows.back().Index = i + 1;
    }
    rows.push_back(Chip("alpha", "ok", -kMorning - 5 * kHour, 3 * kSecond));  // before 1970
    return rows;
}

std::string Report(Database& db, const ReportFilter& filter, const std::string& format, bool devices) {
    std::ostringstream out;
    WriteReport(db, filter, ReportOptions{format, devices}, out);
    return out.str();
}

TEST(ReportOnPostgres, GivesTheSameReportAsSqliteInEveryFormat) {
    PostgresServer server;
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    std::string error;
    const auto postgres = ProductionRecord::Open(server.Url(), &error);
    ASSERT_TRUE(postgres) << error;
    const std::vector<ChipRecord> rows = Rows();
    AddRows(postgres->Connection(), rows);
    const auto sqlite = RecordOfRows(rows);
    const ReportFilter filters[] = {{}, {std::string("beta"), std::nullopt}, {std::nullopt, kMorning + 24 * kHour}};
    for (const ReportFilter& filter : filters)
        for (const char* format : {"text", "csv", "json", "html"})
            for (bool devices : {false, true}) {
                SCOPED_TRACE(std::string(format) + (devices ? " --devices" : "") + (filter.job ? " --job" : "") +
                             (filter.since_ms ? " --since" : ""));
                const std::string want = Report(sqlite->Connection(), filter, format, devices);
                EXPECT_EQ(Report(postgres->Connection(), filter, format, devices), want);
                EXPECT_GT(want.size(), 1000u);
            }
}

}  // namespace
