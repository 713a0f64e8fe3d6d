// SPDX-License-Identifier: GPL-3.0-or-later
// The production record on a real PostgreSQL server that the test starts
// and stops itself: the record's numbers taken by processes at once, and a
// line of two stations, each a gang of two units on emulators, running one
// job at once until its count has passed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "production/postgres_server.h"
#include "production/record.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;

class PostgresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new PostgresServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->Error().empty()) << server->Error(); }

    static PostgresServer* server;
};
PostgresServer* PostgresTest::server = nullptr;

TEST_F(PostgresTest, TheRecordIsMadeOnceAndHandsOutEachNumberOnce) {
    // Processes that open the record at once make its schema once, then
    // take numbers at once; failed chips give theirs back.
    constexpr int kProcesses = 5, kEach = 30;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::string error;
            auto record = ProductionRecord::Open(server->Url(), &error);
            if (!record) _exit(3);
            for (int i = 0; i < kEach; ++i) {
                ChipStart s;
                s.Job = "numbers";
                s.Station = "s" + std::to_string(p);
                s.Port = "p";
                s.Index = i + 1;
                s.StartedMs = 1;
                s.TakesSerial = true;
                s.SerialMax = 1000000;
                int64_t row = 0;
                std::optional<uint64_t> serial;
                if (record->Reserve(s, &row, &serial, &error) != ProductionRecord::Reservation::Reserved) _exit(4);
                ChipEnd e;
                e.Passed = i % 4 != 0;
                e.Result = e.Passed ? "ok" : "differs";
                e.Reuse = true;
                e.MayHoldNumber = false;  // failed before the chunk that holds it
                if (!record->Finish(row, "numbers", serial, e, &error)) _exit(5);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string error;
    auto record = ProductionRecord::Open(server->Url(), &error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->SchemaVersion(), kRecordSchemaVersion);
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(record->Rows(std::string("numbers"), std::nullopt, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kProcesses * kEach));
    std::map<uint64_t, int> used;
    for (const ChipRecord& r : rows)
        if (r.serial_state == "used") ++used[*r.serial];
    for (const auto& [n, times] : used) EXPECT_EQ(times, 1) << n;
    EXPECT_EQ(used.size(), static_cast<std::size_t>(kProcesses * (kEach - (kEach + 3) / 4)));
}

class LineOfStationsTest : public PostgresTest {
protected:
    void SetUp() override {
        PostgresTest::SetUp();
        for (const char* f : {"prgplus.lst", "schf.lst"})
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / f, dir.Path() / f);
        std::mt19937 gen(60);
        std::string image(2048, '\0');
        for (auto& b : image) b = static_cast<char>(gen());
        std::ofstream(dir.Path() / "fw.bin", std::ios::binary) << image;
    }
    std::string Link(const std::string& name) const { return (dir.Path() / name).string(); }
    static std::string Vertan() { return std::string(VERTAN_BINARY_DIR) + "/vertan"; }

    ScratchDir dir;
    std::vector<std::unique_ptr<SimProcess>> units;
};

