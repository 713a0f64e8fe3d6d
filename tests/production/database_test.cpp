// SPDX-License-Identifier: GPL-3.0-or-later
// The database layer on both engines, a SQLite file and a real PostgreSQL
// server the test starts: a statement prepared once and run again, a '$'
// inside a literal left as written, parameters bound by their number and by
// their type, and transactions that roll back and let go of the write lock
// however they end without a commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "production/database.h"
#include "production/postgres_server.h"
#include "production/record.h"
#include "support/scratch_dir.h"

namespace {

enum class Engine { Sqlite, Postgres };

class DatabaseTest : public ::testing::TestWithParam<Engine> {
protected:
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            url = "sqlite:" + (dir.Path() / "test.sqlite").string();
        } else {
            if (server == nullptr) server = new PostgresServer();
            ASSERT_TRUE(server->Error().empty()) << server->Error();
            // A database of the test's own on the suite's server.
            const std::string name = "test" + std::to_string(++databases);
            std::string error;
            auto admin = OpenDatabase(server->Url(), &error);
            ASSERT_TRUE(admin) << error;
            admin->Run("CREATE DATABASE " + name);
            url = server->Url();
            url.replace(url.find("/postgres?"), 10, "/" + name + "?");
        }
        db = Open();
        ASSERT_TRUE(db);
    }

    std::unique_ptr<Database> Open() const {
        std::string error;
        auto out = OpenDatabase(url, &error);
        EXPECT_TRUE(out) << error;
        return out;
    }
    bool Postgres() const { return GetParam() == Engine::Postgres; }

    // Whether `other`, a second connection, can take the write lock now,
    // without waiting for it: SQLite's BEGIN IMMEDIATE told to fail at
    // once rather than wait, PostgreSQL's lock tried rather than waited for.
    bool WriteLockFree(Database& other) const {
        if (Postgres()) {
            const bool free = other.Run("SELECT pg_try_advisory_lock($1)", {kRecordWriteLock}).at(0).at(0) == "t";
            if (free) other.Run("SELECT pg_advisory_unlock($1)", {kRecordWriteLock});
            return free;
        }
        other.Run("PRAGMA busy_timeout = 0");
        try {
            Transaction transaction(other);
            return true;
        } catch (const DatabaseError&) {
            return false;
        }
    }

    std::string One(const std::string& sql, const std::vector<SqlValue>& params = {}) {
        const std::vector<SqlRow> rows = db->Run(sql, params);
        if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0]) return "(not one value)";
        return *rows[0][0];
    }

    static PostgresServer* server;
    static int databases;
    ScratchDir dir;
    std::string url;
    std::unique_ptr<Database> db;
};
PostgresServer* DatabaseTest::server = nullptr;
int DatabaseTest::databases = 0;

TEST_P(DatabaseTest, AStatementRunAgainIsPreparedOnceOnItsConnection) {
    const std::string sql = "SELECT $1 + 1";
    const std::size_t before = db->Prepared();
    for (int64_t n : {1, 41, -7}) EXPECT_EQ(One(sql, {n}), std::to_string(n + 1));
    EXPECT_EQ(db->Prepared(), before + 1);
    // Another text is another statement; the first one is still there.
    EXPECT_EQ(One("SELECT $1 + 2", {int64_t{1}}), "3");
    EXPECT_EQ(One(sql, {int64_t{2}}), "3");
    EXPECT_EQ(db->Prepared(), before + 2);
    if (Postgres()) {
        // The server's own list of the session's prepared statements.
        EXPECT_EQ(One("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement = $1", {sql}), "1");
    }
    // A second connection prepares its own.
    auto other = Open();
    ASSERT_TRUE(other);
    const std::size_t theirs = other->Prepared();
    other->Run(sql, {int64_t{5}});
    EXPECT_EQ(other->Prepared(), theirs + 1);
    // A statement that fails is not kept, and the connection goes on.
    const std::size_t kept = db->Prepared();
    EXPECT_THROW(db->Run("SELECT no_such_column FROM no_such_table"), DatabaseError);
    EXPECT_EQ(db->Prepared(), kept);
    EXPECT_EQ(One(sql, {int64_t{9}}), "10");
}

TEST_P(DatabaseTest, TheTextGoesToTheEngineAsWrittenAndEachParameterGetsItsNumbersValue) {
    struct Case {
        const char* sql;
        std::vector<SqlValue> params;
        std::vector<std::string> row;
    } const cases[] = {
        {"SELECT 'costs $1', $1", {std::string("x")}, {"costs $1", "x"}},
        {"SELECT '$2 and $1'", {}, {"$2 and $1"}},
        {"SELECT 'it''s $1' AS \"col$1\"", {}, {"it's $1"}},
        {"SELECT $2, $1", {std::string("a"), std::string("b")}, {"b", "a"}},
        {"SELECT $1, $1 || $2, $2", {std::string("p"), std::string("q")}, {"p", "pq", "q"}},
    };
    for (const Case& c : cases) {
        const std::vector<SqlRow> rows = db->Run(c.sql, c.params);
        ASSERT_EQ(rows.size(), 1u) << c.sql;
        std::vector<std::string> got;
        for (const auto& v : rows[0]) got.push_back(v.value_or("(null)"));
        EXPECT_EQ(got, c.row) << c.sql;
    }
    // A statement with a value missing fails rather than binding null.
    EXPECT_THROW(db->Run("SELECT $1, $2", {std::string("only one")}), DatabaseError);
}

