// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/receive_pacing.h"

#include <algorithm>

// Turns byte counts and the caller's clock readings into moments to wake. Sent projects when the
// line falls free, Received checks the next read against that, and the verdict sizes GatherUntil's
// sleep and decides whether PlanAnswer plans at all.
std::chrono::nanoseconds ReceivePacing::ByteTime() const {
    return std::chrono::nanoseconds(10'000'000'000LL / (baud_ > 0 ? baud_ : 9600));
}

void ReceivePacing::Sent(int n, TimePoint now) {
    if (n <= 0) return;
    // Bytes sent while earlier ones are still leaving queue up behind them; after an idle spell
    // the count starts from now.
    lineFreeAt_ = std::max(now, lineFreeAt_) + n * ByteTime();
    sentSinceRead_ = true;
}

void ReceivePacing::Received(TimePoint now) {
    if (!sentSinceRead_) return;
    // One early answer resets the run to 0, which also clears paced_ below.
    pacedAnswers_ = now >= lineFreeAt_ ? pacedAnswers_ + 1 : 0;
    paced_ = pacedAnswers_ >= kPacedAnswers;
    sentSinceRead_ = false;
}

std::optional<ReceivePacing::TimePoint> ReceivePacing::GatherUntil(int expected, int queued, TimePoint now,
                                                                   TimePoint deadline) const {
    if (baud_ <= 0) return std::nullopt;
    // Paced, with 257 expected and 1 queued: min(256, 2048) - 1 = 255 byte times; unpaced, 32 - 1
    // = 31.
    const int missing = std::min(expected - 1, paced_ ? kGatherBytes : kGatherBytesUnpaced) - queued;
    if (missing <= 0) return std::nullopt;
    return std::min(deadline, now + missing * ByteTime());
}

std::optional<ReceivePacing::AnswerWait> ReceivePacing::PlanAnswer(int expected, TimePoint now, TimePoint deadline) {
    if (expected <= 1 || expected > kWholeAnswerBytes || !sentSinceRead_ || baud_ <= 0 || !paced_) return std::nullopt;
    const auto lineDone = std::max(lineFreeAt_, now);
    AnswerWait wait;
    wait.Bytes = expected;
    wait.Bound = std::min(deadline, lineDone + 2 * expected * ByteTime() + kShortAnswerGrace);
    // While answers trickle, the short circuit skips the counter and each plan gets a sleep;
    // otherwise every 16th does.
    if (answerTrickles_ || ++answersSinceProbe_ >= kAnswerProbeEvery) {
        answersSinceProbe_ = 0;
        wait.SleepUntil = std::min(deadline, lineDone + expected * ByteTime() + answerLate_);
    }
    return wait;
}

bool ReceivePacing::AnswerLooked(int expected, int queued) {
    // An empty queue leaves answerLate_ as learnt for a later probe.
    answerTrickles_ = queued > 0;
    const bool whole = queued >= expected;
    // The unit and its line answer somewhat later than the line's rate alone
    // allows; the sleep follows that lateness, ending as often before the
    // answer is whole as after it, and never longer than the answer again.
    if (answerTrickles_) {
        const auto step = ByteTime() / 8;
        answerLate_ = whole ? std::max(answerLate_ - step, std::chrono::nanoseconds(0))
                            : std::min(answerLate_ + step, expected * ByteTime());
    }
    return whole;
}
