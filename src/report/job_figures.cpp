// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/job_figures.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <tuple>
#include <utility>

namespace {

// Turns the rows of the chips table into one JobFigures per job. SQL fragments sort a row into
// passed, failed, refused or interrupted, and grouped queries built from them fill in the job
// totals, then units and stations, result words and hours. Two further queries per job then give
// the 95th percentile and the serial numbers, the latter shortened to text by SerialRunWriter as
// they are read. The totals must come first: later queries find their job by binary search in the
// sorted list that the first one made. Rows held in memory are put into an in-memory record and
// take the same path, so both entry points count alike.
constexpr std::int64_t kHourMs = 3600 * 1000;

// The row's words as the report reads them: a row without an end is
// interrupted, and so is its number.
// A chip refused for its identity is neither finished nor interrupted.
const char kFinished[] = "(ended_ms IS NOT NULL AND COALESCE(result, '') NOT IN ('interrupted', 'wrong-id'))";
// A null result makes this condition unknown, which counts as not passed; the neighbours use
// COALESCE because NOT IN on a null would drop the row. An ended row without a result therefore
// counts as failed.
const char kPassed[] = "(ended_ms IS NOT NULL AND result = 'ok')";
const char kFailedRow[] = "(ended_ms IS NOT NULL AND COALESCE(result, '') NOT IN ('ok', 'interrupted', 'wrong-id'))";
const char kRefused[] = "(ended_ms IS NOT NULL AND result IN ('wrong-id'))";
// Must name the same words as the three SQL conditions above. The queries tally by those, while
// ComputeJobFigures files the result words by this list, so a word missing from either side would
// make the totals and the words disagree.
const char* const kRefusedWords[] = {"wrong-id"};
// Holds milliseconds; the callers divide by 1000. A row that ends at or before its start, or has
// no end, gives 0 and never a negative duration.
const char kSeconds[] = "(CASE WHEN ended_ms > started_ms THEN ended_ms - started_ms ELSE 0 END)";
// SQL's remainder takes the sign of ended_ms, hence the second addition and remainder. For -1: the
// remainder is -1, plus 3600000 gives 3599999, and the hour starts at -3600000, the same as HourOf
// gives.
const char kHour[] = "(ended_ms - ((ended_ms % 3600000) + 3600000) % 3600000)";

std::string Sum(const char* condition) { return std::string("SUM(CASE WHEN ") + condition + " THEN 1 ELSE 0 END)"; }

// "chips, passed, failed, refused, interrupted" of a group.
std::string Tallies() {
    // The order of these five columns is a contract with Tally and with the first query of
    // ComputeJobFigures, which read them by position. Interrupted is what remains of the group, so
    // the four outcomes add up to the row count.
    return "COUNT(*), " + Sum(kPassed) + ", " + Sum(kFailedRow) + ", " + Sum(kRefused) + ", COUNT(*) - " +
           Sum(kFinished) + " - " + Sum(kRefused);
}

int Count(const std::optional<std::string>& v) { return static_cast<int>(IntegerColumn(v)); }

// The WHERE of the filter, its values appended to `params` from $1 on.
std::string Where(const ReportFilter& filter, std::vector<SqlValue>& params, const std::string& more = "") {
    std::vector<std::string> where;
    if (filter.job) {
        // The value goes in before its placeholder is written, so the size of `params` is already
        // its number. With both filters and a condition the text is " WHERE job = $1 AND
        // started_ms >= $2 AND (...)".
        params.emplace_back(*filter.job);
        where.push_back("job = $" + std::to_string(params.size()));
    }
    if (filter.since_ms) {
        params.emplace_back(*filter.since_ms);
        where.push_back("started_ms >= $" + std::to_string(params.size()));
    }
    // Goes into the SQL as it stands, not as a parameter, so it must be fixed text. A condition
    // with OR needs its own parentheses, or the ANDs would bind tighter.
    if (!more.empty()) where.push_back(more);
    std::string sql;
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
    return sql;
}

// The filter narrowed to one job.
ReportFilter OfJob(const ReportFilter& filter, const std::string& job) {
    // The copy keeps since_ms, so the queries for one job cover the same rows as the grouped ones.
    ReportFilter f = filter;
    f.job = job;
    return f;
}

// `at` is the column of COUNT(*), the first that Tallies writes.
void Tally(GroupFigures& g, const SqlRow& r, std::size_t at) {
    g.chips += Count(r[at]);
    g.passed += Count(r[at + 1]);
    g.failed += Count(r[at + 2]);
    g.refused += Count(r[at + 3]);
    g.interrupted += Count(r[at + 4]);
}

// The value at nearest rank 95 % of the job's finished durations, read
// from their counts by duration in ascending order.
std::optional<double> P95Seconds(Database& db, const ReportFilter& filter, int timed) {
    // `timed` must be the number of rows that the query below covers, since the rank is taken from
    // it.
    if (timed == 0) return std::nullopt;
    std::vector<SqlValue> params;
    const std::string sql = std::string("SELECT ") + kSeconds + ", COUNT(*) FROM chips" +
                            Where(filter, params, kFinished) + " GROUP BY 1 ORDER BY 1";
    // Rounded up in integers: 20 rows give (1900 + 99) / 100 = rank 19, and one row gives rank 1.
    const std::int64_t rank = (95 * static_cast<std::int64_t>(timed) + 99) / 100;
    std::int64_t below = 0;
    std::optional<std::int64_t> value;
    db.Each(sql, params, [&](const SqlRow& r) {
        if (value) return;
        // Adds up the counts until they reach the rank. With rank 19 and durations of 1000 ms ×
        // 18, 5000 ms × 1 and 9000 ms × 1, the sum goes 18, 19 and the answer is 5.0 seconds.
        // Later rows are still delivered but ignored.
        below += IntegerColumn(r[1]);
        if (below >= rank) value = IntegerColumn(r[0]);
    });
    return value ? std::optional<double>(static_cast<double>(*value) / 1000.0) : std::nullopt;
}

// The serial numbers of the job, in one pass in order of number: the runs
// of each state, and the released numbers that a chip started later took.
void Serials(Database& db, const ReportFilter& filter, JobFigures& f) {
    std::vector<SqlValue> params;
    const std::string sql =
        "SELECT serial, CASE WHEN ended_ms IS NULL THEN 'interrupted' ELSE serial_state END, started_ms FROM chips" +
        Where(filter, params, "serial IS NOT NULL") + " ORDER BY serial, started_ms";
    // One writer per state, fed from the same scan. The query's order by serial is what gives each
    // writer its numbers in ascending order.
    struct State {
        const char* word;
        SerialList* list;
        SerialRunWriter runs{kShownRuns};
    } states[] = {{"used", &f.serials_used, SerialRunWriter(kShownRuns)},
                  {"discarded", &f.serials_discarded, SerialRunWriter(kShownRuns)},
                  {"released", &f.serials_released, SerialRunWriter(kShownRuns)},
                  {"interrupted", &f.serials_interrupted, SerialRunWriter(kShownRuns)}};
    // Within one number's rows (by start): released rows not yet followed
    // by a row that started later.
    bool any = false;
    std::uint64_t number = 0;
    std::int64_t start = 0;
    int waiting = 0, waitingHere = 0;
    db.Each(sql, params, [&](const SqlRow& r) {
        const auto n = static_cast<std::uint64_t>(IntegerColumn(r[0]));
        const std::string& state = r[1].value_or("");
        const std::int64_t s = IntegerColumn(r[2]);
        // Another number starts afresh: a released row counts as given again only through a later
        // row of the same number.
        if (!any || n != number) {
            waiting = waitingHere = 0;
        } else if (s > start) {
            // Rows with an equal start do not count as later. Number 7 released at 100, released
            // at 200 and used at 300 adds one at 200 and one at 300.
            f.released_given_again += waiting + waitingHere;
            waiting = waitingHere = 0;
        }
        any = true;
        number = n;
        start = s;
        // A state that matches none of the four words enters no list, though its number still
        // counts towards serial_digits.
        for (State& st : states)
            if (state == st.word) {
                ++st.list->count;
                st.runs.Add(n);
            }
        if (state == "released") ++waitingHere;
    });
    for (State& st : states) st.list->runs = st.runs.Finish();
    // The rows come in order of serial, so the last number seen is the largest.
    if (any) f.serial_digits = std::to_string(number).size();
}

}  // namespace

