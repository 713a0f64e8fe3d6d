// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's end of the serial line.
//
// On a pseudo-terminal the emulator holds the master side; the program's
// termios settings live on the slave side, and tcgetattr on the master reads
// them, so the emulator sees the speed the program set. While that speed
// differs from the emulator's own, bytes are garbled both ways as a real line
// garbles them: a receiver six times slower than the sender sees one stray
// byte per six sent, a receiver six times faster sees each byte as a run of
// zero bits. On a real serial device the emulator sets its own speed instead,
// and the hardware does the garbling.
//
// With pacing on, bytes travel at the line's byte rate (10 bits per byte):
// a byte sent is handed over one byte time after the previous one left, and
// a byte received counts as arrived one byte time after it started. Every
// byte is recorded as it was on the wire at the program's end, when it is
// handed over.
//
// With a burst above 1 the program's receiving UART is a 16550 with its FIFO
// at that trigger level: the bytes gather in the FIFO, which is handed over
// when the byte that fills it to the trigger level arrives, or when the line
// has been quiet for four byte times after the last one (the FIFO's timeout).
// The FIFO belongs to the line, not to one send: an answer that follows
// another within the timeout (a reply, then the status after it) joins the
// bytes still waiting there, and both reach the program together. A thread
// of the line hands the FIFO over when its timeout runs out.
//
// Like a UART, the line never blocks the unit: bytes that the program's side
// does not take (nobody reads the pseudo-terminal, its queue is full) are
// lost and counted.
//
// With an adapter latency set, the bytes for the program pass through the
// model of a USB serial adapter's receive side (sim_latency.h) on their way.
//
// All waits sleep in ppoll(2) and end early when Stop() is called.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AdapterLatency;

enum class WireDir : uint8_t { HostToSim, SimToHost };

struct WireByte {
    WireDir Dir;
    uint8_t Byte;
    bool operator==(const WireByte&) const = default;
};

class SimLine {
public:
    enum class Kind { PtyMaster, Device };
    enum class Io { Ok, Timeout, Stop };
    using Clock = std::chrono::steady_clock;

    SimLine(int fd, Kind kind, int baud);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Set before the line is used.
    void SetPacing(bool on, int burst);
    void SetRecording(bool on);
    // Hands the bytes for the program over as a USB serial adapter with this
    // latency timer does; 0 (the default) hands them over as they arrive.
    // Set before the line is used.
    void SetAdapterLatency(std::chrono::milliseconds timer);

    // The next byte from the program, as the emulator hears it. A timeout
    // below zero waits for ever (until Stop()). With idle set the line counts
    // as idle while it waits (see Idle()), until the byte is taken.
    Io Get(uint8_t& b, std::chrono::milliseconds timeout, bool idle = false);
    // Puts a byte back in front of the received ones.
    void Unget(uint8_t b);
    // Sends bytes to the program; returns when the last has left (paced) or
    // has been handed to the device (or lost, see DroppedBytes()). False
    // when stopped meanwhile.
    bool Put(const std::vector<uint8_t>& bytes);
    // Bytes sent that the program's side did not take, so far.
    long DroppedBytes() const;
    // With pacing and a FIFO burst above 1: the time, summed, that the
    // program's side waited for the FIFO's timeout after the last byte of
    // an answer had arrived, so far (line time the bytes alone do not take).
    std::chrono::nanoseconds FifoHold() const;
    // Sleeps; false when stopped meanwhile.
    bool Sleep(std::chrono::microseconds d);

    // The emulator's own speed.
    int Baud() const;
    // Changes the emulator's own speed after the bytes sent have left.
    void SetBaud(int baud);
    // The speed the program set on the line (pseudo-terminal), or the
    // emulator's own on a device; 0 when it is none of the two speeds.
    int HostBaud() const;
    // True while the two speeds differ on a pseudo-terminal.
    bool Mismatched() const;

    void RequestStop();
    bool Stopping() const;

    // True while the emulator waits in an idle Get() with no byte of the
    // program unread: none queued here, none in the device. Taking a byte and
    // looking are serialised, so that no byte is between the two unseen.
    bool Idle() const;

    std::vector<WireByte> Wire() const;
    void ClearWire();
    long BytesIn() const;
    long BytesOut() const;

private:
    struct Rx {
        uint8_t Byte;
        Clock::time_point Arrival;
    };
    bool ReadMore(Clock::time_point deadline, bool forever);
    bool SleepUntil(Clock::time_point t);
    bool WriteAll(const uint8_t* p, size_t n);
    bool HandOver(const uint8_t* p, size_t n);
    bool PutThroughFifo(const std::vector<uint8_t>& sent, double ratio);
    void HandOverFifo(bool timedOut);
    void RunFifoTimer();
    std::chrono::nanoseconds ByteTime() const;
    void Record(WireDir dir, const uint8_t* p, size_t n);

    int fd_;
    Kind kind_;
    int stopFd_;
    std::atomic<int> baud_;
    bool pace_ = false;
    int burst_ = 1;
    bool record_ = true;

    mutable std::mutex inMu_;  // rx_, idle_ and the reads that fill rx_
    std::deque<Rx> rx_;
    bool idle_ = false;
    Clock::time_point lastArrival_{};
    Clock::time_point lastDeparture_{};

    mutable std::mutex mu_;  // wire record and counters, read by tests
    std::vector<WireByte> wire_;
    long bytesIn_ = 0;
    long bytesOut_ = 0;
    long dropped_ = 0;
    std::chrono::nanoseconds fifoHold_{0};
    std::mutex putMu_;  // sends from the emulator and from tests
    std::unique_ptr<AdapterLatency> adapter_;

    // The receiving FIFO (burst above 1): bytes arrived and not yet handed
    // over, when its timeout runs out, and how long that timeout is.
    std::mutex fifoMu_;  // taken before mu_
    std::condition_variable fifoWake_;
    std::vector<uint8_t> fifo_;
    Clock::time_point fifoDeadline_{};
    std::chrono::nanoseconds fifoTimeout_{0};
    bool fifoStop_ = false;
    std::thread fifoTimer_;
};
