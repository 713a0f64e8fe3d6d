// SPDX-License-Identifier: GPL-3.0-or-later
// The production record: one row per chip that a run took in hand, kept in
// a database (database.h) that every unit and station of a line shares.
// It is also what hands out serial numbers, so that none is given twice:
//
//   Reserve   in one transaction: the count of the job checked, a number
//             taken (first one a failed chip gave back under "reuse", else
//             the job's next one) and the chip's row written as reserved;
//   Finish    the chip's outcome: its number becomes used (passed), or
//             released to the next chip (failed under "reuse", and the
//             chip cannot hold it), or else stays out for good: discarded
//             (failed) or interrupted (stopped by a signal or a closed
//             output). See FateOfNumber.
//
// A row that never got its outcome (the station was killed, the power
// went) keeps its number reserved for good: it reads back as interrupted,
// and the number is never given again.
//
// The count holds exactly, over every unit and station: a chip reserved
// and not yet finished (its row has no result) takes a place in the count
// while it is at work, so a reservation is refused once the chips passed
// and the chips at work make the count. A chip that fails or is stopped
// gives its place back when its outcome is written (never its number,
// where the chip may hold it). A row whose outcome never came back keeps
// its place for good, as it keeps its number: nobody knows whether that
// chip left the socket programmed, so the line is told how many such rows
// hold places (CountReachedText) and the count stays short by them rather
// than risk one chip too many. A chip refused before programming (its
// identity) has its row reserved and finished at once, and holds a place
// only in between.
//
// A server's connection that is found lost when a chip's number is to be
// reserved (or the job's count read before it) is opened again: three
// attempts over about five seconds, each told to the record's teller, and
// the statement runs once more on the new connection. A transaction that
// the loss cut short is rolled back by the server, so nothing is given
// twice; at worst a reservation whose end was lost stays reserved for good.
// The outcome of a chip (Finish) is not tried again: it fails as it is.
//
// The schema carries a version; opening an older one upgrades it, a newer
// one is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production/chip_record.h"
#include "production/database.h"

// The schema this vertan writes.
inline constexpr int kRecordSchemaVersion = 2;

// What a chip's reservation is asked for.
struct ChipStart {
    std::string Job, Station, Port, User, Version;
    int Index = 0;
    int64_t StartedMs = 0;
    std::optional<int64_t> Count;  // the job's count: no chip once that many passed
    bool TakesSerial = false;
    uint64_t SerialStart = 1, SerialStep = 1;
    uint64_t SerialMax = 0;  // the largest number that fits the field
};

// What a chip's outcome is.
struct ChipEnd {
    int64_t EndedMs = 0;
    std::string Result;  // result word
    int Status = 0;
    uint64_t Bytes = 0;
    uint16_t Sum = 0;
    std::string Crc32, Sha256, Message;
    bool Passed = false;
    bool Reuse = false;  // the job gives the numbers of failed chips to the next chips
    // The chip may hold its number: the data for the number's field may
    // have reached it. Only the run knows better (programming stopped
    // before that chunk was sent), so this is what a chip is taken to do.
    bool MayHoldNumber = true;
    bool Interrupted = false;  // stopped by a signal or a closed output
};

// How a job's count is taken up: chips passed, and chips at work (reserved,
// their outcome not written yet, or never).
struct CountPlaces {
    int64_t Passed = 0;
    int64_t AtWork = 0;
};

// What the operator is told when the count is reached while chips at work
// hold places of it; empty when none do (the count is simply passed).
std::string CountReachedText(int64_t count, const CountPlaces& places);

// What becomes of a chip's serial number when its outcome is recorded.
enum class NumberFate {
    Used,         // the chip passed
    Released,     // given to the next chip that takes one
    Discarded,    // never given again: the chip failed
    Interrupted,  // never given again: the chip was stopped
};

