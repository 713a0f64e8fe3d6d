// SPDX-License-Identifier: GPL-3.0-or-later
// The receive path's timing policy on its own: no port, no clock. Every
// moment is made up by the test, so each case says exactly which sleep the
// port is told to take, and what the policy learns from what it is told.
#include "link/receive_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using TimePoint = ReceivePacing::TimePoint;
using std::chrono::nanoseconds;

const TimePoint kStart = TimePoint{} + 1h;
constexpr nanoseconds k9600Byte{1'041'666};  // 10 bits at 9600 baud
constexpr nanoseconds k57600Byte{173'611};   // 10 bits at 57600 baud

// A command and its reply, the reply only once the line can have carried
// the command: what a line that keeps to its rate shows. at moves on past
// the reply.
void AnswerInTime(ReceivePacing& pacing, TimePoint& at) {
    pacing.Sent(10, at);
    at += 10 * pacing.ByteTime() + 1ms;
    pacing.Received(at);
}

// A reply that came before the command could have left the line: an
// emulator that does not pace its bytes. at moves on until the command has
// left the line.
void AnswerTooSoon(ReceivePacing& pacing, TimePoint& at) {
    pacing.Sent(10, at);
    at += pacing.ByteTime();
    pacing.Received(at);
    at += 9 * pacing.ByteTime();
}

// A line at baud that has kept to its rate long enough to count as paced.
ReceivePacing PacedLine(int baud, TimePoint& at) {
    ReceivePacing pacing(baud);
    for (int i = 0; i < kPacedAnswers; ++i) AnswerInTime(pacing, at);
    return pacing;
}

ReceivePacing UnpacedLine(int baud, TimePoint& at) {
    ReceivePacing pacing = PacedLine(baud, at);
    AnswerTooSoon(pacing, at);
    return pacing;
}

// The sleep GatherUntil asks for, in byte times; -1 for none.
long GatherBytes(const ReceivePacing& pacing, int expected, int queued, TimePoint now,
                 TimePoint deadline = kStart + 1h) {
    const auto until = pacing.GatherUntil(expected, queued, now, deadline);
    if (!until) return -1;
    return static_cast<long>((*until - now) / pacing.ByteTime());
}

}  // namespace

TEST(ReceivePacing, ByteTimeIsTenBitsAtTheSpeedSet) {
    EXPECT_EQ(ReceivePacing(9600).ByteTime(), k9600Byte);
    EXPECT_EQ(ReceivePacing(57600).ByteTime(), k57600Byte);
    EXPECT_EQ(ReceivePacing(0).ByteTime(), k9600Byte);  // no speed known yet
    ReceivePacing pacing(9600);
    pacing.SetSpeed(57600);
    EXPECT_EQ(pacing.ByteTime(), k57600Byte);
}