// Agrees with the SQL tally, where a row without an end is interrupted whatever its result says.
bool IsInterrupted(const ChipRecord& row) { return row.Result == "interrupted" || !row.EndedMs.has_value(); }

bool IsRefusedWord(const std::string& result) {
    return std::find(std::begin(kRefusedWords), std::end(kRefusedWords), result) != std::end(kRefusedWords);
}

std::int64_t HourOf(std::int64_t ms) {
    // Rounded down, also before 1970.
    std::int64_t q = ms / kHourMs;
    // Division rounds towards zero, which is up for negative times: -1 gives 0 and must become
    // hour -1.
    if (ms % kHourMs < 0) --q;
    return q * kHourMs;
}

// Takes a copy because nth_element reorders it. The clamp keeps the rank within 1..n, so the index
// below stays in range.
std::optional<std::int64_t> NearestRankPercentile(std::vector<std::int64_t> values, int percent) {
    if (values.empty()) return std::nullopt;
    percent = std::clamp(percent, 1, 100);
    const std::size_t n = values.size();
    // ceil(percent × n / 100) in integers, so that no rounding of a double
    // moves a rank that falls exactly on a whole number.
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100;
    std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
    return values[rank - 1];
}

// Files a finished piece: the first `shown_` stay in head_, the next fill tail_, and from then on
// tail_ is a ring that overwrites its oldest. With 5 shown and 12 pieces, 11 and 12 replace 6 and
// 7, which survive only as "2 runs" in the counters.
void SerialRunWriter::Piece(std::string piece, std::uint64_t numbers) {
    ++pieces_;
    if (head_.size() < shown_) {
        head_.push_back(std::move(piece));
        return;
    }
    if (tail_.size() < shown_) {
        tail_.push_back(std::move(piece));
        tailNumbers_.push_back(numbers);
        return;
    }
    // The oldest of the last pieces goes into the middle.
    ++leftOutPieces_;
    leftOutNumbers_ += tailNumbers_[tailAt_];
    tail_[tailAt_] = std::move(piece);
    tailNumbers_[tailAt_] = numbers;
    tailAt_ = (tailAt_ + 1) % shown_;
}

