// SPDX-License-Identifier: GPL-3.0-or-later
// The production record on SQLite: numbers reserved, used, discarded and
// given again, interrupted rows, the count, the end of a field, processes
// taking numbers at once, and the schema's upgrade.
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "production/record.h"
#include "support/scratch_dir.h"

namespace {

// The numbers run 100, 105, 110 and so on up to 999, counted for each job name. A test that needs
// another range or a count changes the fields afterwards. With `serial` false the chip is reserved
// without a number.
ChipStart Start(const std::string& job, bool serial = true) {
    ChipStart s;
    s.Job = job;
    s.Station = "bench";
    s.Port = "/dev/ttyUSB0";
    s.User = "tester";
    s.Version = "1.0.0";
    s.Index = 1;
    s.StartedMs = 1700000000000;
    s.TakesSerial = serial;
    s.SerialStart = 100;
    s.SerialStep = 5;
    s.SerialMax = 999;
    return s;
}

// A chip's outcome; `released`: it failed under "reuse" before the chunk
// that holds its number was sent.
ChipEnd End(bool passed, bool released = false) {
    ChipEnd e;
    e.EndedMs = 1700000001000;
    e.Result = passed ? "ok" : "write-error";
    e.Status = passed ? 0 : 1;
    e.Passed = passed;
    e.Reuse = released;
    // Tied to `released`, so that a plain End(false) is a failed chip whose number is lost, and
    // End(false, true) one whose number goes back to the job. Tests of other combinations set the
    // fields themselves.
    e.MayHoldNumber = !released;
    return e;
}

// Each test works on a record of its own: SetUp opens it on a file in the test's scratch folder.
// The processes forked below open the same Url() again to get their own connection to it.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        record = ProductionRecord::Open(Url(), &error);
        ASSERT_TRUE(record) << error;
    }
    std::string Url() const { return "sqlite:" + (dir.Path() / "rec" / "production.sqlite").string(); }

    // Reserves a chip; its number.
    uint64_t Take(const ChipStart& s, int64_t* row) {
        std::optional<uint64_t> serial;
        std::string error;
        // EXPECT, as ASSERT cannot be used in a function that returns a value. After a refusal, or
        // for a chip without a number, Take gives 0, which no job here starts from.
        EXPECT_EQ(record->Reserve(s, row, &serial, &error), ProductionRecord::Reservation::Reserved) << error;
        return serial.value_or(0);
    }

    std::vector<ChipRecord> Rows() {
        std::vector<ChipRecord> rows;
        std::string error;
        EXPECT_TRUE(record->Rows(std::nullopt, std::nullopt, &rows, &error)) << error;
        return rows;
    }

    // The folder is declared before the record, so it is destroyed after it: the database is
    // closed before its folder goes.
    ScratchDir dir;
    std::unique_ptr<ProductionRecord> record;
};

TEST_F(RecordTest, NumbersAreUsedDiscardedReusedAndInterrupted) {
    std::string error;
    int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    EXPECT_EQ(Take(Start("j"), &a), 100u);
    ASSERT_TRUE(record->Finish(a, "j", 100, End(true), &error)) << error;
    EXPECT_EQ(Take(Start("j"), &b), 105u);
    ASSERT_TRUE(record->Finish(b, "j", 105, End(false), &error));  // discarded
    EXPECT_EQ(Take(Start("j"), &c), 110u);
    // The release puts 110 back, and the next reservation takes it before the job's count goes on
    // to 115. Had c been discarded as b was, d would have got 115.
    ASSERT_TRUE(record->Finish(c, "j", 110, End(false, true), &error));  // released
    EXPECT_EQ(Take(Start("j"), &d), 110u);                               // given again
    EXPECT_EQ(Take(Start("j"), &e), 115u);                               // d never finishes
    ASSERT_TRUE(record->Finish(e, "j", 115, End(true), &error));
    EXPECT_EQ(Take(Start("j"), &f), 120u);  // past the interrupted one, never 110 again
    ASSERT_TRUE(record->Finish(f, "j", 120, End(true), &error));
    // Another job counts on its own.
    int64_t other = 0;
    EXPECT_EQ(Take(Start("k"), &other), 100u);

    const std::vector<ChipRecord> rows = Rows();
    // Six rows of job j and one of k. A number given again makes a new row, so 110 stands in two
    // of them: c's, released, and d's, interrupted.
    ASSERT_EQ(rows.size(), 7u);
    const std::vector<std::pair<uint64_t, std::string>> states = {
        {100, "used"}, {105, "discarded"}, {110, "released"}, {110, "interrupted"}, {115, "used"}, {120, "used"}};
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*rows[i].Serial, states[i].first);
        EXPECT_EQ(rows[i].SerialState, states[i].second);
    }
    // No Finish was called for d: a row without an outcome reads as interrupted and has no end
    // time.
    EXPECT_EQ(rows[3].Result, "interrupted");
    EXPECT_FALSE(rows[3].EndedMs);
    EXPECT_EQ(rows[0].Station, "bench");
    EXPECT_EQ(rows[0].User, "tester");
    int64_t passed = 0;
    ASSERT_TRUE(record->Passed("j", &passed, &error));
    // The chips with 100, 115 and 120.
    EXPECT_EQ(passed, 3);
    std::vector<ChipRecord> ofK;
    ASSERT_TRUE(record->Rows(std::string("k"), std::nullopt, &ofK, &error));
    EXPECT_EQ(ofK.size(), 1u);
    // The time is later than the StartedMs of the rows here, so none is left. The vector still
    // holds k's row from the call before, so this also shows that Rows replaces what it is given.
    ASSERT_TRUE(record->Rows(std::nullopt, int64_t{1800000000000}, &ofK, &error));
    EXPECT_TRUE(ofK.empty());
}

