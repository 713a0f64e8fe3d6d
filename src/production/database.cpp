// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/database.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

class SqliteDatabase : public Database {
public:
    SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }

    std::vector<SqlRow> Run(const std::string& text, const std::vector<SqlValue>& params) override {
        // $N and ?N number parameters alike; SQLite reads the second.
        std::string sql = text;
        for (char& c : sql)
            if (c == '$') c = '?';
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Throw();
        struct Finalize {
            sqlite3_stmt* s;
            ~Finalize() { sqlite3_finalize(s); }
        } finalize{st};
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            if (const auto* n = std::get_if<int64_t>(&params[i]))
                rc = sqlite3_bind_int64(st, at, *n);
            else if (const auto* s = std::get_if<std::string>(&params[i]))
                rc = sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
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

    void Begin() override { Run("BEGIN IMMEDIATE", {}); }
    bool IsPostgres() const override { return false; }
    std::string Where() const override { return "SQLite " + path_; }
    std::string Place() const override { return path_; }

private:
    [[noreturn]] void Throw() { throw DatabaseError(Where() + ": " + sqlite3_errmsg(db_)); }

    sqlite3* db_;
    std::string path_;
};

// libpq's text without the line ends it closes with.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresDatabase : public Database {
public:
    // Takes `conn`, whose notices go to NoticesTo's sink from now on (libpq
    // would print them on standard error); a reset keeps that.
    PostgresDatabase(PGconn* conn, std::string where) : conn_(conn), where_(std::move(where)) {
        PQsetNoticeProcessor(conn_, &PostgresDatabase::Notice, this);
    }
    ~PostgresDatabase() override { PQfinish(conn_); }

    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* n = std::get_if<int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            }
        }
        PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0);
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        const ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw DatabaseError(Where() + ": " + Trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_)));
        std::vector<SqlRow> rows;
        const int n = PQntuples(res), columns = PQnfields(res);
        for (int r = 0; r < n; ++r) {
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

    void Begin() override { Run("BEGIN", {}); }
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
    // other rather than failing.
    sqlite3_busy_timeout(db, 60000);
    auto out = std::make_unique<SqliteDatabase>(db, path);
    try {
        // The write-ahead log lets a report read while units write; a
        // full sync makes each chip's row survive a power cut. The log is
        // a setting of the file, made with it: a reader leaves it be.
        if (make) out->Run("PRAGMA journal_mode=WAL", {});
        out->Run("PRAGMA synchronous=FULL", {});
        out->Run("PRAGMA foreign_keys=ON", {});
    } catch (const DatabaseError& e) {
        *error = e.what();
        return nullptr;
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

void Database::Rollback() noexcept {
    try {
        Run("ROLLBACK");
    } catch (const DatabaseError&) {
        // Nothing to roll back, or the connection is gone: the transaction ends either way.
    }
}

std::string DefaultRecordUrl() {
    if (const char* env = std::getenv("VERTAN_DB"); env != nullptr && *env != '\0') return env;
    std::filesystem::path base;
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
