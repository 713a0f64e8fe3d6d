// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a production report, worked out once in the record's own
// database (grouped queries: what is held at once is one group's figures, not
// the rows) and then written in any of the report's formats.
//
// A row is *interrupted* when its result is "interrupted" or it has no end
// time (its outcome never came back); every other row is *finished*: it
// *passed* when its result is "ok", else it *failed*, counted by its result
// word, unless it was *refused* for its identity (a wrong chip, an empty
// socket: see IsRefusedWord), which was never programmed and is counted
// apart. The yield is the passed share of the finished chips (interrupted
// and refused chips are left out: nobody knows what became of the first,
// and the second says nothing of the line's work). Seconds per chip
// are end minus start of the finished rows; the 95th percentile is the
// nearest rank: the value at rank ceil(0.95 × n) of the n durations sorted
// from the shortest. Chips per hour are the finished chips over the hours
// from the first start of a finished chip to the last end. Hours are clock
// hours in UTC, and a chip counts in the hour its end falls in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production/chip_record.h"
#include "production/database.h"
#include "production/record.h"

// Which rows a report covers: of one job when given, started at or after
// since_ms when given.
struct ReportFilter {
    std::optional<std::string> job;
    std::optional<std::int64_t> since_ms;
};

// The tally of one group of rows: a station, or one unit (a port of a station).
struct GroupFigures {
    std::string station;
    std::string port;  // empty on a station's line
    int chips = 0;
    int passed = 0;
    int failed = 0;
    int refused = 0;
    int interrupted = 0;
    std::map<std::string, int> failed_by_result;  // of a unit only: result word -> failed chips
};

// The finished chips of one clock hour.
struct HourFigures {
    std::int64_t start_ms = 0;  // the hour's first millisecond, UTC
    int chips = 0;
    int passed = 0;
    int failed = 0;
};

// The serial numbers of one state: how many, and their runs as SerialRuns
// writes them. A list of more than kShownRuns × 2 runs shows its first and
// last kShownRuns runs and says what lies between (the whole list is in the
// devices and the CSV).
struct SerialList {
    std::int64_t count = 0;
    std::string runs;
};
inline constexpr std::size_t kShownRuns = 5;

struct JobFigures {
    std::string job;
    int chips = 0;  // every row of the job
    int passed = 0;
    int failed = 0;
    int refused = 0;  // for their identity, never programmed
    int interrupted = 0;
    std::map<std::string, int> failed_by_result;   // result word -> failed chips
    std::map<std::string, int> refused_by_result;  // result word -> refused chips
    std::optional<double> yield_percent;           // unset while no chip finished
    std::int64_t first_start_ms = 0;               // of every row
    std::optional<std::int64_t> last_end_ms;       // of the finished rows
    std::optional<double> chips_per_hour;          // unset with no finished chip or no time between
    int timed = 0;                                 // finished rows, whose seconds are counted
    std::optional<double> mean_seconds;
    std::optional<double> p95_seconds;
    // The serial numbers by what became of them; a number released under
    // reuse and given again counts once in released and again under its
    // later state.
    SerialList serials_used, serials_discarded, serials_released, serials_interrupted;
    int released_given_again = 0;        // released numbers that a later chip of the job took
    std::size_t serial_digits = 0;       // the digits of the job's largest number (0: none)
    std::vector<GroupFigures> stations;  // by station name
    std::vector<GroupFigures> ports;     // by station, then port
    std::vector<HourFigures> hours;      // the hours that hold a finished chip, in order
};

// The figures of every job among the record's rows that `filter` covers,
// sorted by the job's name (bytes). Throws DatabaseError.
std::vector<JobFigures> ComputeJobFigures(Database& db, const ReportFilter& filter);
// The same of rows held in memory (kept for the time of the call in a
// record of their own, in memory).
std::vector<JobFigures> ComputeJobFigures(const std::vector<ChipRecord>& rows);

// Whether a row's outcome never came back.
bool IsInterrupted(const ChipRecord& row);
// Whether a result word says the chip was refused for its identity before
// anything was done to it: "wrong-id" (a wrong chip, or none in the socket).
bool IsRefusedWord(const std::string& result);

// The nearest-rank percentile (1..100) of `values`: the value at rank
// ceil(percent / 100 × n) once sorted; unset for no values.
std::optional<std::int64_t> NearestRankPercentile(std::vector<std::int64_t> values, int percent);

// Sorted numbers written as runs: "5", "1000-1099", "10-50 step 10 (5)"
// (a run with a step tells how many numbers it holds), joined by ", ". A
// run is three or more numbers with one step between them; two numbers
// stand on their own.
std::string SerialRuns(const std::vector<std::uint64_t>& sorted);

// SerialRuns one number at a time (sorted), holding only the runs it shows:
// the first and last `shown` runs, and the count of the runs and numbers
// between them, told in their place.
class SerialRunWriter {
public:
    explicit SerialRunWriter(std::size_t shown = static_cast<std::size_t>(-1) / 4) : shown_(shown) {}
    void Add(std::uint64_t n);
    std::string Finish();

private:
    void Piece(std::string piece, std::uint64_t numbers);
    std::size_t shown_;
    std::uint64_t pending_[2] = {0, 0};
    std::size_t pendings_ = 0;
    bool inRun_ = false;
    std::uint64_t runStart_ = 0, runEnd_ = 0, step_ = 0, runLength_ = 0;
    std::vector<std::string> head_, tail_;  // tail_ a ring of the last pieces
    std::size_t tailAt_ = 0;
    std::uint64_t pieces_ = 0, leftOutPieces_ = 0, leftOutNumbers_ = 0;
    std::vector<std::uint64_t> tailNumbers_;
};

// The start of the clock hour (UTC) that holds `ms`.
std::int64_t HourOf(std::int64_t ms);

// A record in memory holding `rows`, for reports of rows already read.
std::unique_ptr<ProductionRecord> RecordOfRows(const std::vector<ChipRecord>& rows);
// Writes `rows` into the chips of the record on `db`, in one transaction.
void AddRows(Database& db, const std::vector<ChipRecord>& rows);
