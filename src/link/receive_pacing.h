// SPDX-License-Identifier: GPL-3.0-or-later
// When the receive path of a serial port sleeps, and when it leaves the
// waiting to the driver: the timing policy alone, with no device and no
// clock. The port (serial_port.h) makes the system calls; it tells this unit
// what it sent and read and when, asks it before each wait, and does what it
// says. Every time is given by the caller, so a test can set any moment.
//
// A block. The first byte of a batch has arrived and more are on their way,
// paced by the line. Waking and reading once per byte would cost the host a
// system call pair per byte time; instead the port sleeps for as many byte
// times (10 bits each at the speed set) as the bytes still missing from a
// batch of up to kGatherBytes need to arrive, so that one read takes the lot
// (GatherUntil). The last of the bytes expected is never slept for: the
// driver wakes the host the moment it arrives, so the end of a block (and
// the acknowledgement that answers it) is not held up by a sleep that ends
// late (the next byte may already be half way through when the sleep
// begins). Bytes that come slower are simply read later; no sleep runs past
// the end of the wait in force.
//
// An answer. A few bytes that answer bytes just sent (a reply and its status
// after a data block) are waited for whole: the driver is asked to report the
// device readable only once that many bytes are there (VMIN), so that the
// host wakes when the answer's last byte has arrived, not once per byte or
// once more for a byte that is late (PlanAnswer). The driver still wakes the
// waiting host for every byte of an answer that arrives a byte at a time; on
// such a line the host first sleeps until the line can have carried the
// answer, plus how late answers have been coming (learned from each one:
// AnswerLooked), and waits in the driver only for what is still missing
// then. A line that hands an answer over at once (a UART's FIFO, an
// adapter's packet) shows it: nothing has come at that moment. Its answers
// are waited for in the driver from the start, with the sleep tried again
// every kAnswerProbeEvery answers. An answer that stays shorter (a refusal
// alone) is waited for whole only until the line could have carried the
// bytes sent and twice the answer, and kShortAnswerGrace more; then the
// bytes that are there are taken as always.
//
// A line that does not keep to its rate. Those sleeps count on the line's
// rate; a line seen to answer faster than it can carry bytes (an emulator
// that does not pace them) is unpaced: its blocks get only the short
// gathering of kGatherBytesUnpaced, and its answers are not waited for whole.
#pragma once

#include <chrono>
#include <optional>

// The most bytes a block's sleep lets gather before the port reads: half a
// data block of the largest kind, so that the kernel's receive queue (4 KiB)
// holds them with room to spare even when every byte comes marked (FF FF).
inline constexpr int kGatherBytes = 2048;
// The most on a line that does not keep to its rate.
inline constexpr int kGatherBytesUnpaced = 32;
// The longest answer to bytes just sent that is waited for whole. A longer
// one is gathered as a block is.
inline constexpr int kWholeAnswerBytes = 16;
// How often an answer that comes whole is looked at again after the timed
// sleep, to find a line that has begun to deliver answers a byte at a time.
inline constexpr int kAnswerProbeEvery = 16;
// How long an answer shorter than the one expected is waited for whole
// beyond the time the line needs for twice the answer: more than the
// latency timer of a USB serial adapter (16 ms by default).
inline constexpr std::chrono::milliseconds kShortAnswerGrace{20};
// Answers to bytes sent that must come no sooner than the line allows, one
// after another, before a line counts as paced again: one that came sooner
// makes it unpaced at once (a host that was slow to read once is no proof).
inline constexpr int kPacedAnswers = 3;

class ReceivePacing {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A line at baud (0: not known yet) of which nothing is known.
    explicit ReceivePacing(int baud = 0) : baud_(baud) {}

    // The line's speed changed; what was learnt of the line stays.
    void SetSpeed(int baud) { baud_ = baud; }
    // 10 bits at the speed set (9600 baud while none is known).
    std::chrono::nanoseconds ByteTime() const;

    // The device took n bytes at now: they have left the line one byte time
    // each after the line was free, and the next bytes read answer them.
    void Sent(int n, TimePoint now);
    // A read took bytes at now. The first after bytes sent tells whether the
    // line keeps to its rate: whatever came before the bytes sent could have
    // left the line came faster.
    void Received(TimePoint now);
    // Whether the line has been seen to keep to its rate.
    bool Paced() const { return paced_; }

    // A block: a byte has arrived with expected bytes still to come,
    // counting that one (0: not known), and queued of them are in the
    // driver's queue. The moment to sleep until before reading, or nothing
    // when the port should read at once. Never past deadline, the end of the
    // wait in force, and never as long as the last byte expected takes.
    std::optional<TimePoint> GatherUntil(int expected, int queued, TimePoint now, TimePoint deadline) const;

    // How to wait for an answer to bytes sent, when it is waited for whole.
    struct AnswerWait {
        // The count the driver waits for before it wakes the host (VMIN).
        int Bytes = 0;
        // When set: sleep until then first, then look at what the driver
        // holds and tell AnswerLooked.
        std::optional<TimePoint> SleepUntil;
        // How long the driver is waited on for what is still missing.
        TimePoint Bound{};
    };
    // An answer of expected bytes is about to be waited for at now, within
    // deadline. Nothing when it is not one that is waited for whole (not an
    // answer to bytes sent, too long, one byte, a line not paced or of no
    // known speed): the port then waits as for any byte. Counts the answers
    // between two looks at a line that hands answers over at once.
    std::optional<AnswerWait> PlanAnswer(int expected, TimePoint now, TimePoint deadline);
    // After the sleep of a planned answer of expected bytes, queued bytes
    // were in the driver's queue (0 also when that could not be told).
    // Learns from it whether answers come a byte at a time and how late they
    // are whole. True when the answer is whole: the port reads at once.
    bool AnswerLooked(int expected, int queued);

    // What has been learnt so far, for tests and diagnostics.
    bool AnswersTrickle() const { return answerTrickles_; }
    std::chrono::nanoseconds AnswerLate() const { return answerLate_; }

private:
    int baud_;
    // When the last byte sent has left the line at the earliest: no answer
    // to it can have arrived before.
    TimePoint lineFreeAt_{};
    // Set by bytes sent, cleared by the next read that takes bytes.
    bool sentSinceRead_ = false;
    int pacedAnswers_ = 0;
    bool paced_ = false;
    // Whether answers to bytes sent were seen to arrive a byte at a time,
    // and the answers since that was last looked at.
    bool answerTrickles_ = true;
    int answersSinceProbe_ = 0;
    // How much later than the line's rate allows such answers have been
    // whole: half of them later, half sooner.
    std::chrono::nanoseconds answerLate_{0};
};