TEST_P(DatabaseTest, IntegersAreBoundAsIntegersAndTextsAsTexts) {
    db->Run("CREATE TABLE kept (i BIGINT, n BIGINT, t TEXT)");
    const std::string typeOf = Postgres() ? "SELECT pg_typeof($1)::text" : "SELECT typeof($1)";
    const std::string integer = Postgres() ? "bigint" : "integer";
    struct Case {
        SqlValue value;
        std::string text, type;
    } const cases[] = {
        {int64_t{9007199254740993}, "9007199254740993", integer},  // 2^53 + 1: no double holds it
        {std::numeric_limits<int64_t>::max(), "9223372036854775807", integer},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808", integer},
        {std::string("007"), "007", "text"},
        {std::string("9007199254740993"), "9007199254740993", "text"},
        {std::string("1e3"), "1e3", "text"},
        {std::string(" 12"), " 12", "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(One(typeOf, {c.value}), c.type);
        EXPECT_EQ(One("SELECT $1", {c.value}), c.text);
    }
    // Kept in the record's columns and read back as they went in.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool isInteger = std::holds_alternative<int64_t>(cases[i].value);
        db->Run(isInteger ? "INSERT INTO kept (i, n) VALUES ($1, $2)" : "INSERT INTO kept (i, t) VALUES ($1, $2)",
                {static_cast<int64_t>(i), cases[i].value});
    }
    const std::vector<SqlRow> rows = db->Run("SELECT n, t FROM kept ORDER BY i");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool isInteger = std::holds_alternative<int64_t>(cases[i].value);
        EXPECT_EQ(rows[i][isInteger ? 0 : 1].value_or("(null)"), cases[i].text);
        EXPECT_FALSE(rows[i][isInteger ? 1 : 0]);
    }
    // Integer arithmetic on the server keeps every digit.
    EXPECT_EQ(One("SELECT $1 + 1", {int64_t{9007199254740993}}), "9007199254740994");
    // A null is a null, whichever kind the same statement bound before.
    db->Run("INSERT INTO kept (i, n) VALUES ($1, $2)", {int64_t{99}, SqlValue()});
    EXPECT_EQ(One("SELECT COUNT(*) FROM kept WHERE n IS NULL AND t IS NULL"), "1");
}

TEST_P(DatabaseTest, ATransactionThatEndsWithoutCommitLeavesNoRowAndFreesTheLock) {
    db->Run("CREATE TABLE rows (v TEXT NOT NULL)");
    auto other = Open();
    ASSERT_TRUE(other);
    ASSERT_TRUE(WriteLockFree(*other));
    struct Case {
        const char* how;
        void (*end)(Database& db);  // writes a row in a transaction, then leaves it
    } const cases[] = {
        {"an exception",
         [](Database& db) {
             Transaction transaction(db);
             db.Run("INSERT INTO rows (v) VALUES ($1)", {std::string("thrown")});
             throw std::invalid_argument("stoll");  // not the database's error
         }},
        {"a failed statement",
         [](Database& db) {
             Transaction transaction(db);
             db.Run("INSERT INTO rows (v) VALUES ($1)", {std::string("failed")});
             db.Run("INSERT INTO rows (v) VALUES ($1)", {SqlValue()});  // NOT NULL
         }},
        {"a return before the commit",
         [](Database& db) {
             Transaction transaction(db);
             db.Run("INSERT INTO rows (v) VALUES ($1)", {std::string("returned")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        {
            Transaction transaction(*db);
            // Held from the start, before anything is written.
            EXPECT_FALSE(WriteLockFree(*other));
        }
        try {
            c.end(*db);
        } catch (const std::exception&) {
        }
        EXPECT_TRUE(WriteLockFree(*other));
        EXPECT_EQ(One("SELECT COUNT(*) FROM rows"), "0");
    }
    // A commit keeps the row, seen from the other connection, and ends the lock.
    {
        Transaction transaction(*db);
        db->Run("INSERT INTO rows (v) VALUES ($1)", {std::string("kept")});
        transaction.Commit();
    }
    EXPECT_TRUE(WriteLockFree(*other));
    EXPECT_EQ(other->Run("SELECT v FROM rows").at(0).at(0), "kept");
}

TEST_P(DatabaseTest, AValueTheRecordCannotReadFailsTheReservationAndLeavesTheLockFree) {
    db.reset();
    std::string error;
    auto record = ProductionRecord::Open(url, &error);
    ASSERT_TRUE(record) << error;
    db = Open();
    ASSERT_TRUE(db);
    // A job counter spoiled by hand: no whole number.
    if (Postgres()) db->Run("ALTER TABLE serials ALTER COLUMN next_value TYPE TEXT");
    db->Run("INSERT INTO serials (job, next_value) VALUES ($1, $2)", {std::string("spoilt"), std::string("12abc")});
    ChipStart start;
    start.Job = "spoilt";
    start.Station = start.Port = "s";
    start.TakesSerial = true;
    start.SerialMax = 1000;
    int64_t row = 0;
    std::optional<uint64_t> serial;
    EXPECT_EQ(record->Reserve(start, &row, &serial, &error), ProductionRecord::Reservation::Failed);
    EXPECT_NE(error.find("\"12abc\""), std::string::npos) << error;
    EXPECT_TRUE(WriteLockFree(*db));
    EXPECT_EQ(One("SELECT COUNT(*) FROM chips"), "0");
    // The record goes on for the other jobs.
    start.Job = "sound";
    EXPECT_EQ(record->Reserve(start, &row, &serial, &error), ProductionRecord::Reservation::Reserved) << error;
    EXPECT_EQ(serial, 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return std::string(info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