// Bytes expected (counting the one that woke the port) × speed × bytes
// already in the driver's queue × what is known of the line → the sleep.
TEST(ReceivePacing, ABlockSleepsForTheBatchStillMissing) {
    struct Case {
        const char* name;
        int baud;
        bool paced;
        int expected;
        int queued;
        long sleepBytes;  // -1: read at once
    };
    const Case cases[] = {
        {"4 KiB block at 57600: half a block", 57600, true, 4097, 1, kGatherBytes - 1},
        {"4 KiB block at 9600: half a block", 9600, true, 4097, 1, kGatherBytes - 1},
        {"part of the batch already there", 57600, true, 4097, 300, kGatherBytes - 300},
        {"a short block: all but its last byte", 57600, true, 300, 1, 298},
        {"short block at 9600", 9600, true, 300, 1, 298},
        {"a status of three bytes", 9600, true, 3, 1, 1},
        {"all but the last byte there", 57600, true, 300, 299, -1},
        {"more than the batch there", 57600, true, 4097, 2500, -1},
        {"the last byte itself", 57600, true, 1, 1, -1},
        {"no block announced", 57600, true, 0, 1, -1},
        {"unpaced: a short gathering", 57600, false, 4097, 1, kGatherBytesUnpaced - 1},
        {"unpaced, shorter than the gathering", 57600, false, 20, 1, 18},
        {"unpaced, the gathering already there", 57600, false, 4097, 40, -1},
        {"no speed known", 0, true, 4097, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimePoint at = kStart;
        ReceivePacing pacing = c.paced ? PacedLine(c.baud, at) : UnpacedLine(c.baud, at);
        ASSERT_EQ(pacing.Paced(), c.paced);
        EXPECT_EQ(GatherBytes(pacing, c.expected, c.queued, at), c.sleepBytes);
    }
}

TEST(ReceivePacing, NoSleepRunsPastTheWaitInForce) {
    TimePoint at = kStart;
    const ReceivePacing pacing = PacedLine(9600, at);
    // Half a 4 KiB block at 9600 baud takes over two seconds.
    const TimePoint deadline = at + 100ms;
    EXPECT_EQ(pacing.GatherUntil(4097, 1, at, deadline), deadline);
    EXPECT_EQ(pacing.GatherUntil(4097, 1, at, at), at);
}

// Whatever the block, the speed and what is queued, the sleep ends at least
// a byte time before the last byte expected can arrive: the driver wakes the
// host for that one.
TEST(ReceivePacing, NeverSleepsForTheLastByte) {
    for (int baud : {9600, 57600}) {
        for (bool paced : {true, false}) {
            TimePoint at = kStart;
            const ReceivePacing pacing = paced ? PacedLine(baud, at) : UnpacedLine(baud, at);
            for (int expected = 1; expected <= 4097; expected += expected < 40 ? 1 : 97) {
                for (int queued = 1; queued <= expected; queued += queued < 40 ? 1 : 61) {
                    const auto until = pacing.GatherUntil(expected, queued, at, at + 1h);
                    if (!until) continue;
                    SCOPED_TRACE(std::to_string(baud) + " baud, " + std::to_string(expected) + " expected, " +
                                 std::to_string(queued) + " queued, paced " + std::to_string(paced));
                    const TimePoint lastByteAtTheEarliest = at + (expected - queued) * pacing.ByteTime();
                    EXPECT_LE(*until + pacing.ByteTime(), lastByteAtTheEarliest);
                    EXPECT_GT(*until, at);
                }
            }
        }
    }
}

// One answer faster than the line can carry makes the line unpaced at once;
// only kPacedAnswers in a row in time make it paced again. A read with no
// bytes sent before it says nothing.
TEST(ReceivePacing, LearnsWhetherTheLineKeepsToItsRate) {
    struct Case {
        const char* name;
        const char* answers;  // i: in time, s: too soon, r: read with nothing sent before
        bool paced;
    };
    const Case cases[] = {
        {"nothing known", "", false},
        {"two in time", "ii", false},
        {"three in time", "iii", true},
        {"one too soon after many", "iiiiis", false},
        {"two in time after one too soon", "iiisii", false},
        {"three in time after one too soon", "iiisiii", true},
        {"reads of nothing sent count neither way", "iirrri", true},
        {"too soon, then only reads", "iiisrrr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimePoint at = kStart;
        ReceivePacing pacing(57600);
        for (const char* a = c.answers; *a != '\0'; ++a) {
            if (*a == 'i') AnswerInTime(pacing, at);
            if (*a == 's') AnswerTooSoon(pacing, at);
            if (*a == 'r') pacing.Received(at += 1ms);
        }
        EXPECT_EQ(pacing.Paced(), c.paced);
    }
}

// A line that answers faster than its rate allows gets only short sleeps,
// however long the block, and its answers are not waited for whole.
TEST(ReceivePacing, AFastLineGetsOnlyShortSleeps) {
    for (int baud : {9600, 57600}) {
        SCOPED_TRACE(baud);
        TimePoint at = kStart;
        ReceivePacing pacing = UnpacedLine(baud, at);
        for (int expected : {33, 257, 1025, 4097})
            EXPECT_EQ(GatherBytes(pacing, expected, 1, at), kGatherBytesUnpaced - 1) << expected;
        pacing.Sent(258, at);
        EXPECT_FALSE(pacing.PlanAnswer(4, at, at + 1s));
    }
}

// Which answers are waited for whole: a short one to bytes just sent, on a
// paced line of known speed.
TEST(ReceivePacing, OnlyAShortAnswerToBytesSentIsWaitedForWhole) {
    struct Case {
        const char* name;
        int baud;
        bool paced;
        bool sent;
        int expected;
        bool whole;
    };
    const Case cases[] = {
        {"reply and status after a block", 57600, true, true, 4, true},
        {"at 9600", 9600, true, true, 4, true},
        {"two bytes", 57600, true, true, 2, true},
        {"the longest answer waited for whole", 57600, true, true, kWholeAnswerBytes, true},
        {"one byte longer", 57600, true, true, kWholeAnswerBytes + 1, false},
        {"one byte", 57600, true, true, 1, false},
        {"not known", 57600, true, true, 0, false},
        {"nothing sent since the last read", 57600, true, false, 4, false},
        {"a line not paced", 57600, false, true, 4, false},
        {"no speed known", 0, true, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimePoint at = kStart;
        ReceivePacing pacing = c.paced ? PacedLine(c.baud, at) : UnpacedLine(c.baud, at);
        if (c.sent) pacing.Sent(258, at);
        const auto plan = pacing.PlanAnswer(c.expected, at, at + 1s);
        ASSERT_EQ(plan.has_value(), c.whole);
        if (plan) {
            EXPECT_EQ(plan->Bytes, c.expected);
        }
    }
}

// The sleep ends when the line can have carried the bytes sent and the
// answer; the driver is waited on until it could have carried twice the
// answer and the grace; neither past the wait in force.
TEST(ReceivePacing, AnAnswerIsSleptForUntilTheLineCanHaveCarriedIt) {
    TimePoint at = kStart;
    ReceivePacing pacing = PacedLine(57600, at);
    const nanoseconds bt = pacing.ByteTime();

    // Asked while the block is still on its way out.
    pacing.Sent(258, at);
    const TimePoint lineFree = at + 258 * bt;
    auto plan = pacing.PlanAnswer(4, at + 1ms, at + 1s);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->SleepUntil, lineFree + 4 * bt);
    EXPECT_EQ(plan->Bound, lineFree + 8 * bt + kShortAnswerGrace);
    EXPECT_TRUE(pacing.AnswerLooked(4, 4));
    at = *plan->SleepUntil;
    pacing.Received(at);

    // Asked after the line was long free: counted from then.
    pacing.Sent(3, at);
    const TimePoint later = at + 50ms;
    plan = pacing.PlanAnswer(4, later, later + 1s);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->SleepUntil, later + 4 * bt);
    EXPECT_EQ(plan->Bound, later + 8 * bt + kShortAnswerGrace);
    EXPECT_TRUE(pacing.AnswerLooked(4, 4));
    pacing.Received(later + 4 * bt);

    // A wait in force that ends sooner ends both.
    at = later + 1s;
    pacing.Sent(258, at);
    plan = pacing.PlanAnswer(4, at, at + 10ms);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->SleepUntil, at + 10ms);
    EXPECT_EQ(plan->Bound, at + 10ms);
}

