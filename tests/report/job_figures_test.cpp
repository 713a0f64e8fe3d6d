// SPDX-License-Identifier: GPL-3.0-or-later
// The report's figures from small sets of rows: tallies, yield, times per
// chip and their percentile, chips per hour, serial numbers, groups, hours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/job_figures.h"
#include "report_rows.h"

namespace {

using namespace report_rows;

// The rank is percent times count over 100, rounded up, and the answer is the value at that rank
// in ascending order. The result is therefore one of the given values and not an interpolation:
// the median of 1, 2, 3, 4 is 2, not 2.5.
TEST(NearestRankPercentile, TheValueAtRankCeilOfPTimesN) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> values;
        int percent;
        // An empty list has no rank to look up, so the wanted answer is no value rather than 0.
        std::optional<std::int64_t> want;
    };
    // Holds the numbers 1 to n, so once sorted the value at a rank equals the rank, and the wanted
    // number in a case can be read as the rank itself.
    auto upTo = [](int n) {
        std::vector<std::int64_t> v;
        for (int i = n; i >= 1; --i) v.push_back(i);  // given from the largest, so the order is not taken for granted
        return v;
    };
    // The sizes 20 and 21, and 100 and 101, stand on both sides of a whole rank: 95 % of 20 is
    // exactly 19 and must not slip up to 20, while 95 % of 21 is 19.95 and must.
    const Case cases[] = {
        {"none", {}, 95, std::nullopt},
        {"one value", {7}, 95, 7},
        {"two values: rank 2", {3, 9}, 95, 9},
        {"20 values: rank 19 exactly", upTo(20), 95, 19},
        {"21 values: rank ceil(19.95) = 20", upTo(21), 95, 20},
        {"100 values: rank 95 exactly", upTo(100), 95, 95},
        {"101 values: rank ceil(95.95) = 96", upTo(101), 95, 96},
        {"unsorted: the largest of three", {9, 1, 5}, 95, 9},
        {"median of four: rank 2", {4, 1, 3, 2}, 50, 2},
        {"100th: the largest", {4, 8, 1}, 100, 8},
        {"1st of 100: the smallest", upTo(100), 1, 1},
        {"ties", {5, 5, 5, 1}, 95, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NearestRankPercentile(c.values, c.percent), c.want);
    }
}

// Three or more numbers at one distance make a run. At distance 1 it is written as first-last; at
// a larger distance the step and the count follow, because the two ends alone would not tell which
// numbers are meant. Two numbers stay apart, as in "1, 2".
TEST(SerialRuns, RunsOfOneStepAndLoneNumbers) {
    struct Case {
        std::vector<std::uint64_t> numbers;
        const char* want;
    };
    // Runs are taken from the left. In 1, 2, 4, 6, 8 the distance changes at 4, so 1 is written
    // alone and 2 opens the run of step 2. The last case ends at the largest 64-bit number, where
    // adding the step once more would wrap round to 0.
    const Case cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{1, 2}, "1, 2"},
        {{1, 2, 3}, "1-3"},
        {{1000, 1001, 1002, 1003, 1005}, "1000-1003, 1005"},
        {{10, 20, 30, 40}, "10-40 step 10 (4)"},
        {{1, 2, 3, 4, 10, 20, 30}, "1-4, 10-30 step 10 (3)"},
        {{1, 2, 4, 6, 8}, "1, 2-8 step 2 (4)"},
        {{2000204, 2000222, 2000240}, "2000204-2000240 step 18 (3)"},
        {{5, 5, 5}, "5, 5, 5"},  // a number given twice shows twice
        {{18446744073709551613u, 18446744073709551614u, 18446744073709551615u},
         "18446744073709551613-18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(SerialRuns(c.numbers), c.want);
    }
}

