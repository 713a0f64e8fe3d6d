// SPDX-License-Identifier: GPL-3.0-or-later
// A connection to the database that keeps the production record: SQLite
// (one file, embedded, through libsqlite3) or PostgreSQL (a server, through
// libpq).
//
// Statements. One text serves both engines: parameters are written $1, $2
// ..., which PostgreSQL numbers itself and SQLite reads as named parameters
// ("$1" is a name to it), each bound by its name. The text goes to the
// engine as it is written: nothing in it is rewritten, so a '$' inside a
// literal stays what it is. Each statement is prepared once per connection,
// on its first run, and reused from then on (SQLite: a statement kept per
// text; PostgreSQL: a named prepared statement of the session).
//
// Values. A parameter is bound as what it is: an integer as a 64-bit
// integer, a text as a text, or null; a text that looks like a number stays
// a text. Values come back as text, NULL as an empty optional.
//
// Transactions are objects (Transaction below): begun with the record's
// write lock held, rolled back when they go without Commit, by an exception
// or an early return alike.
//
// Errors are thrown as DatabaseError inside the production layer; the
// record (record.h) turns them into its results.
#pragma once

#include <chrono>
#include <cstddef>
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

// The PostgreSQL advisory lock that every transaction takes at its start:
// the record's write lock there (SQLite's is the file's own).
inline constexpr int64_t kRecordWriteLock = 0x76657274616e;  // "vertan"

// How long a wait for the record's write lock goes unsaid: past it the
// operator hears that another station holds the record. SQLite gives up
// after kSqliteLockPatience; a server's lock is waited for as long as it
// is held.
inline constexpr std::chrono::milliseconds kLockWaitTold{1000};
inline constexpr std::chrono::milliseconds kSqliteLockPatience{60000};

class Database {
public:
    virtual ~Database() = default;
    // Runs one statement; its rows (none for most). Prepared on its first
    // run on this connection, reused after.
    virtual std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
    // Runs one statement and hands its rows to `row` one at a time, as the
    // engine gives them, so that what it holds at once is one row however
    // many there are (SQLite: step by step; PostgreSQL: libpq's single-row
    // mode). An exception thrown by `row` ends the statement and goes on.
    virtual void Each(const std::string& sql, const std::vector<SqlValue>& params,
                      const std::function<void(const SqlRow&)>& row) = 0;
    // How many statements this connection has prepared so far: what a
    // statement run again adds nothing to.
    virtual std::size_t Prepared() const = 0;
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
    // *error. A connection opened again prepares its statements anew.
    virtual bool Lost() { return false; }
    virtual bool Reopen(std::string* error);
    // Where the server's notices go (PostgreSQL's WARNING and NOTICE lines,
    // the FATAL line of a connection the server ends): to `notices`, one line
    // each; dropped while none is set. Never to the terminal: the operator's
    // lines are the program's own.
    virtual void NoticesTo(std::function<void(const std::string&)> notices) { (void)notices; }
    // Who hears that a statement waits for the write lock that another
    // connection (another station or unit) holds: told once a wait has
    // lasted kLockWaitTold, as a sentence, and again for each later wait
    // that lasts as long. None set: nobody.
    virtual void LockWaitsTo(std::function<void(const std::string&)> teller) { (void)teller; }

private:
    friend class Transaction;
    // Begins a transaction holding the write lock from its start, so that
    // two writers wait for each other instead of failing at their first
    // write: SQLite's BEGIN IMMEDIATE, PostgreSQL's kRecordWriteLock.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Ends the transaction without its changes; never throws (nothing to
    // roll back, or a connection gone, ends it all the same).
    virtual void Rollback() noexcept = 0;
};

// One transaction on a connection, with its write lock: begun when made,
// rolled back when it goes uncommitted, whatever made it go.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.Begin(); }
    ~Transaction() {
        if (open_) db_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the changes last; a commit that fails leaves the transaction to
    // be rolled back.
    void Commit() {
        db_.Commit();
        open_ = false;
    }
    // Ends it at once without its changes.
    void Rollback() noexcept {
        if (open_) db_.Rollback();
        open_ = false;
    }

private:
    Database& db_;
    bool open_ = true;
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

// An integer column's value (0 for NULL); a value that is no whole number
// is the record's error (DatabaseError), as any other the database gives.
int64_t IntegerColumn(const std::optional<std::string>& v);
