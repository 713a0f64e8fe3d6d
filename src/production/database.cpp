// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/database.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <endian.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace {

// Which $N each parameter of a prepared SQLite statement is, by its name
// ("$1" is SQLite's named parameter of that name): N for parameter 1, 2, ...
// Anything else ("?", ":name", "$x") is refused, so that a statement means
// the same on both engines. Empty with *bad set to the name refused.
std::vector<std::size_t> ParameterNumbers(sqlite3_stmt* st, std::string* bad) {
    std::vector<std::size_t> numbers;
    const int count = sqlite3_bind_parameter_count(st);
    for (int k = 1; k <= count; ++k) {
        const char* name = sqlite3_bind_parameter_name(st, k);
        const std::string text = name ? name : "?";
        std::size_t n = 0;
        bool digits = text.size() > 1 && text[0] == '$' && text[1] != '0';
        for (std::size_t i = 1; digits && i < text.size(); ++i) {
            digits = text[i] >= '0' && text[i] <= '9' && n < 100000;
            n = n * 10 + static_cast<std::size_t>(text[i] - '0');
        }
        if (!digits) {
            *bad = text;
            return {};
        }
        numbers.push_back(n);
    }
    return numbers;
}

class SqliteDatabase : public Database {
public:
    SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {
        sqlite3_busy_handler(db_, &SqliteDatabase::Busy, this);
    }
    ~SqliteDatabase() override {
        for (auto& [text, statement] : statements_) sqlite3_finalize(statement.st);
        sqlite3_close_v2(db_);
    }

    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params) override {
        const Statement& statement = Prepare(sql);
        sqlite3_stmt* st = statement.st;
        // Left ready for its next run, however this one ends: reset (which
        // also lets go of what it read) and unbound.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{st};
        for (std::size_t k = 0; k < statement.numbers.size(); ++k) {
            const std::size_t n = statement.numbers[k];
            if (n > params.size()) throw DatabaseError(Where() + ": no value for $" + std::to_string(n) + " of " + sql);
            const SqlValue& value = params[n - 1];
            const int at = static_cast<int>(k + 1);
            int rc = SQLITE_OK;
            if (const auto* i = std::get_if<int64_t>(&value))
                rc = sqlite3_bind_int64(st, at, *i);
            else if (const auto* s = std::get_if<std::string>(&value))
                rc = sqlite3_bind_text64(st, at, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                rc = sqlite3_bind_null(st, at);
            if (rc != SQLITE_OK) Throw();
        }
        std::vector<SqlRow> rows;
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) Throw();
            SqlRow row;
            const int columns = sqlite3_column_count(st);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    row.emplace_back(std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void Each(const std::string& sql, const std::vector<SqlValue>& params,
              const std::function<void(const SqlRow&)>& row) override {
        const Statement& statement = Prepare(sql);
        sqlite3_stmt* st = statement.st;
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{st};
        Bind(statement, sql, params);
        SqlRow values;
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) Throw();
            const int columns = sqlite3_column_count(st);
            values.resize(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                auto& v = values[static_cast<std::size_t>(c)];
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    v.reset();
                } else {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    v.emplace(t, static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                }
            }
            row(values);
        }
    }

    std::size_t Prepared() const override { return prepared_; }
    bool IsPostgres() const override { return false; }
    std::string Where() const override { return "SQLite " + path_; }
    std::string Place() const override { return path_; }

