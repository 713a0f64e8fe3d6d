// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Runs the production layer's SQL on SQLite or PostgreSQL behind one interface. OpenDatabase picks
// the engine from the URL's prefix, and the opener for that engine connects, hands the connection
// to an object that closes it on destruction, and then applies the session settings. Run binds the
// parameters, gathers the whole result as text before returning, and frees the statement or result
// even when it throws. A failure to open comes back as null with a text; a statement that fails
// later throws DatabaseError.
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
        // The length -1 means up to the terminating NUL. After an error st is null, so throwing
        // before the finalizing guard exists leaks nothing.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Throw();
        struct Finalize {
            sqlite3_stmt* s;
            ~Finalize() { sqlite3_finalize(s); }
        } finalize{st};
        // SQLite numbers parameters from 1, so params[0] goes to ?1. Text is copied while binding
        // (SQLITE_TRANSIENT), and a monostate becomes NULL.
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
            // A statement without rows gives SQLITE_DONE at the first step. Any code but DONE and
            // ROW is an error, including SQLITE_BUSY once the busy timeout has run out.
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) Throw();
            SqlRow row;
            const int columns = sqlite3_column_count(st);
            for (int c = 0; c < columns; ++c) {
                // The type is asked before the text is fetched, because the fetch may convert the
                // value. NULL becomes an empty optional, distinct from an empty string.
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    // The text is fetched before its byte count: the fetch turns a number into
                    // text, and the count then measures that text. Building by count keeps
                    // embedded NUL bytes.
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

private:
    // The message is copied into the exception before unwinding finalizes the statement.
    [[noreturn]] void Throw() { throw DatabaseError(Where() + ": " + sqlite3_errmsg(db_)); }

    sqlite3* db_;
    std::string path_;
};

class PostgresDatabase : public Database {
public:
    PostgresDatabase(PGconn* conn, std::string where) : conn_(conn), where_(std::move(where)) {}
    ~PostgresDatabase() override { PQfinish(conn_); }

    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params) override {
        // Sized once and never grown, so the c_str pointers kept in values stay valid until the
        // call. An entry left null in values is sent as SQL NULL.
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
        // With no parameter types given the server infers them from the statement; the last 0 asks
        // for results as text.
        PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0);
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        const ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // A null result also counts as a fatal error in PQresultStatus, and then only the
            // connection holds the reason.
            std::string message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            throw DatabaseError(Where() + ": " + message);
        }
        std::vector<SqlRow> rows;
        const int n = PQntuples(res), columns = PQnfields(res);
        for (int r = 0; r < n; ++r) {
            SqlRow row;
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue gives an empty string for NULL, so only this test tells the two
                // apart.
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

private:
    PGconn* conn_;
    std::string where_;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string* error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A failure here is not reported by itself: the open below then fails and gives the reason.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        *error = "SQLite " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing null does nothing. The message is copied first because it belongs to the handle.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Several units and stations write one file: a writer waits for the
    // other rather than failing.
    sqlite3_busy_timeout(db, 60000);
    // From here the object owns db, so the early return below also closes it.
    auto out = std::make_unique<SqliteDatabase>(db, path);
    try {
        // The write-ahead log lets a report read while units write; a
        // full sync makes each chip's row survive a power cut.
        out->Run("PRAGMA journal_mode=WAL", {});
        out->Run("PRAGMA synchronous=FULL", {});
        // SQLite keeps this setting per connection, so it is asked for at each open.
        out->Run("PRAGMA foreign_keys=ON", {});
    } catch (const DatabaseError& e) {
        *error = e.what();
        return nullptr;
    }
    return out;
}

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, std::string* error) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    // A failed connection still yields an object that PQfinish must free; null comes only when
    // memory ran out.
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        std::string message = conn ? PQerrorMessage(conn) : "out of memory";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        *error = "PostgreSQL: " + message;
        PQfinish(conn);
        return nullptr;
    }
    const std::string host = PQhost(conn) ? PQhost(conn) : "";
    const std::string db = PQdb(conn) ? PQdb(conn) : "";
    auto out = std::make_unique<PostgresDatabase>(conn, "PostgreSQL " + host + "/" + db);
    try {
        out->Run("SET client_min_messages = warning", {});  // no notices of tables already there
    } catch (const DatabaseError& e) {
        *error = e.what();
        return nullptr;
    }
    return out;
}

}  // namespace

// Swallowing DatabaseError lets a caller roll back while handling an earlier failure without
// losing that failure.
void Database::Rollback() noexcept {
    try {
        Run("ROLLBACK");
    } catch (const DatabaseError&) {
        // Nothing to roll back, or the connection is gone: the transaction ends either way.
    }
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

std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string* error) {
    // The URI forms are tested before the bare "postgresql:" prefix, which they also match: libpq
    // needs a URI whole, but a connection string without the prefix, so "postgresql:dbname=x" is
    // passed as "dbname=x".
    if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) return OpenPostgres(url, error);
    if (StartsWith(url, "postgresql:")) return OpenPostgres(url.substr(11), error);
    std::string path = StartsWith(url, "sqlite:") ? url.substr(7) : url;
    if (StartsWith(path, "//")) path.erase(0, 2);  // sqlite:///abs/path
    if (path.empty()) {
        *error = "no SQLite file in \"" + url + "\"";
        return nullptr;
    }
    return OpenSqlite(path, error);
}
