// SPDX-License-Identifier: GPL-3.0-or-later
// The production record on a real PostgreSQL server that the test starts
// and stops itself: the record's numbers taken by processes at once, and a
// line of two stations, each a gang of two units on emulators, running one
// job at once until exactly its count has passed (on an SQLite file too).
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

// These tests drive the production record on a real PostgreSQL server, from processes that use it
// at the same time. One server is started per test suite and held in a static pointer; SetUp fails
// a test at once when that server did not start. The first test forks processes that use
// ProductionRecord directly, while the later ones run the vertan program against emulated units
// and compare what it prints with the rows in the record. LineOfStationsTest inherits the suite
// functions, so that suite starts and stops a server of its own.
class PostgresTest : public ::testing::Test {
protected:
    // The constructor reports a failed start through Error() instead of throwing, so the suite
    // goes on and SetUp turns the text into a failure.
    static void SetUpTestSuite() { server = new PostgresServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use the server
    // without asking again.
    void SetUp() override { ASSERT_TRUE(server->Error().empty()) << server->Error(); }

    // Static because googletest calls SetUpTestSuite without an object, and because one server has
    // to outlive the fixture made for each test.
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
        if (r.SerialState == "used") ++used[*r.Serial];
    for (const auto& [n, times] : used) EXPECT_EQ(times, 1) << n;
    EXPECT_EQ(used.size(), static_cast<std::size_t>(kProcesses * (kEach - (kEach + 3) / 4)));
}

// The catalogues and the firmware of a line, in `dir`.
void LayOutLine(const fs::path& dir) {
    for (const char* f : {"prgplus.lst", "schf.lst"}) fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / f, dir / f);
    std::mt19937 gen(60);
    std::string image(2048, '\0');
    for (auto& b : image) b = static_cast<char>(gen());
    std::ofstream(dir / "fw.bin", std::ios::binary) << image;
}

std::string VertanBinary() { return std::string(VERTAN_BINARY_DIR) + "/vertan"; }