// The one rule by which no number goes into two chips: a failed chip's
// number is released only under Reuse and only when the chip cannot hold
// it; once it may be in the chip it stays out, whatever ended the chip.
NumberFate FateOfNumber(const ChipEnd& end);
// "used", "released", "discarded", "interrupted": the record's word.
const char* NumberFateWord(NumberFate fate);

class ProductionRecord {
public:
    // Opens the record at `url` (database.h) and brings its schema to
    // kRecordSchemaVersion. Null with the reason when it cannot be reached,
    // read or upgraded. MakeWhenMissing (a run) makes the record where
    // there is none yet; Existing (a report) only opens one that is there:
    // a missing SQLite file, or a database without the record's tables, is
    // refused with "no record at WHERE" and *missing set, nothing made.
    static std::unique_ptr<ProductionRecord> Open(const std::string& url, std::string* error,
                                                  DatabaseAccess access = DatabaseAccess::MakeWhenMissing,
                                                  bool* missing = nullptr);

    // Who hears what the record has to say beside its results (none set:
    // nobody). The teller gets each step of opening a lost connection again,
    // as a sentence; the notices the server's own lines (database.h).
    void TellTo(std::function<void(const std::string&)> teller) { teller_ = std::move(teller); }
    void NoticesTo(std::function<void(const std::string&)> notices) { db_->NoticesTo(std::move(notices)); }
    // Who hears that the record waits for a lock another station holds
    // (database.h).
    void LockWaitsTo(std::function<void(const std::string&)> teller) { db_->LockWaitsTo(std::move(teller)); }

    enum class Reservation { Reserved, CountReached, Exhausted, Failed };
    // Reserves the chip's row (and number). Reserved: *row and, when the
    // chip takes one, *serial are set. CountReached: the job's chips passed
    // and at work make its count (start.Count); *error is then what
    // CountReachedText says, or empty. Exhausted: the next number would not
    // fit. Failed: the record could not be written (*error).
    Reservation Reserve(const ChipStart& start, int64_t* row, std::optional<uint64_t>* serial, std::string* error);
    // The chip's outcome; false with *error when it could not be written.
    bool Finish(int64_t row, const std::string& job, std::optional<uint64_t> serial, const ChipEnd& end,
                std::string* error);
    // Chips of the job that passed, over every station.
    bool Passed(const std::string& job, int64_t* passed, std::string* error);
    // The job's chips passed and at work, over every station.
    bool Places(const std::string& job, CountPlaces* places, std::string* error);
    // The rows, oldest first: of one job when `job` is given, started at or
    // after `sinceMs` when given.
    bool Rows(const std::optional<std::string>& job, std::optional<int64_t> sinceMs, std::vector<ChipRecord>* rows,
              std::string* error);

    int SchemaVersion() const { return version_; }
    std::string Where() const { return db_->Where(); }
    // The record's connection, for what reads it in queries of its own (the
    // report's grouped figures and its rows one at a time).
    Database& Connection() { return *db_; }

private:
    explicit ProductionRecord(std::unique_ptr<Database> db) : db_(std::move(db)) {}
    // False when, under Existing, the record's tables are not there.
    bool BringSchemaUp(DatabaseAccess access);
    // After a statement failed with `error`: when the connection is lost,
    // opened again (three attempts over about five seconds); true when it is
    // open again, else false with *error saying why.
    bool ReopenLost(std::string* error);
    Reservation ReserveOnce(const ChipStart& start, int64_t* row, std::optional<uint64_t>* serial, std::string* error);
    bool PassedOnce(const std::string& job, int64_t* passed, std::string* error);
    // Throws DatabaseError.
    CountPlaces PlacesOf(const std::string& job);

    std::unique_ptr<Database> db_;
    int version_ = 0;
    std::function<void(const std::string&)> teller_;
};

// The statements that make schema `version` from the one before it, for
// `postgres` or SQLite; exposed so that a test can make an older record.
std::vector<std::string> RecordSchemaStep(int version, bool postgres);