// Answers that come a byte at a time and are whole some time later than the
// line's rate allows: the sleep learns that lateness from each look, a step
// of an eighth of a byte time, and ends up within a step of it, as often
// before the answer is whole as after it.
TEST(ReceivePacing, LearnsHowLateAnswersAreWhole) {
    for (int baud : {9600, 57600}) {
        for (double lateBytes : {0.0, 0.6, 1.3, 2.5}) {
            SCOPED_TRACE(std::to_string(baud) + " baud, whole " + std::to_string(lateBytes) + " bytes late");
            TimePoint at = kStart;
            ReceivePacing pacing = PacedLine(baud, at);
            const nanoseconds bt = pacing.ByteTime();
            const auto late = std::chrono::duration_cast<nanoseconds>(lateBytes * bt);
            int early = 0, inTime = 0;
            for (int answer = 0; answer < 200; ++answer) {
                pacing.Sent(258, at);
                const TimePoint lineFree = at + 258 * bt;
                const auto plan = pacing.PlanAnswer(4, at, at + 1s);
                ASSERT_TRUE(plan);
                ASSERT_TRUE(plan->SleepUntil);  // a trickling line is always looked at
                const TimePoint wholeAt = lineFree + 4 * bt + late;
                // Part of the answer is there before it is whole.
                const bool whole = pacing.AnswerLooked(4, *plan->SleepUntil >= wholeAt ? 4 : 2);
                EXPECT_TRUE(pacing.AnswersTrickle());
                if (answer >= 100) (whole ? inTime : early) += 1;
                at = std::max(*plan->SleepUntil, wholeAt);
                pacing.Received(at);
            }
            EXPECT_NEAR(static_cast<double>(pacing.AnswerLate().count()), static_cast<double>(late.count()),
                        static_cast<double>((bt / 8).count()));
            if (lateBytes > 0) {
                EXPECT_GT(early, 0);
                EXPECT_GT(inTime, 0);
            }
        }
    }
}