// Either a run is open or up to two numbers are pending, never both, so pieces leave in the order
// the numbers came. The numbers 1, 2, 4, 6, 8 give "1, 2-8 step 2 (4)".
void SerialRunWriter::Add(std::uint64_t n) {
    if (inRun_) {
        // The comparison comes first because the subtraction is unsigned. A repeated number fails
        // it and ends the run.
        if (n > runEnd_ && n - runEnd_ == step_) {
            runEnd_ = n;
            ++runLength_;
            return;
        }
        std::string piece = std::to_string(runStart_) + "-" + std::to_string(runEnd_);
        // With a step the count is no longer plain from the ends: it is told.
        if (step_ != 1) piece += " step " + std::to_string(step_) + " (" + std::to_string(runLength_) + ")";
        Piece(std::move(piece), runLength_);
        // `n` did not fit the run and goes on below as the first pending number; runs share no
        // ends.
        inRun_ = false;
    }
    if (pendings_ < 2) {
        pending_[pendings_++] = n;
        return;
    }
    // Three numbers at hand: a run when they are one step apart.
    const std::uint64_t a = pending_[0], b = pending_[1];
    if (b > a && n > b && n - b == b - a) {
        inRun_ = true;
        runStart_ = a;
        runEnd_ = n;
        step_ = b - a;
        runLength_ = 3;
        pendings_ = 0;
        return;
    }
    // Only the oldest number is settled as single; the other two may still begin a run with the
    // next.
    Piece(std::to_string(a), 1);
    pending_[0] = b;
    pending_[1] = n;
}

// Settles the open run or the pending numbers, then joins head, middle note and tail. head_ and
// tail_ are not cleared, so a writer serves one list.
std::string SerialRunWriter::Finish() {
    if (inRun_) {
        std::string piece = std::to_string(runStart_) + "-" + std::to_string(runEnd_);
        // With a step the count is no longer plain from the ends: it is told.
        if (step_ != 1) piece += " step " + std::to_string(step_) + " (" + std::to_string(runLength_) + ")";
        Piece(std::move(piece), runLength_);
        inRun_ = false;
    }
    for (std::size_t i = 0; i < pendings_; ++i) Piece(std::to_string(pending_[i]), 1);
    pendings_ = 0;
    std::string out;
    auto add = [&out](const std::string& piece) {
        if (!out.empty()) out += ", ";
        out += piece;
    };
    for (const std::string& p : head_) add(p);
    if (leftOutPieces_ > 0)
        add("... " + std::to_string(leftOutPieces_) + (leftOutPieces_ == 1 ? " run" : " runs") + " of " +
            std::to_string(leftOutNumbers_) + (leftOutNumbers_ == 1 ? " number" : " numbers") + " ...");
    // tailAt_ is the oldest piece once the ring has wrapped, and 0 before that, so this reads
    // oldest to newest.
    for (std::size_t i = 0; i < tail_.size(); ++i) add(tail_[(tailAt_ + i) % tail_.size()]);
    return out;
}