private:
    struct Statement {
        sqlite3_stmt* st = nullptr;
        std::vector<std::size_t> numbers;  // the $N of each parameter, in SQLite's order
    };

    // Binds `params` to the statement's $N, each as what it is.
    void Bind(const Statement& statement, const std::string& sql, const std::vector<SqlValue>& params) {
        for (std::size_t k = 0; k < statement.numbers.size(); ++k) {
            const std::size_t n = statement.numbers[k];
            if (n > params.size()) throw DatabaseError(Where() + ": no value for $" + std::to_string(n) + " of " + sql);
            const SqlValue& value = params[n - 1];
            const int at = static_cast<int>(k + 1);
            int rc = SQLITE_OK;
            if (const auto* i = std::get_if<int64_t>(&value))
                rc = sqlite3_bind_int64(statement.st, at, *i);
            else if (const auto* s = std::get_if<std::string>(&value))
                rc = sqlite3_bind_text64(statement.st, at, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                rc = sqlite3_bind_null(statement.st, at);
            if (rc != SQLITE_OK) Throw();
        }
    }

    // The statement of `sql`, prepared on its first run.
    const Statement& Prepare(const std::string& sql) {
        if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail) !=
            SQLITE_OK)
            Throw();
        struct Finalize {
            sqlite3_stmt* s;
            ~Finalize() { sqlite3_finalize(s); }
        } finalize{st};
        if (st == nullptr) throw DatabaseError(Where() + ": no statement in \"" + sql + "\"");
        for (; tail != nullptr && *tail != '\0'; ++tail)
            if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != ';')
                throw DatabaseError(Where() + ": more than one statement in \"" + sql + "\"");
        std::string bad;
        Statement statement{st, ParameterNumbers(st, &bad)};
        if (!bad.empty())
            throw DatabaseError(Where() + ": parameter " + bad + " is not written $1, $2 ... in \"" + sql + "\"");
        finalize.s = nullptr;
        ++prepared_;
        return statements_.emplace(sql, std::move(statement)).first->second;
    }

    void LockWaitsTo(std::function<void(const std::string&)> teller) override { lockTeller_ = std::move(teller); }

    void Begin() override { Run("BEGIN IMMEDIATE", {}); }
    void Commit() override { Run("COMMIT", {}); }
    void Rollback() noexcept override {
        if (sqlite3_get_autocommit(db_)) return;  // no transaction open
        try {
            Run("ROLLBACK", {});
        } catch (...) {
            // The transaction ends either way (SQLite rolls back what it cannot keep).
        }
    }

    // The message is copied into the exception before unwinding finalizes the statement.
    [[noreturn]] void Throw() { throw DatabaseError(Where() + ": " + sqlite3_errmsg(db_)); }

    // SQLite's busy handler: called again and again while another
    // connection holds the file locked (`tries` counts from 0 for each
    // wait); sleeps a little and asks for another try until the wait has
    // lasted kSqliteLockPatience. A wait past kLockWaitTold is said once.
    static int Busy(void* self, int tries) {
        auto* db = static_cast<SqliteDatabase*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) {
            db->waitBegan_ = now;
            db->waitTold_ = false;
        }
        const auto waited = now - db->waitBegan_;
        if (waited >= kSqliteLockPatience) return 0;
        if (!db->waitTold_ && waited >= kLockWaitTold) {
            db->waitTold_ = true;
            if (db->lockTeller_)
                db->lockTeller_(
                    "waiting for the record: another station holds " + db->Where() + " locked (waiting up to " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSqliteLockPatience).count()) +
                    " s)");
        }
        // Short sleeps at first, as a lock is mostly held for one chip's
        // row; then 20 ms a try.
        sqlite3_sleep(std::min(tries + 1, 20));
        return 1;
    }

    sqlite3* db_;
    std::string path_;
    std::function<void(const std::string&)> lockTeller_;
    std::chrono::steady_clock::time_point waitBegan_;
    bool waitTold_ = false;
    std::unordered_map<std::string, Statement> statements_;
    std::size_t prepared_ = 0;
};

// libpq's text without the line ends it closes with.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A statement's parameters as libpq takes them: integers as the server's
// own 8-byte big-endian integers, texts as texts, nulls as nulls (the types
// the statement was prepared for).
class BoundParams {
public:
    explicit BoundParams(const std::vector<SqlValue>& params)
        : integers_(params.size()),
          values_(params.size(), nullptr),
          lengths_(params.size(), 0),
          formats_(params.size(), 0) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* v = std::get_if<int64_t>(&params[i])) {
                const uint64_t big = htobe64(static_cast<uint64_t>(*v));
                std::memcpy(integers_[i].data(), &big, sizeof big);
                values_[i] = integers_[i].data();
                lengths_[i] = static_cast<int>(sizeof big);
                formats_[i] = 1;
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                values_[i] = s->c_str();
                lengths_[i] = static_cast<int>(s->size());
            }
        }
    }
    int Count() const { return static_cast<int>(values_.size()); }
    const char* const* Values() const { return values_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

private:
    std::vector<std::array<char, 8>> integers_;
    std::vector<const char*> values_;
    std::vector<int> lengths_, formats_;
};

