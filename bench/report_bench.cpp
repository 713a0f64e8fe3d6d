// SPDX-License-Identifier: GPL-3.0-or-later
// What `vertan report` takes for a record of many chips: its wall time and
// its peak resident memory (the process's own, from wait4's rusage), for
// each format, without and with --devices, on
//   (a) SQLite, a file in /tmp;
//   (b) PostgreSQL, a local server on a unix socket (started here from the
//       Debian package's programs, as the tests start theirs, unless
//       --pg URL names one; --no-pg leaves it out).
// The record is filled in the record's own schema (the tables a run makes,
// opened through ProductionRecord), by batched inserts: one job on a line
// of four stations of two units, a chip every 12 s per unit, 98 % passed,
// failures by three result words (one a wrong chip that took no number),
// 0.5 % interrupted (no outcome), a serial number on every other chip.
// The report's output is read through a pipe and counted, not kept.
//
// Usage: report_bench [--chips N[,N...]] [--pg URL] [--no-pg] [--no-sqlite] [--keep]
// (--keep leaves the SQLite records in /tmp and names them.)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "bench_units.h"
#include "production/postgres_server.h"
#include "production/record.h"

namespace {

constexpr int64_t kMorning = 1798185600000;  // 2026-12-25 08:00:00 UTC
constexpr int kRowsPerInsert = 200;
constexpr int kRowsPerTransaction = 200000;
constexpr int kColumns = 17;
const char kJob[] = "27C512 firmware 2.1";

// The values of chip i's row, in the order of the insert's columns.
void RowOf(int64_t i, std::vector<SqlValue>& v) {
    const int64_t unit = i % 8;
    const int64_t started = kMorning + (i / 8) * 12000 + unit * 100;
    const int64_t r = i % 200;
    const bool wrongId = r == 2, interrupted = r == 3;
    const char* result = r == 0 ? "differs" : r == 1 ? "write-error" : wrongId ? "wrong-id" : "ok";
    const bool numbered = !wrongId;
    v.emplace_back(std::string(kJob));
    v.emplace_back("station-" + std::to_string(unit / 2 + 1));
    v.emplace_back("/dev/ttyUSB" + std::to_string(unit % 2));
    if (numbered)
        v.emplace_back(int64_t{2000000} + i);
    else
        v.emplace_back();
    v.emplace_back(std::string(!numbered ? "" : interrupted ? "reserved" : r <= 1 ? "discarded" : "used"));
    v.emplace_back(int64_t{1} + i / 8);
    v.emplace_back(started);
    if (interrupted) {
        for (int k = 0; k < 7; ++k) v.emplace_back();
    } else {
        v.emplace_back(started + 11000 + (i * 7919) % 2000);
        v.emplace_back(std::string(result));
        v.emplace_back(int64_t{r <= 2 ? 1 : 0});
        v.emplace_back(int64_t{65536});
        v.emplace_back(int64_t{0x3FC0});
        v.emplace_back(std::string("0badf00d"));
        v.emplace_back(std::string("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
    }
    v.emplace_back(std::string("operator"));
    v.emplace_back(std::string("1.0.0"));
    v.emplace_back(std::string(r == 0 ? "differs at 01F3A: 00, wanted FF" : r == 2 ? "the socket holds 1E 51 FF" : ""));
}

bool Fill(bench::Report& report, const std::string& name, const std::string& url, int64_t chips) {
    std::string error;
    auto record = ProductionRecord::Open(url, &error);
    if (!record) {
        report.Fail("%s: %s", name.c_str(), error.c_str());
        return false;
    }
    Database& db = record->Connection();
    auto insert = [](int rows) {
        std::string sql =
            "INSERT INTO chips (job, station, port, serial, serial_state, chip_index, started_ms, ended_ms, result,"
            " status, bytes, chip_sum, crc32, sha256, user_name, version, message) VALUES ";
        for (int r = 0; r < rows; ++r) {
            sql += r ? ", (" : "(";
            for (int c = 0; c < kColumns; ++c) sql += (c ? ", $" : "$") + std::to_string(r * kColumns + c + 1);
            sql += ")";
        }
        return sql;
    };
    const std::string full = insert(kRowsPerInsert);
    try {
        std::vector<SqlValue> values;
        for (int64_t at = 0; at < chips;) {
            Transaction transaction(db);
            const int64_t end = std::min(chips, at + kRowsPerTransaction);
            while (at < end) {
                const int rows = static_cast<int>(std::min<int64_t>(kRowsPerInsert, end - at));
                values.clear();
                for (int r = 0; r < rows; ++r) RowOf(at + r, values);
                db.Run(rows == kRowsPerInsert ? full : insert(rows), values);
                at += rows;
            }
            transaction.Commit();
        }
        if (db.IsPostgres()) db.Run("ANALYZE chips");
    } catch (const DatabaseError& e) {
        report.Fail("%s: filling: %s", name.c_str(), e.what());
        return false;
    }
    return true;
}

struct Figures {
    double seconds = 0;
    long maxRssKib = 0;
    uint64_t bytes = 0;
    std::string head;  // the output's first bytes
};

// Runs vertan report with `args`, its output counted through a pipe.
bool RunReport(bench::Report& report, const std::string& vertan, const std::vector<std::string>& args, Figures* f) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        report.Fail("pipe: %s", std::strerror(errno));
        return false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>("vertan")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(vertan.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (f->head.size() < 65536) f->head.append(buffer.data(), std::min<std::size_t>(n, 65536 - f->head.size()));
        f->bytes += static_cast<uint64_t>(n);
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        report.Fail("wait4: %s", std::strerror(errno));
        return false;
    }
    f->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f->maxRssKib = usage.ru_maxrss;
    std::string line;
    for (const std::string& a : args) line += " " + a;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report.Fail("vertan%s ended with status %d", line.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

void Measure(bench::Report& report, const std::string& vertan, const std::string& engine, const std::string& url,
             int64_t chips) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!Fill(report, engine, url, chips)) return;
    const double fill = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report.Say("%s, %lld chips (filled in %.1f s):\n", engine.c_str(), static_cast<long long>(chips), fill);
    report.Say("  %-6s %-9s %10s %12s %14s\n", "format", "devices", "seconds", "peak RSS MB", "output MB");
    // What the text report must say: every chip.
    const std::string wanted = std::to_string(chips) + ": ";
    for (const char* format : {"text", "csv", "json", "html"})
        for (bool devices : {false, true}) {
            std::vector<std::string> args{"report", "--db", url, "--format", format};
            if (devices) args.emplace_back("--devices");
            Figures f;
            if (!RunReport(report, vertan, args, &f)) return;
            if (std::string(format) == "text" && f.head.find(wanted) == std::string::npos)
                report.Fail("%s: the text report does not say %s chips", engine.c_str(), wanted.c_str());
            report.Say("  %-6s %-9s %10.2f %12.1f %14.1f\n", format, devices ? "--devices" : "", f.seconds,
                       f.maxRssKib / 1024.0, static_cast<double>(f.bytes) / 1e6);
        }
    report.Say("\n");
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("report_bench");
    std::vector<int64_t> sizes{100000, 1000000};
    std::string pgUrl;
    bool pg = true, sqlite = true, keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--chips" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::atoll(n.c_str()));
        } else if (a == "--pg" && i + 1 < argc) {
            pgUrl = argv[++i];
        } else if (a == "--no-pg") {
            pg = false;
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--no-sqlite") {
            sqlite = false;
        } else {
            std::fprintf(stderr,
                         "usage: report_bench [--chips N[,N...]] [--pg URL] [--no-pg] [--no-sqlite] [--keep]\n");
            return 2;
        }
    }
    const std::string vertan = bench::VertanBinary();
    if (vertan.empty()) {
        report.Fail("no vertan binary beside the benchmark");
        return report.Finish();
    }
    std::unique_ptr<PostgresServer> server;
    if (pg && pgUrl.empty()) {
        server = std::make_unique<PostgresServer>();
        if (!server->Error().empty()) {
            report.Fail("PostgreSQL: %s", server->Error().c_str());
            return report.Finish();
        }
        pgUrl = server->Url();
    }
    report.Say("report_bench: vertan report of one job on 4 stations x 2 units; time and peak RSS per format\n\n");
    for (int64_t chips : sizes) {
        if (sqlite) {
            char tmpl[] = "/tmp/vertan-report-bench-XXXXXX";
            if (mkdtemp(tmpl) == nullptr) {
                report.Fail("mkdtemp: %s", std::strerror(errno));
                break;
            }
            const std::string file = std::string(tmpl) + "/record.sqlite";
            Measure(report, vertan, "SQLite", "sqlite:" + file, chips);
            std::error_code ec;
            if (keep)
                report.Say("kept: %s\n\n", file.c_str());
            else
                std::filesystem::remove_all(tmpl, ec);
        }
        if (pg) {
            // A database of its own per size, so that the sizes do not add up.
            std::string error;
            auto admin = OpenDatabase(pgUrl, &error);
            if (!admin) {
                report.Fail("PostgreSQL: %s", error.c_str());
                break;
            }
            const std::string name = "report_bench_" + std::to_string(chips);
            try {
                admin->Run("DROP DATABASE IF EXISTS " + name);
                admin->Run("CREATE DATABASE " + name);
            } catch (const DatabaseError& e) {
                report.Fail("PostgreSQL: %s", e.what());
                break;
            }
            std::string url = pgUrl;
            const auto slash = url.find("/postgres");
            if (slash == std::string::npos) {
                report.Fail("PostgreSQL: cannot name a database of its own in %s", pgUrl.c_str());
                break;
            }
            url.replace(slash, 9, "/" + name);
            Measure(report, vertan, "PostgreSQL", url, chips);
            try {
                admin->Run("DROP DATABASE IF EXISTS " + name);
            } catch (const DatabaseError&) {
            }
        }
        if (report.Failed()) break;
    }
    return report.Finish();
}
