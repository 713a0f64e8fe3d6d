// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's side of a recorded session, played back to the program.
//
// A session recorded by the program's trace holds every byte that went over
// the line, in the order the program saw them, with the time and the line
// speed. The player stands where the unit stood: it takes the program's
// bytes as they come, step by step, and at each unit step sends what the
// unit sent then, after the same pause behind the step before it. So the
// program meets the same replies, blocks, statuses, garbled bytes and
// silences as on the day the fault was seen, and does what it did then.
//
// Where the program sends something else than the recording holds (another
// byte, another line speed, bytes past the recording's end), the player
// notes a divergence and carries on by the recording's byte counts: a
// replay is a test of the program, and a difference is its result.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_line.h"

struct ReplayStep {
    WireDir Dir = WireDir::HostToSim;
    std::vector<uint8_t> Bytes;
    // When the first byte went over the line, counted from the start of
    // the session.
    std::chrono::microseconds At{0};
    int Baud = 0;  // the line speed then; 0 when not recorded
};

struct ReplayScript {
    std::vector<ReplayStep> Steps;
};

// Adjacent steps of one direction as one; the script of a wire record that
// carries no times (all steps at 0).
ReplayScript ScriptFromWire(const std::vector<WireByte>& wire, int baud = 0);

// What a session log held besides the script.
struct TraceLogInfo {
    int Sessions = 0;     // sessions in the log ("session starts" lines)
    int Session = 0;      // the one taken, from 1
    long ErrorBytes = 0;  // bytes the program received with a line error
};

// Reads the line trace of one session of the program's session log
// ("--log FILE --trace"). Each entry of the trace,
//   2026-12-24 04:10:31.123 9600 > 07 21 05 00 00 00 00 7F FF A4
//   2026-12-24 04:10:31.135 9600 < 55
// becomes a step: ">" the program sent, "<" it received (a byte with a line
// error, "C3!08", counts with its value: a pseudo-terminal carries no
// framing to give it back), at its time and line speed. The other lines of
// the log are passed over. `session` picks one (from 1); 0 takes the last
// session that holds trace entries. False with *error when there is no such
// session or it holds no trace.
bool ReadTraceLog(std::istream& in, int session, ReplayScript* script, TraceLogInfo* info, std::string* error);

struct ReplayOptions {
    // The unit's steps keep their recorded pause behind the step before
    // them; off, they go out as soon as their turn comes.
    bool KeepTiming = true;
    bool Verbose = false;  // log every step
    // Receives every log line; null writes divergences (and with Verbose
    // all lines) to stderr.
    std::function<void(const std::string&)> Log;
};

class ReplayPlayer {
public:
    ReplayPlayer(ReplayScript script, ReplayOptions options);
    ~ReplayPlayer();
    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    // Starts playing on fd (not owned; open until Stop). On a pseudo-terminal
    // master the program's line speed is read and compared with the
    // recording's; on a device the player sets the recorded speed itself.
    void Start(int fd, SimLine::Kind kind);
    // Stops the thread; safe to call twice.
    void Stop();

    // Waits until every step has been played. False on timeout.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    std::size_t StepsPlayed() const;
    std::size_t StepCount() const { return script_.Steps.size(); }

    // Every byte of the replay on the wire, as the emulator records its own.
    std::vector<WireByte> Wire() const;
    // Where the program left the recording, one line each.
    std::vector<std::string> Divergences() const;

private:
    enum class Io { Ok, Timeout, Stop };
    using Clock = std::chrono::steady_clock;

    void Run();
    Io Read(std::vector<uint8_t>& into, std::size_t count, Clock::time_point deadline, bool forever);
    bool Write(const std::vector<uint8_t>& bytes);
    bool SleepUntil(Clock::time_point t);
    int HostBaud() const;
    void SetDeviceBaud(int baud);
    void Record(WireDir dir, const std::vector<uint8_t>& bytes);
    void Diverge(const std::string& text);
    void LogLine(const std::string& text, bool divergence);

    ReplayScript script_;
    ReplayOptions options_;
    int fd_ = -1;
    SimLine::Kind kind_ = SimLine::Kind::PtyMaster;
    int stopFd_ = -1;
    int deviceBaud_ = 0;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<std::size_t> played_{0};

    mutable std::mutex mu_;
    std::vector<WireByte> wire_;
    std::vector<std::string> divergences_;
};