// The writer's argument is the number of runs shown at each end, so a list is shortened only when
// it has more than twice that many. A lone number counts as a run of its own.
TEST(SerialRunWriter, ALongListShowsItsFirstAndLastRunsAndCountsTheRest) {
    struct Case {
        std::size_t shown;
        std::vector<std::uint64_t> numbers;
        const char* want;
    };
    // The second case splits into 1-5, 10, 20-22, 30, 40-42, 50 and 60. Two runs at each end are
    // shown, which leaves three in the middle with 3 + 1 + 3 = 7 numbers. The last case is there
    // for the singular words.
    const Case cases[] = {
        {2, {1, 2, 3, 5, 7, 9}, "1-3, 5-9 step 2 (3)"},  // no more runs than shown twice: all of them
        {2,
         {1, 3, 5, 10, 20, 21, 22, 30, 40, 41, 42, 50, 60},
         "1-5 step 2 (3), 10, ... 3 runs of 7 numbers ..., 50, 60"},
        {1, {1, 2, 3, 7, 9, 100, 101, 102}, "1-3, ... 2 runs of 2 numbers ..., 100-102"},
        {1, {1, 2, 3, 7, 100, 101, 102}, "1-3, ... 1 run of 1 number ..., 100-102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // A writer gathers one list, so each case needs a fresh one. Finish comes after the last
        // Add, because until then another number could still lengthen the open run.
        SerialRunWriter writer(c.shown);
        for (std::uint64_t n : c.numbers) writer.Add(n);
        EXPECT_EQ(writer.Finish(), c.want);
    }
}

// A chip passes or fails only if its row has an end and its result is not interrupted. Figures
// with nothing to divide by are absent, not 0.
TEST(JobFigures, TalliesYieldTimesAndRate) {
    struct Case {
        const char* name;
        std::vector<ChipRecord> rows;
        int passed, failed, interrupted;
        std::optional<double> yield, mean, p95, perHour;
    };
    ChipRecord lateOk = Chip("J", "ok", 0, std::nullopt);
    lateOk.Result = "ok";  // a row that says ok but has no end: its outcome never came back
    // The mismatch the other way round: an end time, but the word interrupted. Either sign alone
    // makes the chip interrupted, so its 5 seconds must not show up in the mean.
    ChipRecord endedInterrupted = Chip("J", "ok", 0, 5 * kSecond);
    endedInterrupted.Result = "interrupted";
    // In the second case the finished chips took 10, 10, 10, 20 and 30 s: mean 80 / 5 = 16, and
    // the 95th percentile is rank ceil(4.75) = 5, so 30. The span runs from 0 to the last end at
    // 90 + 30 = 120 s; the interrupted chip started at 130 s does not stretch it. In the last case
    // two chips share one half hour, which gives 4 per hour; adding their times up would give 2.
    const Case cases[] = {
        {"one chip of 12 s", {Chip("J", "ok", 0, 12 * kSecond)}, 1, 0, 0, 100.0, 12.0, 12.0, 300.0},
        {"passed, failed by two words, interrupted",
         {Chip("J", "ok", 0, 10 * kSecond), Chip("J", "ok", 20 * kSecond, 10 * kSecond),
          Chip("J", "ok", 40 * kSecond, 10 * kSecond), Chip("J", "differs", 60 * kSecond, 20 * kSecond),
          Chip("J", "write-error", 90 * kSecond, 30 * kSecond), Chip("J", "ok", 130 * kSecond, std::nullopt)},
         3,
         2,
         1,
         60.0,
         16.0,
         30.0,
         5 / (120.0 / 3600)},
        {"only interrupted rows",
         {Chip("J", "ok", 0, std::nullopt), Chip("J", "ok", 9, std::nullopt)},
         0,
         0,
         2,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"ok without an end, and interrupted with one",
         {lateOk, endedInterrupted},
         0,
         0,
         2,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"no time between start and end: no rate", {Chip("J", "ok", 0, 0)}, 1, 0, 0, 100.0, 0.0, 0.0, std::nullopt},
        {"two stations at once: the span counts once",
         {Chip("J", "ok", 0, kHour / 2, "a"), Chip("J", "ok", 0, kHour / 2, "b")},
         2,
         0,
         0,
         100.0,
         1800.0,
         1800.0,
         4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JobFigures> jobs = ComputeJobFigures(c.rows);
        // Fatal, because the next line takes the first element.
        ASSERT_EQ(jobs.size(), 1u);
        const JobFigures& f = jobs[0];
        EXPECT_EQ(f.chips, static_cast<int>(c.rows.size()));
        EXPECT_EQ(f.passed, c.passed);
        EXPECT_EQ(f.failed, c.failed);
        EXPECT_EQ(f.interrupted, c.interrupted);
        EXPECT_EQ(f.timed, c.passed + c.failed);
        // The ASSERT leaves only this lambda, not the test. It also guards the dereference of got
        // below: past it, both values are present or both are missing.
        auto near = [](std::optional<double> got, std::optional<double> want) {
            ASSERT_EQ(got.has_value(), want.has_value());
            if (want) {
                EXPECT_NEAR(*got, *want, 1e-9);
            }
        };
        near(f.yield_percent, c.yield);
        near(f.mean_seconds, c.mean);
        near(f.p95_seconds, c.p95);
        near(f.chips_per_hour, c.perHour);
    }
}

// The rows give zeta first, so the order of the jobs below comes from their names and not from the
// input. The wrong-id row counts among the job's chips but not among its failures.
TEST(JobFigures, FailuresByResultWordAndJobsApartInNameOrder) {
    const std::vector<ChipRecord> rows{Chip("zeta", "ok", 0, 1000), Chip("alpha", "differs", 0, 1000),
                                       Chip("alpha", "wrong-id", 0, 1000), Chip("alpha", "differs", 5, 1000),
                                       Chip("alpha", "ok", 9, 1000)};
    const std::vector<JobFigures> jobs = ComputeJobFigures(rows);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].job, "alpha");
    EXPECT_EQ(jobs[1].job, "zeta");
    // The whole map is compared, so a wrong-id entry among the failures would fail here too.
    EXPECT_EQ(jobs[0].failed_by_result, (std::map<std::string, int>{{"differs", 2}}));
    EXPECT_EQ(jobs[0].refused_by_result, (std::map<std::string, int>{{"wrong-id", 1}}));
    EXPECT_EQ(jobs[0].refused, 1);
    EXPECT_EQ(jobs[0].chips, 4);
    EXPECT_EQ(jobs[1].chips, 1);
    EXPECT_TRUE(jobs[1].failed_by_result.empty());
    EXPECT_TRUE(ComputeJobFigures({}).empty());
}