class PostgresDatabase : public Database {
public:
    // Takes `conn`, whose notices go to NoticesTo's sink from now on (libpq
    // would print them on standard error); a reset keeps that.
    PostgresDatabase(PGconn* conn, std::string where) : conn_(conn), where_(std::move(where)) {
        PQsetNoticeProcessor(conn_, &PostgresDatabase::Notice, this);
    }
    ~PostgresDatabase() override { PQfinish(conn_); }

    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params) override {
        const std::string& name = Prepare(sql, params);
        const BoundParams bound(params);
        PGresult* res =
            PQexecPrepared(conn_, name.c_str(), bound.Count(), bound.Values(), bound.Lengths(), bound.Formats(), 0);
        Result clear{res};
        Check(res);
        std::vector<SqlRow> rows;
        const int count = PQntuples(res), columns = PQnfields(res);
        for (int r = 0; r < count; ++r) {
            SqlRow row;
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(res, r, c))
                    row.emplace_back();
                else
                    row.emplace_back(
                        std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void Each(const std::string& sql, const std::vector<SqlValue>& params,
              const std::function<void(const SqlRow&)>& row) override {
        const std::string& name = Prepare(sql, params);
        const BoundParams bound(params);
        if (!PQsendQueryPrepared(conn_, name.c_str(), bound.Count(), bound.Values(), bound.Lengths(), bound.Formats(),
                                 0))
            throw DatabaseError(Where() + ": " + Trimmed(PQerrorMessage(conn_)));
        const bool single = PQsetSingleRowMode(conn_) == 1;
        // Every result is read to the end, whatever happens to one of them,
        // so that the connection is ready for its next statement.
        std::optional<DatabaseError> failure;
        std::exception_ptr thrown;
        SqlRow fields;
        while (PGresult* res = PQgetResult(conn_)) {
            Result clear{res};
            const ExecStatusType status = PQresultStatus(res);
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || (single && status == PGRES_SINGLE_TUPLE)) {
                if (failure || thrown) continue;
                const int count = PQntuples(res), columns = PQnfields(res);
                fields.resize(static_cast<std::size_t>(columns));
                for (int r = 0; r < count && !thrown; ++r) {
                    for (int c = 0; c < columns; ++c) {
                        auto& v = fields[static_cast<std::size_t>(c)];
                        if (PQgetisnull(res, r, c))
                            v.reset();
                        else
                            v.emplace(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)));
                    }
                    try {
                        row(fields);
                    } catch (...) {
                        thrown = std::current_exception();
                    }
                }
            } else if (!failure) {
                failure.emplace(Where() + ": " + Trimmed(PQresultErrorMessage(res)));
            }
        }
        if (thrown) std::rethrow_exception(thrown);
        if (failure) throw *failure;
    }

    std::size_t Prepared() const override { return prepared_; }
    bool IsPostgres() const override { return true; }
    std::string Where() const override { return where_; }

    bool Lost() override {
        // libpq may take a statement that failed on a connection the server
        // closed for an answer and find the close only at the next exchange.
        if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "SELECT 1"));
        return PQstatus(conn_) == CONNECTION_BAD;
    }
    bool Reopen(std::string* error) override {
        PQreset(conn_);
        statements_.clear();  // a new session has none of the old one's
        if (PQstatus(conn_) != CONNECTION_OK) {
            *error = Where() + ": " + Trimmed(PQerrorMessage(conn_));
            return false;
        }
        try {
            SetUp();
        } catch (const DatabaseError& e) {
            *error = e.what();
            return false;
        }
        return true;
    }
    void NoticesTo(std::function<void(const std::string&)> notices) override { notices_ = std::move(notices); }
    void SetWhere(std::string where) { where_ = std::move(where); }

    // What every connection is set to before its first statement.
    void SetUp() { Run("SET client_min_messages = warning", {}); }  // no notices of tables already there