// All eight combinations of the three flags. The number goes back only with Reuse set and MayHold
// not, whether or not the chip was interrupted. In the other six it is lost, and its state is
// "interrupted" if the chip was, "discarded" if not.
TEST_F(RecordTest, AFailedChipGivesItsNumberBackOnlyUnderReuseWhenItCannotHoldIt) {
    struct Case {
        bool Reuse, MayHold, Interrupted;
        const char* State;
        bool GivenAgain;
    };
    const Case cases[] = {
        {true, false, false, "released", true},     {true, false, true, "released", true},
        {true, true, false, "discarded", false},    {true, true, true, "interrupted", false},
        {false, false, false, "discarded", false},  {false, true, false, "discarded", false},
        {false, false, true, "interrupted", false}, {false, true, true, "interrupted", false},
    };
    std::string error;
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Reuse ? "reuse" : "discard") + (c.MayHold ? ", may hold" : ", cannot hold") +
                     (c.Interrupted ? ", interrupted" : ""));
        // A job of its own for each case, f1 to f8, so that each starts from 100 and sees no
        // number given back by the case before.
        const std::string name = "f" + std::to_string(++job);
        int64_t row = 0, after = 0;
        ASSERT_EQ(Take(Start(name), &row), 100u);
        ChipEnd e = End(false);
        e.Result = c.Interrupted ? "interrupted" : "write-error";
        e.Reuse = c.Reuse;
        e.MayHoldNumber = c.MayHold;
        e.Interrupted = c.Interrupted;
        ASSERT_TRUE(record->Finish(row, name, 100, e, &error)) << error;
        // The last row is the one just finished, so this has to be read before the next chip is
        // reserved.
        EXPECT_EQ(Rows().back().SerialState, c.State);
        // An interruption reported through Finish has an end time, unlike a row that was never
        // finished.
        EXPECT_TRUE(Rows().back().EndedMs);
        // The next chip of the job: the same number only when it was given back.
        EXPECT_EQ(Take(Start(name), &after), c.GivenAgain ? 100u : 105u);
    }
}

TEST_F(RecordTest, CountAndTheEndOfTheFieldStopReservations) {
    std::string error;
    ChipStart s = Start("c");
    s.Count = 2;
    s.SerialMax = 110;  // 100, 105, 110 fit
    int64_t row = 0;
    std::optional<uint64_t> serial;
    // The comma makes Take fill `row` before its value is passed to Finish.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(record->Finish((Take(s, &row), row), "c", serial, End(true), &error));
    EXPECT_EQ(record->Reserve(s, &row, &serial, &error), ProductionRecord::Reservation::CountReached);
    // Without the count the job goes on to 110. The reservation refused above has used up no
    // number, or this one would be 115, which is past SerialMax and is what exhausts the field
    // next.
    s.Count.reset();
    EXPECT_EQ(Take(s, &row), 110u);
    EXPECT_EQ(record->Reserve(s, &row, &serial, &error), ProductionRecord::Reservation::Exhausted);
}