std::string SerialRuns(const std::vector<std::uint64_t>& sorted) {
    // The default limit is so large that no run is left out here.
    SerialRunWriter writer;
    for (std::uint64_t n : sorted) writer.Add(n);
    return writer.Finish();
}

// Runs its queries one after another and opens no transaction around them itself; a later query
// that meets a job or unit unknown to the earlier ones throws.
std::vector<JobFigures> ComputeJobFigures(Database& db, const ReportFilter& filter) {
    std::vector<JobFigures> jobs;
    {
        std::vector<SqlValue> params;
        const std::string sql = "SELECT job, " + Tallies() + ", MIN(started_ms), MAX(CASE WHEN " + kFinished +
                                " THEN ended_ms END), MIN(CASE WHEN " + kFinished +
                                " THEN started_ms END), SUM(CASE WHEN " + kFinished + " THEN " + kSeconds +
                                " END) FROM chips" + Where(filter, params) + " GROUP BY job";
        db.Each(sql, params, [&](const SqlRow& r) {
            JobFigures f;
            f.job = r[0].value_or("");
            f.chips = Count(r[1]);
            f.passed = Count(r[2]);
            f.failed = Count(r[3]);
            f.refused = Count(r[4]);
            f.interrupted = Count(r[5]);
            f.first_start_ms = IntegerColumn(r[6]);
            // Equals the rows that kFinished selects. At zero the end, yield, rate and mean stay
            // unset, and their columns, null in that case, are not read.
            const int finished = f.passed + f.failed;
            if (finished > 0) {
                f.last_end_ms = IntegerColumn(r[7]);
                f.yield_percent = 100.0 * f.passed / finished;
                f.timed = finished;
                // The sum as the engine gives it (PostgreSQL: a numeric of any
                // size), read as long double: exact for any real record.
                const long double sum = std::strtold(r[9].value_or("0").c_str(), nullptr);
                f.mean_seconds = static_cast<double>(sum / finished / 1000.0L);
                const std::int64_t span = *f.last_end_ms - IntegerColumn(r[8]);
                // 30 finished chips over 1800000 ms are half an hour, hence 60 per hour. Without a
                // positive span there is no rate.
                if (span > 0) f.chips_per_hour = finished / (static_cast<double>(span) / kHourMs);
            }
            jobs.push_back(std::move(f));
        });
    }
    // The query states no order, and jobOf needs this one, by bytes, for its binary search.
    std::sort(jobs.begin(), jobs.end(), [](const JobFigures& a, const JobFigures& b) { return a.job < b.job; });
    auto jobOf = [&](const std::optional<std::string>& name) -> JobFigures& {
        const std::string n = name.value_or("");
        auto at = std::lower_bound(jobs.begin(), jobs.end(), n,
                                   [](const JobFigures& j, const std::string& key) { return j.job < key; });
        if (at == jobs.end() || at->job != n) throw DatabaseError("the record changed while the report read it");
        return *at;
    };
    {
        std::vector<SqlValue> params;
        db.Each("SELECT job, station, port, " + Tallies() + " FROM chips" + Where(filter, params) +
                    " GROUP BY job, station, port",
                params, [&](const SqlRow& r) {
                    GroupFigures g;
                    g.station = r[1].value_or("");
                    g.port = r[2].value_or("");
                    Tally(g, r, 3);
                    jobOf(r[0]).ports.push_back(std::move(g));
                });
        for (JobFigures& f : jobs) {
            // Sorting by station first puts a station's units side by side, so the loop below need
            // only compare with the last station made.
            std::sort(f.ports.begin(), f.ports.end(), [](const GroupFigures& a, const GroupFigures& b) {
                return std::tie(a.station, a.port) < std::tie(b.station, b.port);
            });
            for (const GroupFigures& p : f.ports) {
                if (f.stations.empty() || f.stations.back().station != p.station) {
                    f.stations.emplace_back();
                    f.stations.back().station = p.station;
                }
                GroupFigures& s = f.stations.back();
                s.chips += p.chips;
                s.passed += p.passed;
                s.failed += p.failed;
                s.refused += p.refused;
                s.interrupted += p.interrupted;
            }
        }
    }
    {
        // The result words of the failed and refused chips, per unit.
        std::vector<SqlValue> params;
        db.Each("SELECT job, station, port, COALESCE(result, ''), COUNT(*) FROM chips" +
                    Where(filter, params, std::string("(") + kFailedRow + " OR " + kRefused + ")") +
                    " GROUP BY job, station, port, COALESCE(result, '')",
                params, [&](const SqlRow& r) {
                    JobFigures& f = jobOf(r[0]);
                    const std::string word = r[3].value_or("");
                    const int n = Count(r[4]);
                    // Refused words are kept for the job alone; failed ones also go to the unit
                    // that the chip ran on.
                    if (IsRefusedWord(word)) {
                        f.refused_by_result[word] += n;
                        return;
                    }
                    f.failed_by_result[word] += n;
                    const std::pair<std::string, std::string> unit{r[1].value_or(""), r[2].value_or("")};
                    auto at = std::lower_bound(f.ports.begin(), f.ports.end(), unit,
                                               [](const GroupFigures& g, const auto& key) {
                                                   return std::tie(g.station, g.port) < std::tie(key.first, key.second);
                                               });
                    if (at == f.ports.end() || at->station != unit.first || at->port != unit.second)
                        throw DatabaseError("the record changed while the report read it");
                    at->failed_by_result[word] += n;
                });
    }
    {
        std::vector<SqlValue> params;
        db.Each(std::string("SELECT job, ") + kHour + ", COUNT(*), " + Sum(kPassed) + " FROM chips" +
                    Where(filter, params, kFinished) + " GROUP BY job, 2",
                params, [&](const SqlRow& r) {
                    HourFigures h;
                    h.start_ms = IntegerColumn(r[1]);
                    h.chips = Count(r[2]);
                    h.passed = Count(r[3]);
                    // The WHERE has already left out refused and interrupted rows, so whatever did
                    // not pass has failed. An hour appears only with at least one chip, which the
                    // JSON writer relies on when it divides by `chips`.
                    h.failed = h.chips - h.passed;
                    jobOf(r[0]).hours.push_back(h);
                });
        for (JobFigures& f : jobs)
            std::sort(f.hours.begin(), f.hours.end(),
                      [](const HourFigures& a, const HourFigures& b) { return a.start_ms < b.start_ms; });
    }
    for (JobFigures& f : jobs) {
        const ReportFilter one = OfJob(filter, f.job);
        f.p95_seconds = P95Seconds(db, one, f.timed);
        Serials(db, one, f);
    }
    return jobs;
}