// A refused chip has an end and a result other than ok, yet it is neither passed, failed nor
// interrupted, and its time is left out of the timed chips.
TEST(JobFigures, ChipsRefusedForTheirIdentityStandApartFromTheYield) {
    struct Case {
        const char* name;
        std::vector<ChipRecord> rows;
        int passed, failed, refused;
        std::optional<double> yield;
        int timed;
    };
    // In the second case the yield is 2 of 3, or 66.7 %. Dividing by all four chips would give 50
    // %, which blames the programming for a chip that was refused.
    const Case cases[] = {
        {"a socket with the wrong chip: no yield, not 0 %",
         {Chip("J", "wrong-id", 0, kSecond), Chip("J", "wrong-id", 5 * kSecond, kSecond)},
         0,
         0,
         2,
         std::nullopt,
         0},
        {"refused among passed and failed: the yield of the programmed ones",
         {Chip("J", "ok", 0, 10 * kSecond), Chip("J", "wrong-id", 20 * kSecond, kSecond),
          Chip("J", "differs", 30 * kSecond, 10 * kSecond), Chip("J", "ok", 50 * kSecond, 10 * kSecond)},
         2,
         1,
         1,
         100.0 * 2 / 3,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first element exists without a check, since both cases have rows and their rows
        // share the job J.
        const JobFigures f = ComputeJobFigures(c.rows)[0];
        EXPECT_EQ(f.passed, c.passed);
        EXPECT_EQ(f.failed, c.failed);
        EXPECT_EQ(f.refused, c.refused);
        EXPECT_EQ(f.interrupted, 0);
        EXPECT_EQ(f.timed, c.timed);
        ASSERT_EQ(f.yield_percent.has_value(), c.yield.has_value());
        if (c.yield) {
            EXPECT_NEAR(*f.yield_percent, *c.yield, 1e-9);
        }
        // Summed over the hours, because the chips may fall into more than one; the total must
        // match the chips that passed or failed.
        int hourChips = 0;
        for (const HourFigures& h : f.hours) hourChips += h.chips;
        EXPECT_EQ(hourChips, c.passed + c.failed) << "a refused chip is in no hour";
        ASSERT_EQ(f.ports.size(), 1u);
        EXPECT_EQ(f.ports[0].refused, c.refused);
    }
}

// Units come ordered by station and then port, so the indexes below mean a p0, a p1 and b p0.
TEST(JobFigures, FailuresPerUnitByResultWord) {
    const std::vector<ChipRecord> rows{
        Chip("J", "differs", 0, 1000, "a", "p0"),     Chip("J", "differs", 1, 1000, "a", "p0"),
        Chip("J", "write-error", 2, 1000, "a", "p0"), Chip("J", "wrong-id", 3, 1000, "a", "p1"),
        Chip("J", "ok", 4, 1000, "a", "p1"),          Chip("J", "not-blank", 5, 1000, "b", "p0")};
    const JobFigures f = ComputeJobFigures(rows)[0];
    ASSERT_EQ(f.ports.size(), 3u);
    EXPECT_EQ(f.ports[0].failed_by_result, (std::map<std::string, int>{{"differs", 2}, {"write-error", 1}}));
    EXPECT_TRUE(f.ports[1].failed_by_result.empty()) << "a refused chip is no failure of its unit";
    EXPECT_EQ(f.ports[2].failed_by_result, (std::map<std::string, int>{{"not-blank", 1}}));
}

// A unit is known by station and port together. Grouping by port name alone would merge the
// ttyUSB0 of a with that of b and give two units instead of three.
TEST(JobFigures, StationsAndUnitsApartEvenWithTheSamePortName) {
    const std::vector<ChipRecord> rows{
        Chip("J", "ok", 0, 1000, "a", "/dev/ttyUSB0"), Chip("J", "differs", 0, 1000, "a", "/dev/ttyUSB0"),
        Chip("J", "ok", 0, 1000, "a", "/dev/ttyUSB1"), Chip("J", "ok", 0, 1000, "b", "/dev/ttyUSB0"),
        Chip("J", "ok", 0, std::nullopt, "b", "/dev/ttyUSB0")};
    const JobFigures f = ComputeJobFigures(rows)[0];
    ASSERT_EQ(f.stations.size(), 2u);
    EXPECT_EQ(f.stations[0].station, "a");
    EXPECT_EQ(f.stations[0].chips, 3);
    EXPECT_EQ(f.stations[0].passed, 2);
    EXPECT_EQ(f.stations[0].failed, 1);
    EXPECT_EQ(f.stations[1].station, "b");
    EXPECT_EQ(f.stations[1].interrupted, 1);
    ASSERT_EQ(f.ports.size(), 3u);
    struct Want {
        const char* station;
        const char* port;
        int chips, passed, failed, interrupted;
    };
    const Want want[] = {
        {"a", "/dev/ttyUSB0", 2, 1, 1, 0}, {"a", "/dev/ttyUSB1", 1, 1, 0, 0}, {"b", "/dev/ttyUSB0", 2, 1, 0, 1}};
    // The bound 3 relies on the fatal size check above.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.ports[i].station, want[i].station);
        EXPECT_EQ(f.ports[i].port, want[i].port);
        EXPECT_EQ(f.ports[i].chips, want[i].chips);
        EXPECT_EQ(f.ports[i].passed, want[i].passed);
        EXPECT_EQ(f.ports[i].failed, want[i].failed);
        EXPECT_EQ(f.ports[i].interrupted, want[i].interrupted);
    }
}

