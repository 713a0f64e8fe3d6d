// SPDX-License-Identifier: GPL-3.0-or-later
// The receive side of a USB serial adapter, between the unit's line and the
// program: what makes a real programmer on a USB adapter slower than on a
// UART.
//
// An FTDI-like adapter gathers the bytes it receives from the line and hands
// them to the host in USB packets of up to 62 bytes of payload: a packet
// goes at once when it is full, else when the adapter's latency timer
// expires. The timer runs in periods of its latency from the last packet
// sent (an empty period sends nothing), so a lone byte waits between nothing
// and one whole period, and in a question-and-answer protocol each answer
// that is not a full packet waits for the period's end. Common adapters
// come with 16 ms; the drivers' low-latency setting makes it 1 ms.
//
// LatencyRule is that rule alone, on time points the caller gives, so that it
// can be checked without a clock. AdapterLatency runs it on a thread of its
// own: bytes that reach the adapter are held and handed on, in the packets
// the rule makes, at the time the rule says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Payload bytes of one USB packet of an FTDI adapter (64 less 2 status bytes).
inline constexpr int kAdapterPacketBytes = 62;

class LatencyRule {
public:
    using Clock = std::chrono::steady_clock;

    // timer above zero; start is when the timer began to run (plug-in).
    LatencyRule(std::chrono::nanoseconds timer, int packetBytes, Clock::time_point start);

    // A byte reaches the adapter at t (never earlier than the last call's t).
    // True when it fills a packet, which then goes at t (Release).
    bool Arrive(Clock::time_point t);
    // When the bytes held go if no packet fills first: the end of the timer
    // period in which the first of them arrived. time_point::max() when none
    // is held.
    Clock::time_point Due() const;
    // A packet goes at t (a due time, or the arrival that filled it): the
    // number of bytes it carries, at most one packet's; the timer restarts.
    int Release(Clock::time_point t);
    int Held() const { return held_; }
    bool Full() const { return held_ >= packet_; }

private:
    std::chrono::nanoseconds timer_;
    int packet_;
    Clock::time_point periodStart_;
    Clock::time_point firstHeld_{};
    int held_ = 0;
};

class AdapterLatency {
public:
    using Clock = LatencyRule::Clock;
    // Hands packets on through handOver, called on the adapter's own thread.
    AdapterLatency(std::chrono::milliseconds timer, int packetBytes,
                   std::function<void(const uint8_t*, size_t)> handOver);
    ~AdapterLatency();
    AdapterLatency(const AdapterLatency&) = delete;
    AdapterLatency& operator=(const AdapterLatency&) = delete;

    // Bytes that reach the adapter from the line now.
    void Arrive(const uint8_t* p, size_t n);
    // Ends the thread; bytes still held are lost, as when the adapter is
    // pulled. Arrive() does nothing afterwards.
    void Stop();

private:
    void Run();

    std::function<void(const uint8_t*, size_t)> handOver_;
    std::mutex mu_;
    std::condition_variable wake_;
    LatencyRule rule_;
    std::deque<uint8_t> held_;
    bool stop_ = false;
    std::thread thread_;
};
