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
};

// The record's place when none is given: $VERTAN_DB, else the SQLite file
// $XDG_DATA_HOME/vertan/production.sqlite (~/.local/share when unset).
std::string DefaultRecordUrl();

// Opens "sqlite:PATH" (or a bare path), "postgresql://..." or
// "postgres://..." (a libpq URI), or "postgresql:KEY=VALUE ..." (a libpq
// connection string). For SQLite the file's folder is made when missing.
// Null with the reason in *error when it cannot be reached.
std::unique_ptr<Database> OpenDatabase(const std::string& url, std::string* error);