TEST_F(RecordTest, AChipAtWorkHoldsItsPlaceInTheCountUntilItsOutcome) {
    // A count of two: each row below is reserved while the other is still
    // at work, then ends as the case says; the third reservation is refused
    // exactly while the places are taken.
    struct Case {
        const char* Name;
        bool Passed, Interrupted, Released, Ends;
        bool PlaceFreed;
    };
    const Case cases[] = {
        {"passed", true, false, false, true, false},
        {"failed, number discarded", false, false, false, true, true},
        {"failed, number given back", false, false, true, true, true},
        {"interrupted", false, true, false, true, true},
        {"never finished", false, false, false, false, false},
    };
    std::string error;
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "at-work" + std::to_string(++job);
        ChipStart s = Start(name);
        s.Count = 2;
        int64_t first = 0, second = 0, third = 0;
        const uint64_t firstNumber = Take(s, &first);
        Take(s, &second);
        std::optional<uint64_t> serial;
        EXPECT_EQ(record->Reserve(s, &third, &serial, &error), ProductionRecord::Reservation::CountReached);
        // A refusal for the count says in the error how the places are taken. No chip has ended
        // yet, so both are at work and none has passed.
        EXPECT_NE(error.find("0 passed, 2 at work"), std::string::npos) << error;
        CountPlaces places;
        ASSERT_TRUE(record->Places(name, &places, &error)) << error;
        EXPECT_EQ(places.Passed, 0);
        EXPECT_EQ(places.AtWork, 2);
        if (c.Ends) {
            ChipEnd e = End(c.Passed, c.Released);
            // End has set MayHoldNumber for this case, so the interrupted chip frees its place in
            // the count but not its number. Only a row that gets no outcome at all keeps both.
            e.Interrupted = c.Interrupted;
            if (c.Interrupted) e.Result = "interrupted";
            ASSERT_TRUE(record->Finish(first, name, firstNumber, e, &error)) << error;
        }
        // The second chip is still at work and holds one place. The other is free only if the
        // first ended without passing.
        const auto again = record->Reserve(s, &third, &serial, &error);
        ASSERT_EQ(again,
                  c.PlaceFreed ? ProductionRecord::Reservation::Reserved : ProductionRecord::Reservation::CountReached);
        // The freed place comes with a number of its own unless the failed
        // chip could not hold the one it had.
        if (c.PlaceFreed) {
            // Only the released chip's 100 is given again. After a discarded or interrupted one,
            // 100 and 105 are both gone and the third chip gets 110.
            EXPECT_EQ(*serial == firstNumber, c.Released) << *serial;
        }
        ASSERT_TRUE(record->Places(name, &places, &error)) << error;
        // Full again in every case: one passed and one at work after a pass, two at work in the
        // others, where the third chip took the freed place or the first still holds it.
        EXPECT_EQ(places.Passed + places.AtWork, 2);
    }
}

TEST_F(RecordTest, AChipNotWorkedUnderTheCountIsReservedPastIt) {
    // A chip refused before programming is reserved without the count (it
    // is never programmed), even when the count is taken.
    std::string error;
    ChipStart s = Start("refused", false);
    s.Count = 1;
    int64_t row = 0, refused = 0;
    // This chip takes the only place and is left at work to the end of the test. It has no number,
    // so Take's 0 is of no use here.
    Take(s, &row);
    std::optional<uint64_t> serial;
    EXPECT_EQ(record->Reserve(s, &refused, &serial, &error), ProductionRecord::Reservation::CountReached);
    s.Count.reset();
    EXPECT_EQ(record->Reserve(s, &refused, &serial, &error), ProductionRecord::Reservation::Reserved);
    EXPECT_FALSE(serial);
    ChipEnd wrong = End(false);
    wrong.Result = "wrong-id";
    ASSERT_TRUE(record->Finish(refused, "refused", std::nullopt, wrong, &error)) << error;
    CountPlaces places;
    ASSERT_TRUE(record->Places("refused", &places, &error)) << error;
    EXPECT_EQ(places.Passed, 0);
    // The refused chip's row has ended without a pass, so it holds no place; what is left at work
    // is the first chip.
    EXPECT_EQ(places.AtWork, 1);
}

TEST_F(RecordTest, ProcessesRunningOneCountPassExactlyItsChips) {
    // Processes at once, every fourth chip failing: each goes on until the
    // count has passed, waiting while the last places are at work elsewhere.
    constexpr int kProcesses = 4, kCount = 37;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::string error;
            // A connection of the child's own: an SQLite connection must not be used across a
            // fork, so the inherited `record` is left alone. The child leaves through _exit, which
            // runs no destructors, so it does not tear down the parent's record and folder either.
            auto mine = ProductionRecord::Open(Url(), &error);
            if (!mine) _exit(3);
            ChipStart s = Start("exact");
            s.Count = kCount;
            s.SerialStep = 1;
            s.SerialMax = 1000000;
            for (int i = 0;; ++i) {
                int64_t row = 0;
                std::optional<uint64_t> serial;
                const auto made = mine->Reserve(s, &row, &serial, &error);
                if (made == ProductionRecord::Reservation::CountReached) {
                    CountPlaces places;
                    if (!mine->Places("exact", &places, &error)) _exit(4);
                    // CountReached alone is no reason to stop: it also comes while chips at work
                    // fill the count, and one of those may fail and free its place. Only the
                    // number passed is final.
                    if (places.Passed >= kCount) _exit(0);
                    sched_yield();  // a place at work elsewhere may yet be freed
                    continue;
                }
                if (made != ProductionRecord::Reservation::Reserved) _exit(5);
                // Adding p shifts the failing turns, so that the processes do not all fail on the
                // same round. These failures discard their numbers, so the ones used have gaps
                // between them.
                if (!mine->Finish(row, "exact", serial, End((i + p) % 4 != 0), &error)) _exit(6);
            }
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit status tells which step failed in the child: 3 opening the record, 4 reading
        // the places, 5 reserving, 6 finishing.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::multiset<uint64_t> used;
    int failed = 0;
    for (const ChipRecord& r : Rows()) {
        if (r.Result == "ok")
            used.insert(*r.Serial);
        else
            ++failed;
    }
    EXPECT_EQ(used.size(), static_cast<std::size_t>(kCount));
    // Without a failure no place would have been freed, and the count would have been met the easy
    // way.
    EXPECT_GT(failed, 0);
    for (uint64_t n : used) EXPECT_EQ(used.count(n), 1u) << n;
}

