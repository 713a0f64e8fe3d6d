// SPDX-License-Identifier: GPL-3.0-or-later
// A connection to the database that keeps the production record: SQLite
// (one file, embedded, through libsqlite3) or PostgreSQL (a server, through
// libpq). Statements are written once with numbered parameters ($1, $2 ...)
// for both; values come back as text, NULL as an empty optional.
//
// Errors are thrown as DatabaseError inside the production layer; the
// record (record.h) turns them into its results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::monostate, int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;

class Database {
public:
    virtual ~Database() = default;
    // Runs one statement; its rows (none for most).
    virtual std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
    // A transaction that holds the write lock from its start (SQLite's
    // BEGIN IMMEDIATE), so that two writers wait for each other instead of
    // failing at their first write.
    virtual void Begin() = 0;
    void Commit() { Run("COMMIT"); }
    void Rollback() noexcept;
    virtual bool IsPostgres() const = 0;
    // Where the record is, for messages ("SQLite /path", "PostgreSQL host/db").
    virtual std::string Where() const = 0;
    // The place alone, as "no record at PLACE" names it: the file's path,
    // or "PostgreSQL host/db".
    virtual std::string Place() const { return Where(); }

    // A server's connection can be lost (the server restarted, the network
    // went); a file cannot. Lost, after a statement failed: whether the
    // connection is gone (it may be asked over the connection). Reopen: one
    // attempt to connect again as first connected; false with the reason in
    // *error.
    virtual bool Lost() { return false; }
    virtual bool Reopen(std::string* error);
    // Where the server's notices go (PostgreSQL's WARNING and NOTICE lines,
    // the FATAL line of a connection the server ends): to `notices`, one line
    // each; dropped while none is set. Never to the terminal: the operator's
    // lines are the program's own.
    virtual void NoticesTo(std::function<void(const std::string&)> notices) { (void)notices; }
};

// The record's place when none is given: $VERTAN_DB, else the SQLite file
// $XDG_DATA_HOME/vertan/production.sqlite (~/.local/share when unset).
std::string DefaultRecordUrl();

// Whether opening may make what is not there yet.
enum class DatabaseAccess {
    MakeWhenMissing,  // SQLite: the file and its folder are made when missing
    Existing,         // SQLite: a missing file is refused, nothing is made
};

// Opens "sqlite:PATH" (or a bare path), "postgresql://..." or
// "postgres://..." (a libpq URI), or "postgresql:KEY=VALUE ..." (a libpq
// connection string). Null with the reason in *error when it cannot be
// reached; *missing (when given) is set when, under Existing, the SQLite
// file is not there.
std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string* error,
                                       DatabaseAccess access = DatabaseAccess::MakeWhenMissing,
                                       bool* missing = nullptr);