private:
    struct Result {
        PGresult* r;
        ~Result() { PQclear(r); }
    };
    // Throws the server's error unless `res` is a statement's success.
    void Check(const PGresult* res) {
        const ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw DatabaseError(Where() + ": " + Trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_)));
    }

    // The name of the session's prepared statement of `sql` for parameters
    // of the kinds of `params`, prepared on its first run. A null's type is
    // left to the server, so the kinds are part of what the statement is.
    const std::string& Prepare(const std::string& sql, const std::vector<SqlValue>& params) {
        std::string key;
        std::vector<Oid> types;
        for (const SqlValue& v : params) {
            const bool integer = std::holds_alternative<int64_t>(v), text = std::holds_alternative<std::string>(v);
            key += integer ? 'i' : text ? 't' : 'n';
            types.push_back(integer ? kInt8 : text ? kText : 0);
        }
        key += '\n';
        key += sql;
        if (auto found = statements_.find(key); found != statements_.end()) return found->second;
        std::string name = "vertan_" + std::to_string(prepared_ + 1);
        PGresult* res = PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data());
        Result clear{res};
        Check(res);
        ++prepared_;
        return statements_.emplace(std::move(key), std::move(name)).first->second;
    }

    // The transaction begun and the write lock taken, as one exchange sent
    // without waiting for it, so that a wait for the lock past
    // kLockWaitTold can be said while the server keeps it waiting.
    void Begin() override {
        if (PQsendQuery(conn_, begin_.c_str()) == 0)
            throw DatabaseError(Where() + ": " + Trimmed(PQerrorMessage(conn_)));
        bool told = false;
        while (PQisBusy(conn_)) {
            pollfd ready{PQsocket(conn_), POLLIN, 0};
            if (ready.fd < 0) break;  // PQgetResult tells the connection's failure
            const int n = poll(&ready, 1, told ? -1 : static_cast<int>(kLockWaitTold.count()));
            if (n < 0 && errno != EINTR) break;
            if (n == 0) {
                told = true;
                if (lockTeller_) lockTeller_("waiting for the record: another station holds " + Where() + " locked");
                continue;
            }
            if (n > 0 && PQconsumeInput(conn_) == 0) break;
        }
        // Every result taken, so that the connection is ready again; the
        // last one tells, as PQexec's would (on a connection the server
        // ended, that the connection is gone, not the server's farewell,
        // which belongs to the log).
        PGresult* last = nullptr;
        while (PGresult* res = PQgetResult(conn_)) {
            PQclear(last);
            last = res;
        }
        Result clear{last};
        Check(last);
    }
    void LockWaitsTo(std::function<void(const std::string&)> teller) override { lockTeller_ = std::move(teller); }
    void Commit() override { Run("COMMIT", {}); }
    void Rollback() noexcept override {
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;  // no transaction open
        PQclear(PQexec(conn_, "ROLLBACK"));                      // a connection gone ends it too
    }

    // The types of the server's catalogue that parameters are bound as.
    static constexpr Oid kInt8 = 20, kText = 25;

    static void Notice(void* self, const char* message) {
        const auto* db = static_cast<const PostgresDatabase*>(self);
        if (!db->notices_ || message == nullptr) return;
        // "WARNING:  ...\nDETAIL:  ...\n": a line each.
        const std::string text = message;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            const std::string line = Trimmed(text.substr(at, nl - at));
            if (!line.empty()) db->notices_(line);
            at = nl + 1;
        }
    }

    PGconn* conn_;
    std::string where_;
    std::function<void(const std::string&)> notices_;
    std::function<void(const std::string&)> lockTeller_;
    // What begins a transaction, its write lock taken in the same exchange.
    const std::string begin_ = "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kRecordWriteLock) + ")";
    std::unordered_map<std::string, std::string> statements_;  // kinds and text -> the statement's name
    std::size_t prepared_ = 0;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::unique_ptr<Database> OpenSqlite(const std::string& path, DatabaseAccess access, std::string* error,
                                     bool* missing) {
    std::error_code ec;
    const bool make = access == DatabaseAccess::MakeWhenMissing;
    if (!make && !std::filesystem::exists(path, ec)) {
        // Only an error of the look itself (a folder that may not be
        // searched) is told as it is.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            *error = "SQLite " + path + ": " + ec.message();
        } else {
            *error = "no record at " + path;
            if (missing) *missing = true;
        }
        return nullptr;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (make && !folder.empty()) std::filesystem::create_directories(folder, ec);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | (make ? SQLITE_OPEN_CREATE : 0), nullptr);
    if (rc != SQLITE_OK) {
        *error = "SQLite " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Several units and stations write one file: a writer waits for the
    // other rather than failing (the database's busy handler).
    auto out = std::make_unique<SqliteDatabase>(db, path);
    // The write-ahead log lets a report read while units write; a full
    // sync makes each chip's row survive a power cut. The log is a setting
    // of the file, made with it: a reader leaves it be. Switching a new
    // file to the log can be refused at once, without the busy handler,
    // while another station opens the same file: that is tried again.
    for (int attempt = 0;; ++attempt) {
        try {
            if (make) out->Run("PRAGMA journal_mode=WAL", {});
            out->Run("PRAGMA synchronous=FULL", {});
            out->Run("PRAGMA foreign_keys=ON", {});
            break;
        } catch (const DatabaseError& e) {
            if (sqlite3_errcode(db) != SQLITE_BUSY || attempt >= 250) {
                *error = e.what();
                return nullptr;
            }
            sqlite3_sleep(20);
        }
    }
    return out;
}