TEST_F(RecordTest, ProcessesTakingNumbersAtOnceNeverShareOne) {
    constexpr int kProcesses = 6, kEach = 40;
    std::vector<pid_t> children;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string error;
            auto mine = ProductionRecord::Open(Url(), &error);
            if (!mine) _exit(3);
            ChipStart s = Start("gang");
            s.SerialStep = 1;
            s.SerialMax = 1000000;
            for (int i = 0; i < kEach; ++i) {
                int64_t row = 0;
                std::optional<uint64_t> serial;
                // No count is set, so any refusal here is an error.
                if (mine->Reserve(s, &row, &serial, &error) != ProductionRecord::Reservation::Reserved) _exit(4);
                // Every third fails and gives its number back.
                if (!mine->Finish(row, "gang", serial, End(i % 3 != 0, true), &error)) _exit(5);
                const uint64_t n = *serial;
                if (write(fds[1], &n, sizeof n) != sizeof n) _exit(6);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(fds[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(fds[0]);
    // Each number passed at most once.
    std::multiset<uint64_t> used;
    // Released numbers may stand in several rows, as they are given again, so only the rows in the
    // state "used" are compared.
    for (const ChipRecord& r : Rows())
        if (r.SerialState == "used") used.insert(*r.Serial);
    // In each process the rounds 0, 3, ... 39 fail, which is (40 + 2) / 3 = 14 of 40. So 240 - 6 *
    // 14 = 156 chips pass, and each keeps a number.
    EXPECT_EQ(used.size(), static_cast<std::size_t>(kProcesses * kEach - kProcesses * ((kEach + 2) / 3)));
    for (uint64_t n : used) EXPECT_EQ(used.count(n), 1u) << n;
}

TEST(RecordSchema, AnOlderRecordIsUpgradedAndANewerOneRefused) {
    ScratchDir dir;
    const std::string path = (dir.Path() / "old.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string v1 = "CREATE TABLE vertan_schema (version INTEGER NOT NULL); INSERT INTO vertan_schema VALUES (1);";
    // The record is built by hand as version 1: the version table, the statements of the first
    // schema step alone, then one used number 7 and the job's next number, 8.
    for (const std::string& sql : RecordSchemaStep(1, false)) v1 += sql + ";";
    v1 +=
        "INSERT INTO chips (job, station, port, serial, serial_state, chip_index, started_ms, ended_ms, result, status)"
        " VALUES ('old', 's', 'p', 7, 'used', 1, 1, 2, 'ok', 0);"
        "INSERT INTO serials VALUES ('old', 8);";
    ASSERT_EQ(sqlite3_exec(db, v1.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::string error;
    auto record = ProductionRecord::Open("sqlite:" + path, &error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->SchemaVersion(), kRecordSchemaVersion);
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(record->Rows(std::nullopt, std::nullopt, &rows, &error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0].Serial, 7u);
    // The upgraded record goes on from where the old one was.
    ChipStart s = Start("old");
    // The start is 1, yet the number below has to be 8: the job's stored place goes before the
    // start of its field.
    s.SerialStart = 1;
    s.SerialStep = 1;
    int64_t row = 0;
    std::optional<uint64_t> serial;
    ASSERT_EQ(record->Reserve(s, &row, &serial, &error), ProductionRecord::Reservation::Reserved) << error;
    EXPECT_EQ(*serial, 8u);
    ASSERT_TRUE(record->Finish(row, "old", serial, End(false, true), &error)) << error;  // needs the new table
    // Closes the record, so that the file can be changed from outside and opened afresh.
    record.reset();

    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A version above kRecordSchemaVersion stands for a record made by a newer program. Open has
    // to refuse it, and name the version it found.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE vertan_schema SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(ProductionRecord::Open("sqlite:" + path, &error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
    // The path ends in a slash, so it cannot name a database file.
    EXPECT_FALSE(ProductionRecord::Open("sqlite:" + (dir.Path() / "file" / "x.sqlite").string() + "/", &error));
}

}  // namespace