std::unique_ptr<ProductionRecord> RecordOfRows(const std::vector<ChipRecord>& rows) {
    std::string error;
    std::unique_ptr<ProductionRecord> record = ProductionRecord::Open(":memory:", &error);
    if (!record) throw DatabaseError(error);
    // The connection belongs to the record, so callers must keep the record for as long as they
    // use it.
    AddRows(record->Connection(), rows);
    return record;
}

void AddRows(Database& db, const std::vector<ChipRecord>& rows) {
    Transaction transaction(db);
    for (const ChipRecord& r : rows) {
        // A row whose outcome never came back has no end and no result.
        const bool ended = r.EndedMs.has_value();
        // The values must stand in the order of the column names. A row without an end is stored
        // with a null result too, whatever its Result holds, and is then tallied as interrupted.
        db.Run(
            "INSERT INTO chips (job, station, port, serial, serial_state, chip_index, started_ms, ended_ms, result,"
            " status, bytes, chip_sum, crc32, sha256, user_name, version, message)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)",
            {r.Job, r.Station, r.Port, r.Serial ? SqlValue(static_cast<int64_t>(*r.Serial)) : SqlValue(), r.SerialState,
             int64_t{r.Index}, r.StartedMs, ended ? SqlValue(*r.EndedMs) : SqlValue(),
             ended ? SqlValue(r.Result) : SqlValue(), int64_t{r.Status}, static_cast<int64_t>(r.Bytes), int64_t{r.Sum},
             r.Crc32, r.Sha256, r.User, r.Version, r.Message});
    }
    // Reached only when every row went in; an insert that throws leaves without committing.
    transaction.Commit();
}

std::vector<JobFigures> ComputeJobFigures(const std::vector<ChipRecord>& rows) {
    // Must outlive the query below, which works on its connection; the figures returned hold their
    // own values and no longer need it.
    const std::unique_ptr<ProductionRecord> record = RecordOfRows(rows);
    return ComputeJobFigures(record->Connection(), ReportFilter{});
}