// An hour includes its first millisecond and excludes the next hour's. Hours without a finished
// chip get no entry, so neighbours in the list can be more than an hour apart.
TEST(JobFigures, AChipCountsInTheClockHourOfItsEnd) {
    const std::vector<ChipRecord> rows{
        Chip("J", "ok", kHour - 10 * kSecond, 10 * kSecond - 1),  // ends 08:59:59.999
        Chip("J", "differs", kHour - 5 * kSecond, 5 * kSecond),   // started in 08, ends 09:00:00.000
        Chip("J", "ok", 3 * kHour + 1, kSecond),                  // 11:00; nothing in 10
        Chip("J", "ok", 3 * kHour + 9, std::nullopt),             // interrupted: in no hour
    };
    const JobFigures f = ComputeJobFigures(rows)[0];
    ASSERT_EQ(f.hours.size(), 3u);
    EXPECT_EQ(f.hours[0].start_ms, kMorning);
    EXPECT_EQ(f.hours[0].chips, 1);
    EXPECT_EQ(f.hours[1].start_ms, kMorning + kHour);
    EXPECT_EQ(f.hours[1].failed, 1);
    EXPECT_EQ(f.hours[2].start_ms, kMorning + 3 * kHour);
    EXPECT_EQ(f.hours[2].passed, 1);
    // Plain integer division rounds towards zero and would put -1 into the hour that starts at 0.
    EXPECT_EQ(HourOf(-1), -kHour);  // before 1970 still rounded down
    EXPECT_EQ(HourOf(0), 0);
}