// Drives a connection begun by PQconnectStart to its end, waiting on its
// socket as libpq asks; true when it is made.
bool ConnectionMade(PGconn* conn) {
    if (PQstatus(conn) == CONNECTION_BAD) return false;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (state == PGRES_POLLING_OK) return true;
        if (state == PGRES_POLLING_FAILED) return false;
        pollfd ready{PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (ready.fd < 0) return false;
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
        state = PQconnectPoll(conn);
    }
}

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, std::string* error) {
    // Connected step by step, so that the notices of the connection's start
    // (a collation that changed, say) find the processor already set.
    PGconn* conn = PQconnectStart(conninfo.c_str());
    if (conn == nullptr) {
        *error = "PostgreSQL: out of memory";
        return nullptr;
    }
    auto out = std::make_unique<PostgresDatabase>(conn, "PostgreSQL");
    if (!ConnectionMade(conn)) {
        *error = "PostgreSQL: " + Trimmed(PQerrorMessage(conn));
        return nullptr;
    }
    out->SetWhere("PostgreSQL " + std::string(PQhost(conn) ? PQhost(conn) : "") + "/" +
                  std::string(PQdb(conn) ? PQdb(conn) : ""));
    try {
        out->SetUp();
    } catch (const DatabaseError& e) {
        *error = e.what();
        return nullptr;
    }
    return out;
}

}  // namespace

bool Database::Reopen(std::string* error) {
    *error = Where() + ": cannot be opened again";
    return false;
}

std::string DefaultRecordUrl() {
    // An empty variable counts as unset. The value is returned as it stands, so it may take any
    // form OpenDatabase accepts.
    if (const char* env = std::getenv("VERTAN_DB"); env != nullptr && *env != '\0') return env;
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored. With HOME=/home/op the result is
    // sqlite:/home/op/.local/share/vertan/production.sqlite; without HOME the path starts at the
    // current folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return "sqlite:" + (base / "vertan" / "production.sqlite").string();
}

std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string* error, DatabaseAccess access,
                                       bool* missing) {
    if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) return OpenPostgres(url, error);
    if (StartsWith(url, "postgresql:")) return OpenPostgres(url.substr(11), error);
    std::string path = StartsWith(url, "sqlite:") ? url.substr(7) : url;
    if (StartsWith(path, "//")) path.erase(0, 2);  // sqlite:///abs/path
    if (path.empty()) {
        *error = "no SQLite file in \"" + url + "\"";
        return nullptr;
    }
    return OpenSqlite(path, access, error, missing);
}

int64_t IntegerColumn(const std::optional<std::string>& v) {
    if (!v) return 0;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v->c_str(), &end, 10);
    if (v->empty() || end != v->c_str() + v->size() || errno == ERANGE)
        throw DatabaseError("the record holds \"" + *v + "\" where a whole number belongs");
    return n;
}
