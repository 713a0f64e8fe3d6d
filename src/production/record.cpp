// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include "core/stop_signal.h"

namespace {

// Serial numbers are kept in signed 64-bit columns.
constexpr uint64_t kLargestKept = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// A lost connection is opened again at once, and twice more after a wait:
// about five seconds in all, long enough for a server's restart, short
// enough for an operator at the station.
constexpr int kReopenAttempts = 3;
constexpr std::chrono::milliseconds kReopenWait{2500};

// The first line of a message (libpq's go on with hints).
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Waits `span` unless a stop signal comes first; false when one came.
bool WaitUnlessStopped(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (!StopSignalRecorded()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
    return false;
}

}  // namespace

NumberFate FateOfNumber(const ChipEnd& end) {
    if (end.Passed) return NumberFate::Used;
    if (end.Reuse && !end.MayHoldNumber) return NumberFate::Released;
    return end.Interrupted ? NumberFate::Interrupted : NumberFate::Discarded;
}

const char* NumberFateWord(NumberFate fate) {
    switch (fate) {
    case NumberFate::Used: return "used";
    case NumberFate::Released: return "released";
    case NumberFate::Discarded: return "discarded";
    case NumberFate::Interrupted: return "interrupted";
    }
    return "discarded";
}

// Gives only the statements; BringSchemaUp runs them and keeps the version number. A database that
// has reached a version does not run that version's step again, so a change to the tables needs a
// new case and a higher kRecordSchemaVersion, not an edit of an old case. A version without a case
// gives an empty list.
std::vector<std::string> RecordSchemaStep(int version, bool postgres) {
    // Either spelling lets the database number the rows itself, which Reserve relies on: its
    // INSERT leaves id out and reads it back through RETURNING.
    const std::string id = postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
    switch (version) {
    case 1:
        return {
            "CREATE TABLE chips ("
            " id " +
                id +
                ","
                " job TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL,"
                " serial BIGINT, serial_state TEXT NOT NULL DEFAULT '',"
                " chip_index INTEGER NOT NULL, started_ms BIGINT NOT NULL, ended_ms BIGINT,"
                " result TEXT, status INTEGER, bytes BIGINT, chip_sum INTEGER, crc32 TEXT, sha256 TEXT,"
                " user_name TEXT NOT NULL DEFAULT '', version TEXT NOT NULL DEFAULT '',"
                " message TEXT NOT NULL DEFAULT '')",
            "CREATE TABLE serials (job TEXT PRIMARY KEY, next_value BIGINT NOT NULL)"};
    case 2:
        // The numbers failed chips give back under "reuse", and the index
        // reports and counts read by.
        return {"CREATE TABLE free_serials (job TEXT NOT NULL, serial BIGINT NOT NULL, PRIMARY KEY (job, serial))",
                "CREATE INDEX chips_by_job ON chips (job, started_ms)",
                "CREATE INDEX chips_by_result ON chips (job, result)"};
    default: return {};
    }
}

std::unique_ptr<ProductionRecord> ProductionRecord::Open(const std::string& url, std::string* error,
                                                         DatabaseAccess access, bool* missing) {
    if (missing) *missing = false;
    std::unique_ptr<Database> db = OpenDatabase(url, error, access, missing);
    if (!db) return nullptr;
    std::unique_ptr<ProductionRecord> record(new ProductionRecord(std::move(db)));
    try {
        if (!record->BringSchemaUp(access)) {
            *error = "no record at " + record->db_->Place();
            if (missing) *missing = true;
            return nullptr;
        }
    } catch (const DatabaseError& e) {
        *error = e.what();
        return nullptr;
    }
    return record;
}

bool ProductionRecord::BringSchemaUp(DatabaseAccess access) {
    Database& db = *db_;
    // Under the write lock, so that stations starting at once do not make
    // the tables twice.
    Transaction transaction(db);
    if (access == DatabaseAccess::Existing &&
        db.Run(db.IsPostgres() ? "SELECT 1 WHERE to_regclass('vertan_schema') IS NOT NULL"
                               : "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vertan_schema'")
            .empty())
        return false;
    db.Run("CREATE TABLE IF NOT EXISTS vertan_schema (version INTEGER NOT NULL)");
    const std::vector<SqlRow> rows = db.Run("SELECT version FROM vertan_schema");
    const int found = rows.empty() ? 0 : static_cast<int>(IntegerColumn(rows.front()[0]));
    if (found > kRecordSchemaVersion)
        throw DatabaseError(db.Where() + ": the record has schema version " + std::to_string(found) +
                            ", newer than this vertan knows (" + std::to_string(kRecordSchemaVersion) + ")");
    for (int v = found + 1; v <= kRecordSchemaVersion; ++v)
        for (const std::string& sql : RecordSchemaStep(v, db.IsPostgres())) db.Run(sql);
    if (rows.empty())
        db.Run("INSERT INTO vertan_schema (version) VALUES ($1)", {int64_t{kRecordSchemaVersion}});
    else if (found != kRecordSchemaVersion)
        db.Run("UPDATE vertan_schema SET version = $1", {int64_t{kRecordSchemaVersion}});
    transaction.Commit();
    version_ = kRecordSchemaVersion;
    return true;
}

bool ProductionRecord::ReopenLost(std::string* error) {
    if (!db_->Lost()) return false;
    auto tell = [&](const std::string& text) {
        if (teller_) teller_(text);
    };
    const std::string of = " of " + std::to_string(kReopenAttempts);
    tell("lost the connection to the record (" + FirstLine(*error) + "); opening it again, at most " +
         std::to_string(kReopenAttempts) + " attempts");
    std::string reason;
    for (int attempt = 1; attempt <= kReopenAttempts; ++attempt) {
        if (attempt > 1 && !WaitUnlessStopped(kReopenWait)) {
            *error = Where() + ": not opened again: stopped";
            return false;
        }
        if (db_->Reopen(&reason)) {
            tell("the record " + Where() + " is open again (attempt " + std::to_string(attempt) + of + ")");
            return true;
        }
        tell("attempt " + std::to_string(attempt) + of + " failed: " + FirstLine(reason));
    }
    *error = "the record " + Where() + " cannot be reached again after " + std::to_string(kReopenAttempts) +
             " attempts: " + FirstLine(reason);
    return false;
}

ProductionRecord::Reservation ProductionRecord::Reserve(const ChipStart& start, int64_t* row,
                                                        std::optional<uint64_t>* serial, std::string* error) {
    Reservation made = ReserveOnce(start, row, serial, error);
    if (made == Reservation::Failed && ReopenLost(error)) made = ReserveOnce(start, row, serial, error);
    return made;
}

ProductionRecord::Reservation ProductionRecord::ReserveOnce(const ChipStart& start, int64_t* row,
                                                            std::optional<uint64_t>* serial, std::string* error) {
    Database& db = *db_;
    const uint64_t first = std::min(start.SerialStart, kLargestKept);
    try {
        // Under the write lock: every reservation goes one after the other,
        // so the count read and the number taken are the record's last.
        Transaction transaction(db);
        db.Run("INSERT INTO serials (job, next_value) VALUES ($1, $2) ON CONFLICT (job) DO NOTHING",
               {start.Job, static_cast<int64_t>(first)});
        // On PostgreSQL the job's counter row is locked as well, as vertans
        // before the write lock did: a station not yet upgraded on the same
        // line still waits for this reservation, and no number goes twice.
        const std::vector<SqlRow> counter =
            db.Run(db.IsPostgres() ? "SELECT next_value FROM serials WHERE job = $1 FOR UPDATE"
                                   : "SELECT next_value FROM serials WHERE job = $1",
                   {start.Job});
        if (start.Count) {
            const CountPlaces places = PlacesOf(start.Job);
            if (places.Passed + places.AtWork >= *start.Count) {
                *error = CountReachedText(*start.Count, places);
                return Reservation::CountReached;
            }
        }
        std::optional<uint64_t> number;
        if (start.TakesSerial) {
            const auto pooled =
                db.Run("SELECT serial FROM free_serials WHERE job = $1 ORDER BY serial LIMIT 1", {start.Job});
            if (!pooled.empty()) {
                number = static_cast<uint64_t>(IntegerColumn(pooled.front()[0]));
                db.Run("DELETE FROM free_serials WHERE job = $1 AND serial = $2",
                       {start.Job, static_cast<int64_t>(*number)});
            } else {
                const uint64_t next = std::max(static_cast<uint64_t>(IntegerColumn(counter.front()[0])), first);
                if (next > std::min(start.SerialMax, kLargestKept - 1))  // kLargestKept: the counter ran out
                    return Reservation::Exhausted;
                number = next;
                const uint64_t after = kLargestKept - next < start.SerialStep ? kLargestKept : next + start.SerialStep;
                db.Run("UPDATE serials SET next_value = $2 WHERE job = $1", {start.Job, static_cast<int64_t>(after)});
            }
        }
        const auto inserted = db.Run(
            "INSERT INTO chips (job, station, port, serial, serial_state, chip_index, started_ms, user_name, version)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
            {start.Job, start.Station, start.Port, number ? SqlValue(static_cast<int64_t>(*number)) : SqlValue(),
             std::string(number ? "reserved" : ""), int64_t{start.Index}, start.StartedMs, start.User, start.Version});
        const int64_t id = IntegerColumn(inserted.front()[0]);
        transaction.Commit();
        *row = id;
        *serial = number;
        return Reservation::Reserved;
    } catch (const DatabaseError& e) {
        *error = e.what();
        return Reservation::Failed;
    }
}

bool ProductionRecord::Finish(int64_t row, const std::string& job, std::optional<uint64_t> serial, const ChipEnd& end,
                              std::string* error) {
    Database& db = *db_;
    const NumberFate fate = FateOfNumber(end);
    const char* state = serial ? NumberFateWord(fate) : "";
    try {
        Transaction transaction(db);
        db.Run(
            "UPDATE chips SET ended_ms = $2, result = $3, status = $4, bytes = $5, chip_sum = $6, crc32 = $7,"
            " sha256 = $8, message = $9, serial_state = $10 WHERE id = $1",
            {row, end.EndedMs, end.Result, int64_t{end.Status}, static_cast<int64_t>(end.Bytes), int64_t{end.Sum},
             end.Crc32, end.Sha256, end.Message, std::string(state)});
        if (serial && fate == NumberFate::Released)
            db.Run("INSERT INTO free_serials (job, serial) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                   {job, static_cast<int64_t>(*serial)});
        transaction.Commit();
        return true;
    } catch (const DatabaseError& e) {
        *error = e.what();
        return false;
    }
}

std::string CountReachedText(int64_t count, const CountPlaces& places) {
    if (places.AtWork <= 0) return "";
    return "the count of " + std::to_string(count) + " is taken: " + std::to_string(places.Passed) + " passed, " +
           std::to_string(places.AtWork) + " at work (a chip whose station stopped before its outcome was written" +
           " stays at work, and keeps its place, for good)";
}

CountPlaces ProductionRecord::PlacesOf(const std::string& job) {
    // A row without a result is a chip at work (or one whose outcome never
    // came back); both counts read the index by job and result.
    const auto counted = db_->Run(
        "SELECT (SELECT COUNT(*) FROM chips WHERE job = $1 AND result = 'ok'),"
        " (SELECT COUNT(*) FROM chips WHERE job = $1 AND result IS NULL)",
        {job});
    return CountPlaces{IntegerColumn(counted.front()[0]), IntegerColumn(counted.front()[1])};
}

bool ProductionRecord::Places(const std::string& job, CountPlaces* places, std::string* error) {
    auto once = [&] {
        try {
            *places = PlacesOf(job);
            return true;
        } catch (const DatabaseError& e) {
            *error = e.what();
            return false;
        }
    };
    return once() || (ReopenLost(error) && once());
}

bool ProductionRecord::Passed(const std::string& job, int64_t* passed, std::string* error) {
    return PassedOnce(job, passed, error) || (ReopenLost(error) && PassedOnce(job, passed, error));
}

bool ProductionRecord::PassedOnce(const std::string& job, int64_t* passed, std::string* error) {
    try {
        *passed =
            IntegerColumn(db_->Run("SELECT COUNT(*) FROM chips WHERE job = $1 AND result = 'ok'", {job}).front()[0]);
        return true;
    } catch (const DatabaseError& e) {
        *error = e.what();
        return false;
    }
}

bool ProductionRecord::Rows(const std::optional<std::string>& job, std::optional<int64_t> sinceMs,
                            std::vector<ChipRecord>* rows, std::string* error) {
    std::string sql =
        "SELECT job, station, port, serial, serial_state, chip_index, started_ms, ended_ms, result, status, bytes,"
        " chip_sum, crc32, sha256, user_name, version, message FROM chips";
    std::vector<SqlValue> params;
    std::vector<std::string> where;
    if (job) {
        params.emplace_back(*job);
        where.push_back("job = $" + std::to_string(params.size()));
    }
    if (sinceMs) {
        params.emplace_back(*sinceMs);
        where.push_back("started_ms >= $" + std::to_string(params.size()));
    }
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
    sql += " ORDER BY started_ms, id";
    try {
        rows->clear();
        for (const SqlRow& r : db_->Run(sql, params)) {
            ChipRecord c;
            c.Job = r[0].value_or("");
            c.Station = r[1].value_or("");
            c.Port = r[2].value_or("");
            if (r[3]) c.Serial = static_cast<uint64_t>(IntegerColumn(r[3]));
            c.SerialState = r[4].value_or("");
            c.Index = static_cast<int>(IntegerColumn(r[5]));
            c.StartedMs = IntegerColumn(r[6]);
            if (r[7]) {
                c.EndedMs = IntegerColumn(r[7]);
                c.Result = r[8].value_or("");
                c.Status = static_cast<int>(IntegerColumn(r[9]));
            } else {
                // No outcome ever came back for it.
                c.Result = "interrupted";
                if (c.Serial) c.SerialState = "interrupted";
            }
            c.Bytes = static_cast<uint64_t>(IntegerColumn(r[10]));
            c.Sum = static_cast<uint16_t>(IntegerColumn(r[11]));
            c.Crc32 = r[12].value_or("");
            c.Sha256 = r[13].value_or("");
            c.User = r[14].value_or("");
            c.Version = r[15].value_or("");
            c.Message = r[16].value_or("");
            rows->push_back(std::move(c));
        }
        return true;
    } catch (const DatabaseError& e) {
        *error = e.what();
        return false;
    }
}