// The used numbers arrive as 1002, 1000, 1001 and still read as one run, so they have to be put in
// order before the runs are formed.
TEST(JobFigures, SerialNumbersByWhatBecameOfThem) {
    const std::vector<ChipRecord> rows{
        Chip("J", "ok", 0, 1000, "a", "p", 1002, "used"),
        Chip("J", "ok", 1, 1000, "a", "p", 1000, "used"),
        Chip("J", "write-error", 2, 1000, "a", "p", 1001, "released"),  // given again below
        Chip("J", "ok", 3, 1000, "a", "p", 1001, "used"),
        Chip("J", "differs", 4, 1000, "a", "p", 1003, "released"),  // not given again yet
        Chip("J", "differs", 5, 1000, "a", "p", 1004, "discarded"),
        Chip("J", "ok", 6, std::nullopt, "a", "p", 1005, "interrupted"),
        Chip("J", "wrong-id", 7, 1000, "a", "p"),  // took no number
    };
    const JobFigures f = ComputeJobFigures(rows)[0];
    EXPECT_EQ(f.serials_used.count, 3);
    EXPECT_EQ(f.serials_used.runs, "1000-1002");
    EXPECT_EQ(f.serials_released.count, 2);
    EXPECT_EQ(f.serials_released.runs, "1001, 1003");
    // 1001 was released and later used, so it counts here, but it also stays in the list of
    // released numbers. 1003 has no later row and is not counted.
    EXPECT_EQ(f.released_given_again, 1);
    EXPECT_EQ(f.serials_discarded.count, 1);
    EXPECT_EQ(f.serials_discarded.runs, "1004");
    EXPECT_EQ(f.serials_interrupted.count, 1);
    EXPECT_EQ(f.serials_interrupted.runs, "1005");
    EXPECT_EQ(f.serial_digits, 4u);
}

}  // namespace
