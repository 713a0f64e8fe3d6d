// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of a transfer on standard error, for an operator watching a
// terminal: a bar with the percentage, the bytes done of all, the rate, the
// time gone and the time left, on one line redrawn in place.
//
// It is drawn only while it is enabled (the command line enables it when
// standard error is a terminal and -q was not given), at most ten times a
// second (the last state always), and wiped when the transfer ends, so that
// what follows on the terminal starts on a clean line. The clock is passed
// in, so that tests see every redraw without waiting.
//
// For a log or a script (--progress on a standard error that is no
// terminal) it is a plain line at the start and at every 5 % ("read 27C256:
// 45% 14745 of 32768 bytes, 5.5 KiB/s, 0:03 left"), or with --json one JSON
// object a line: {"progress": {"done": BYTES, "total": BYTES, "rate":
// BYTES_PER_S, "left": SECONDS}} (rate 0 and left null until a rate is
// known). The rate shown never exceeds what the line can carry
// (SetMaxRate): the first bytes come from the system's buffers at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    // Receives each piece of text for the terminal.
    using Sink = std::function<void(std::string_view)>;

    // The shortest time between two redraws.
    static constexpr std::chrono::milliseconds kRedrawGap{100};

    enum class Style { Terminal, Lines, Json };

    ProgressBar(bool enabled, Sink sink, Style style = Style::Terminal);

    // The most bytes a second the line can carry; 0: no bound.
    void SetMaxRate(double bytesPerSecond) { maxRate_ = bytesPerSecond; }
    // A transfer of `totalBytes` begins; `label` names it ("read 27C256").
    void Begin(std::string label, int64_t totalBytes, Clock::time_point now);
    // `doneBytes` of it are done.
    void Update(int64_t doneBytes, Clock::time_point now);
    // The transfer has ended: the line is wiped.
    void End();
    // A line of text in the bar's place while work without a bar goes on
    // ("erase 28F512: waiting for the programmer"); End wipes it.
    void Note(std::string_view text);

    bool Active() const { return active_; }

    // The line as it is drawn for a state (without the carriage return),
    // at most 79 characters.
    static std::string Line(std::string_view label, int64_t done, int64_t total, double seconds, double maxRate = 0);
    // The plain line and the JSON object of a state (without the line end).
    static std::string PlainLine(std::string_view label, int64_t done, int64_t total, double seconds,
                                 double maxRate = 0);
    static std::string JsonLine(int64_t done, int64_t total, double seconds, double maxRate = 0);

private:
    void Draw(Clock::time_point now);

    bool enabled_;
    Sink sink_;
    Style style_;
    double maxRate_ = 0;
    int lastStep_ = -1;  // the last 5 % step written (Lines, Json)
    bool active_ = false;
    bool drawn_ = false;
    std::string label_;
    int64_t total_ = 0, done_ = 0;
    Clock::time_point start_{}, lastDraw_{};
};