// However late the answers, the sleep adds at most the answer's own length
// again; a look that finds it whole at once takes lateness back.
TEST(ReceivePacing, LatenessIsBoundedAndTakenBack) {
    TimePoint at = kStart;
    ReceivePacing pacing = PacedLine(57600, at);
    const nanoseconds bt = pacing.ByteTime();
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(pacing.AnswerLooked(4, 1));
    EXPECT_EQ(pacing.AnswerLate(), 4 * bt);
    EXPECT_TRUE(pacing.AnswerLooked(4, 4));
    EXPECT_EQ(pacing.AnswerLate(), 4 * bt - bt / 8);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(pacing.AnswerLooked(4, 5));
    EXPECT_EQ(pacing.AnswerLate(), nanoseconds(0));
}

// A line that hands an answer over at once (nothing has come when the sleep
// ends) is waited on in the driver from the start: no sleep, and no
// lateness learnt, but every kAnswerProbeEvery answers it is looked at
// again, in case it has begun to deliver a byte at a time.
TEST(ReceivePacing, ALineThatHandsAnswersOverWholeIsOnlyProbed) {
    TimePoint at = kStart;
    ReceivePacing pacing = PacedLine(57600, at);
    auto next = [&] {
        pacing.Sent(258, at);
        auto plan = pacing.PlanAnswer(4, at, at + 1s);
        at += 1s;
        pacing.Received(at);
        return plan;
    };
    auto plan = next();
    ASSERT_TRUE(plan && plan->SleepUntil);
    EXPECT_FALSE(pacing.AnswerLooked(4, 0));
    EXPECT_FALSE(pacing.AnswersTrickle());
    EXPECT_EQ(pacing.AnswerLate(), nanoseconds(0));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 1; i < kAnswerProbeEvery; ++i) {
            plan = next();
            ASSERT_TRUE(plan);
            EXPECT_FALSE(plan->SleepUntil) << i;
        }
        plan = next();
        ASSERT_TRUE(plan);
        ASSERT_TRUE(plan->SleepUntil);
        EXPECT_FALSE(pacing.AnswerLooked(4, 0));
    }
    // The probe finds it trickling now: every answer is slept for again.
    for (int i = 1; i < kAnswerProbeEvery; ++i) ASSERT_FALSE(next()->SleepUntil);
    plan = next();
    ASSERT_TRUE(plan->SleepUntil);
    EXPECT_FALSE(pacing.AnswerLooked(4, 2));
    EXPECT_TRUE(pacing.AnswersTrickle());
    EXPECT_TRUE(next()->SleepUntil);
}

// A new speed keeps what was learnt of the line; a fresh one knows nothing.
TEST(ReceivePacing, ASpeedChangeKeepsWhatWasLearnt) {
    TimePoint at = kStart;
    ReceivePacing pacing = PacedLine(9600, at);
    pacing.AnswerLooked(4, 1);
    const nanoseconds late = pacing.AnswerLate();
    ASSERT_GT(late, nanoseconds(0));
    pacing.SetSpeed(57600);
    EXPECT_TRUE(pacing.Paced());
    EXPECT_EQ(pacing.AnswerLate(), late);
    const ReceivePacing fresh(57600);
    EXPECT_FALSE(fresh.Paced());
    EXPECT_TRUE(fresh.AnswersTrickle());
    EXPECT_EQ(fresh.AnswerLate(), nanoseconds(0));
}