// Two stations, each a gang of two units on emulators of their own, run one
// job of `count` chips on the record `db` at once, offered four times as
// many chips as the count. The chips passed are the count exactly (chips at
// work hold their places in it), no number is given twice, and the record
// says the same.
void RunTwoStationsToTheCount(const fs::path& dir, const std::string& db, int count) {
    auto link = [&](const std::string& name) { return (dir / name).string(); };
    std::vector<std::unique_ptr<SimProcess>> units;
    for (int i = 1; i <= 4; ++i)
        units.push_back(std::make_unique<SimProcess>(
            link("tty" + std::to_string(i)), std::vector<std::string>{"--fast", "--catalogue", link("prgplus.lst")},
            link("sim" + std::to_string(i) + ".err")));
    const ChildResult made =
        RunChild(VertanBinary(), {"job", "new", link("line.toml"), "-c", "AT89C2051", "-f", link("fw.bin"), "--serial",
                                  "7F0:4:be", "--serial-start", "5000", "--count", std::to_string(count)});
    ASSERT_EQ(made.Status, 0) << made.Err;
    // Each station is offered `count` sets of two chips.
    const std::string answers(static_cast<std::size_t>(count - 1), '\n');
    ChildProcess a(VertanBinary(), {"run", link("line.toml"), "-p", link("tty1"), "-p", link("tty2"), "--db", db,
                                    "--station", "A", "--json"});
    ChildProcess b(VertanBinary(), {"run", link("line.toml"), "-p", link("tty3"), "-p", link("tty4"), "--db", db,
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
    EXPECT_EQ(printedChips, count);
    EXPECT_GT(stationChips["A"], 0);
    EXPECT_GT(stationChips["B"], 0);
    EXPECT_EQ(stationChips["A"] + stationChips["B"], printedChips);
    EXPECT_EQ(tallyPassed, count);
    for (uint64_t n : printed) EXPECT_EQ(printed.count(n), 1u) << n;

    // The record says the same: every chip it took in hand passed, none is
    // left at work.
    std::string error;
    auto record = ProductionRecord::Open(db, &error);
    ASSERT_TRUE(record) << error;
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(record->Rows(std::string("line"), std::nullopt, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
    std::multiset<uint64_t> recorded;
    std::map<std::string, int> perStation;
    for (const ChipRecord& r : rows) {
        EXPECT_EQ(r.Result, "ok");
        EXPECT_EQ(r.SerialState, "used");
        recorded.insert(*r.Serial);
        ++perStation[r.Station];
    }
    EXPECT_EQ(recorded, printed);
    EXPECT_EQ(perStation["A"], stationChips["A"]);
    EXPECT_EQ(perStation["B"], stationChips["B"]);
    CountPlaces places;
    ASSERT_TRUE(record->Places("line", &places, &error)) << error;
    EXPECT_EQ(places.Passed, count);
    EXPECT_EQ(places.AtWork, 0);
    // The numbers run from the start without a gap.
    EXPECT_EQ(*recorded.begin(), 5000u);
    EXPECT_EQ(*recorded.rbegin(), 5000u + static_cast<uint64_t>(count) - 1);
}

class LineOfStationsTest : public PostgresTest {
protected:
    void SetUp() override {
        PostgresTest::SetUp();
        LayOutLine(dir.Path());
    }
    std::string Link(const std::string& name) const { return (dir.Path() / name).string(); }
    static std::string Vertan() { return VertanBinary(); }

    ScratchDir dir;
    // Declared after dir and so destroyed before it: the emulators end while the folder with their
    // links and error files still exists.
    std::vector<std::unique_ptr<SimProcess>> units;
};

TEST_F(LineOfStationsTest, TwoGangsPassExactlyTheCountWithEveryNumberGivenOnce) {
    RunTwoStationsToTheCount(dir.Path(), server->Url(), 121);
}

TEST(LineOnSqliteTest, TwoGangsPassExactlyTheCountWithEveryNumberGivenOnce) {
    ScratchDir dir;
    LayOutLine(dir.Path());
    RunTwoStationsToTheCount(dir.Path(), "sqlite:" + (dir.Path() / "line.sqlite").string(), 41);
}

// Waits until the record at url holds a row that has reserved `serial`.
bool WaitForReservation(const std::string& url, uint64_t serial) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string error;
    auto record = ProductionRecord::Open(url, &error);
    if (!record) return false;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<ChipRecord> rows;
        if (!record->Rows(std::nullopt, std::nullopt, &rows, &error)) return false;
        for (const ChipRecord& r : rows)
            if (r.Serial == serial) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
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
    // the line's pace) when the server goes: the server goes once the
    // record holds the number's reservation.
    ASSERT_TRUE(WaitForReservation(own.Url(), 2)) << vertan.Err();
    own.Stop();
    EXPECT_EQ(vertan.Wait(std::chrono::seconds(60)), 4) << vertan.Err();
    EXPECT_NE(vertan.Out().find(" AT29C256 serial 1: ok"), std::string::npos) << vertan.Out();
    EXPECT_NE(vertan.Out().find(" AT29C256 serial 2: ok (program, verify; "), std::string::npos) << vertan.Out();
    EXPECT_NE(vertan.Out().find("; NOT RECORDED: PostgreSQL"), std::string::npos) << vertan.Out();
    EXPECT_EQ(vertan.Err().find("chip 2:"), std::string::npos) << vertan.Err();
}

// Another station holds the record's write lock while this one wants its
// next number: after a second the operator hears it, and the chip goes on
// once the lock is let go.
TEST_F(LineOfStationsTest, AWaitForTheRecordsLockIsSaid) {
    units.push_back(std::make_unique<SimProcess>(
        Link("tty1"), std::vector<std::string>{"--fast", "--catalogue", Link("prgplus.lst")}, Link("sim1.err")));
    const ChildResult made = RunChild(Vertan(), {"job", "new", "held.toml", "-c", "AT89C2051", "-f", "fw.bin",
                                                 "--serial", "7F0:4:be", "--name", "held-lock"});
    ASSERT_EQ(made.Status, 0) << made.Err;
    ChildProcess vertan(Vertan(), {"run", "held.toml", "-p", Link("tty1"), "--db", server->Url()});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed", std::chrono::seconds(60))) << vertan.Err();
    std::string error;
    auto other = OpenDatabase(server->Url(), &error);
    ASSERT_TRUE(other) << error;
    other->Run("SELECT pg_advisory_lock($1)", {kRecordWriteLock});
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("vertan: waiting for the record: another station holds PostgreSQL ",
                                    std::chrono::seconds(60)))
        << vertan.Err();
    EXPECT_EQ(vertan.Err().find("chip 2:"), std::string::npos) << vertan.Err();
    other->Run("SELECT pg_advisory_unlock($1)", {kRecordWriteLock});
    ASSERT_TRUE(vertan.WaitForError("chip 2: passed", std::chrono::seconds(60))) << vertan.Err();
    vertan.CloseInput();
    EXPECT_EQ(vertan.Wait(), 0) << vertan.Err();
    EXPECT_NE(vertan.Out().find("held-lock: 2 chips, 2 passed, 0 failed"), std::string::npos) << vertan.Out();
}

// How many times `text` holds `part`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(LineOfStationsTest, AServerThatRestartsWhileTheStationWaitsIsFoundAgainForTheNextChip) {
    // The server goes down and comes back while the run waits for Enter;
    // the next chip is programmed and recorded on a connection opened
    // again. An immediate stop tells the sessions with a WARNING, which
    // libpq would print into the operator's prompt: it goes to the log.
    PostgresServer own;
    ASSERT_TRUE(own.Error().empty()) << own.Error();
    for (int i = 1; i <= 2; ++i)
        units.push_back(std::make_unique<SimProcess>(
            Link("tty" + std::to_string(i)), std::vector<std::string>{"--fast", "--catalogue", Link("prgplus.lst")},
            Link("sim" + std::to_string(i) + ".err")));
    const struct {
        const char* Job;
        int Units;
        PostgresServer::StopMode Mode;
        bool Notice;  // the server tells its sessions
    } cases[] = {
        {"one-unit", 1, PostgresServer::StopMode::Immediate, true},
        {"gang", 2, PostgresServer::StopMode::Immediate, true},
        {"one-unit-fast", 1, PostgresServer::StopMode::Fast, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Job);
        const std::string job = std::string(c.Job) + ".toml", log = Link(std::string(c.Job) + ".log");
        const ChildResult made = RunChild(
            Vertan(), {"job", "new", job, "-c", "AT89C2051", "-f", "fw.bin", "--serial", "7F0:4:be", "--name", c.Job});
        ASSERT_EQ(made.Status, 0) << made.Err;
        std::vector<std::string> args = {"run", job, "--db", own.Url(), "--log", log};
        for (int i = 1; i <= c.Units; ++i) args.insert(args.end(), {"-p", Link("tty" + std::to_string(i))});
        ChildProcess vertan(Vertan(), args);
        const std::string first = c.Units == 1 ? "chip 1: passed" : "set 1: 2 passed";
        const std::string second = c.Units == 1 ? "chip 2: passed" : "set 2: 2 passed";
        ASSERT_TRUE(vertan.WaitForError(first, std::chrono::seconds(60))) << vertan.Err();
        own.Stop(c.Mode);
        ASSERT_TRUE(own.Start()) << own.Error();
        vertan.Write("\n");
        ASSERT_TRUE(vertan.WaitForError(second, std::chrono::seconds(60))) << vertan.Err();
        vertan.CloseInput();
        ASSERT_EQ(vertan.Wait(std::chrono::seconds(60)), 0) << vertan.Err();

        // Each unit's connection was opened again at its first attempt, as
        // standard error and the log say.
        const std::size_t units = static_cast<std::size_t>(c.Units);
        EXPECT_EQ(Occurrences(vertan.Err(), "lost the connection to the record (PostgreSQL "), units) << vertan.Err();
        EXPECT_EQ(Occurrences(vertan.Err(), "is open again (attempt 1 of 3)"), units) << vertan.Err();
        const std::string story = ReadAll(log);
        EXPECT_EQ(Occurrences(story, "is open again (attempt 1 of 3)"), units) << story;
        // The server's words reach the log only.
        for (const std::string* text : {&vertan.Out(), &vertan.Err()})
            EXPECT_EQ(text->find("terminating connection"), std::string::npos) << *text;
        if (c.Notice) {
            EXPECT_EQ(Occurrences(story, "record notice: WARNING:  terminating connection due to immediate shutdown"),
                      units)
                << story;
        }

        // Every chip programmed and recorded, its number used once.
        std::string error;
        auto record = ProductionRecord::Open(own.Url(), &error);
        ASSERT_TRUE(record) << error;
        std::vector<ChipRecord> rows;
        ASSERT_TRUE(record->Rows(std::string(c.Job), std::nullopt, &rows, &error)) << error;
        ASSERT_EQ(rows.size(), 2 * units);
        std::set<uint64_t> numbers;
        for (const ChipRecord& r : rows) {
            EXPECT_EQ(r.Result, "ok");
            EXPECT_EQ(r.SerialState, "used");
            numbers.insert(*r.Serial);
        }
        EXPECT_EQ(numbers.size(), 2 * units);
        EXPECT_EQ(Occurrences(vertan.Out(), ": ok (program, verify; "), 2 * units) << vertan.Out();
    }
}

TEST_F(LineOfStationsTest, AServerThatStaysAwayEndsTheRunWithStatusFourAfterThreeAttempts) {
    PostgresServer own;
    ASSERT_TRUE(own.Error().empty()) << own.Error();
    units.push_back(std::make_unique<SimProcess>(
        Link("tty1"), std::vector<std::string>{"--fast", "--catalogue", Link("prgplus.lst")}, Link("sim1.err")));
    const ChildResult made =
        RunChild(Vertan(), {"job", "new", "away.toml", "-c", "AT89C2051", "-f", "fw.bin", "--serial", "7F0:4:be"});
    ASSERT_EQ(made.Status, 0) << made.Err;
    ChildProcess vertan(Vertan(),
                        {"run", "away.toml", "-p", Link("tty1"), "--db", own.Url(), "--log", Link("away.log")});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed", std::chrono::seconds(60))) << vertan.Err();
    own.Stop();
    vertan.Write("\n");
    EXPECT_EQ(vertan.Wait(std::chrono::seconds(60)), 4) << vertan.Err();
    for (const char* said : {"attempt 1 of 3 failed: ", "attempt 2 of 3 failed: ", "attempt 3 of 3 failed: ",
                             "cannot be reached again after 3 attempts"}) {
        EXPECT_EQ(Occurrences(vertan.Err(), said), 1u) << said << "\n" << vertan.Err();
        EXPECT_EQ(Occurrences(ReadAll(Link("away.log")), said), 1u) << said;
    }
    EXPECT_EQ(vertan.Err().find("chip 2:"), std::string::npos) << vertan.Err();
    EXPECT_EQ(Occurrences(vertan.Out(), ": ok (program, verify; "), 1u) << vertan.Out();

    // The second chip took no number and left no row.
    ASSERT_TRUE(own.Start()) << own.Error();
    std::string error;
    auto record = ProductionRecord::Open(own.Url(), &error);
    ASSERT_TRUE(record) << error;
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(record->Rows(std::string("away"), std::nullopt, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0].Serial, 1u);
}

TEST_F(PostgresTest, AReportOpensOnlyARecordThatIsThere) {
    // A database of the server that holds no record: refused, nothing made.
    std::string error;
    {
        auto server_db = OpenDatabase(server->Url(), &error);
        ASSERT_TRUE(server_db) << error;
        server_db->Run("CREATE DATABASE norecord");
    }
    std::string url = server->Url();
    url.replace(url.find("/postgres?"), 10, "/norecord?");
    auto db = OpenDatabase(url, &error);
    ASSERT_TRUE(db) << error;
    const std::string tables = "SELECT tablename FROM pg_tables WHERE schemaname = 'public'";
    bool missing = false;
    EXPECT_FALSE(ProductionRecord::Open(url, &error, DatabaseAccess::Existing, &missing));
    EXPECT_TRUE(missing);
    EXPECT_EQ(error.rfind("no record at PostgreSQL ", 0), 0u) << error;
    const ChildResult report = RunChild(std::string(VERTAN_BINARY_DIR) + "/vertan", {"report", "--db", url});
    EXPECT_EQ(report.Status, 4);
    EXPECT_EQ(report.Err.rfind("vertan: no record at PostgreSQL ", 0), 0u) << report.Err;
    EXPECT_EQ(report.Out, "");
    EXPECT_TRUE(db->Run(tables).empty());
    // The record a run makes is there for the report.
    ASSERT_TRUE(ProductionRecord::Open(url, &error)) << error;
    EXPECT_TRUE(ProductionRecord::Open(url, &error, DatabaseAccess::Existing, &missing)) << error;
    EXPECT_FALSE(missing);
    EXPECT_EQ(RunChild(std::string(VERTAN_BINARY_DIR) + "/vertan", {"report", "--db", url}).Status, 0);
}

}  // namespace