TEST_F(LineOfStationsTest, TwoGangsRunOneJobToItsCountWithEveryNumberGivenOnce) {
    constexpr int kCount = 120;
    for (int i = 1; i <= 4; ++i)
        units.push_back(std::make_unique<SimProcess>(
            Link("tty" + std::to_string(i)), std::vector<std::string>{"--fast", "--catalogue", Link("prgplus.lst")},
            Link("sim" + std::to_string(i) + ".err")));
    const ChildResult made =
        RunChild(Vertan(), {"job", "new", "line.toml", "-c", "AT89C2051", "-f", "fw.bin", "--serial", "7F0:4:be",
                            "--serial-start", "5000", "--count", std::to_string(kCount)});
    ASSERT_EQ(made.Status, 0) << made.Err;
    const std::string answers(400, '\n');
    ChildProcess a(Vertan(), {"run", "line.toml", "-p", Link("tty1"), "-p", Link("tty2"), "--db", server->Url(),
                              "--station", "A", "--json"});
    ChildProcess b(Vertan(), {"run", "line.toml", "-p", Link("tty3"), "-p", Link("tty4"), "--db", server->Url(),
                              "--station", "B", "--json"});
    a.Write(answers);
    b.Write(answers);
    a.CloseInput();
    b.CloseInput();
    ASSERT_EQ(a.Wait(std::chrono::seconds(240)), 0) << a.Err();
    ASSERT_EQ(b.Wait(std::chrono::seconds(240)), 0) << b.Err();

    // What the stations printed: each chip's verdict, and their tallies.
    std::multiset<uint64_t> printed;
    int printedChips = 0, tallyPassed = 0;
    std::map<std::string, int> stationChips;
    for (const ChildProcess* station : {&a, &b}) {
        std::istringstream out(station->Out());
        for (std::string line; std::getline(out, line);) {
            const auto j = nlohmann::json::parse(line);
            if (j.value("operation", "") == "run") {
                tallyPassed += j["passed"].get<int>();
                stationChips[station == &a ? "A" : "B"] = j["chips"].get<int>();
            } else if (j.contains("result")) {
                EXPECT_EQ(j["result"], "ok") << line;
                printed.insert(j["serial"].get<uint64_t>());
                ++printedChips;
            }
        }
    }
    EXPECT_GE(printedChips, kCount);
    EXPECT_LE(printedChips, kCount + 3);  // the chips at work when the count was reached finish
    EXPECT_GT(stationChips["A"], 0);
    EXPECT_GT(stationChips["B"], 0);
    EXPECT_EQ(stationChips["A"] + stationChips["B"], printedChips);
    EXPECT_EQ(tallyPassed, printedChips);
    for (uint64_t n : printed) EXPECT_EQ(printed.count(n), 1u) << n;

    // The record says the same.
    std::string error;
    auto record = ProductionRecord::Open(server->Url(), &error);
    ASSERT_TRUE(record) << error;
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(record->Rows(std::string("line"), std::nullopt, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(printedChips));
    std::multiset<uint64_t> recorded;
    std::map<std::string, int> perStation;
    for (const ChipRecord& r : rows) {
        EXPECT_EQ(r.result, "ok");
        EXPECT_EQ(r.serial_state, "used");
        recorded.insert(*r.serial);
        ++perStation[r.station];
    }
    EXPECT_EQ(recorded, printed);
    EXPECT_EQ(perStation["A"], stationChips["A"]);
    EXPECT_EQ(perStation["B"], stationChips["B"]);
    // The numbers run from the start without a gap.
    EXPECT_EQ(*recorded.begin(), 5000u);
    EXPECT_EQ(*recorded.rbegin(), 5000u + printedChips - 1);
}

TEST_F(LineOfStationsTest, ARecordLostMidChipStopsTheRunAfterThatChipWithStatusFour) {
    PostgresServer own;
    ASSERT_TRUE(own.Error().empty()) << own.Error();
    units.push_back(std::make_unique<SimProcess>(
        Link("tty1"), std::vector<std::string>{"--pace", "--catalogue", Link("prgplus.lst")}, Link("sim1.err")));
    std::ofstream(dir.Path() / "big.bin", std::ios::binary) << std::string(8192, '\x5A');
    const ChildResult made = RunChild(Vertan(), {"job", "new", "lost.toml", "-c", "AT29C256", "-f", "big.bin",
                                                 "--range", "0-1FFF", "--serial", "0:2:le"});
    ASSERT_EQ(made.Status, 0) << made.Err;
    ChildProcess vertan(Vertan(), {"run", "lost.toml", "-p", Link("tty1"), "--db", own.Url()});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed", std::chrono::seconds(60))) << vertan.Err();
    vertan.Write("\n");
    // The second chip has its number and is being programmed (seconds, at
    // the line's pace) when the server goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    own.Stop();
    EXPECT_EQ(vertan.Wait(std::chrono::seconds(60)), 4) << vertan.Err();
    EXPECT_NE(vertan.Out().find(" AT29C256 serial 1: ok"), std::string::npos) << vertan.Out();
    EXPECT_NE(vertan.Out().find(" AT29C256 serial 2: ok (program, verify; "), std::string::npos) << vertan.Out();
    EXPECT_NE(vertan.Out().find("; NOT RECORDED: PostgreSQL"), std::string::npos) << vertan.Out();
    EXPECT_EQ(vertan.Err().find("chip 2:"), std::string::npos) << vertan.Err();
}

}  // namespace
