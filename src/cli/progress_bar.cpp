// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace {

// Each cell stands for a twelfth of the total, so half done shows "######......".
constexpr int kBarCells = 12;
// One column short of the usual 80, so that the line does not wrap; after a wrap "\r" would go
// back only to the start of the last row. The limit counts bytes, not characters.
constexpr std::size_t kLineWidth = 79;

// 1:05 or 1:02:03.
std::string ClockText(double seconds) {
    // Rounds to the nearest second and takes a negative time as 0: 64.6 becomes 65 and "1:05",
    // 3723 becomes "1:02:03".
    const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// The unit a total is shown in, and its size in bytes.
struct Unit {
    const char* Name;
    double Bytes;
};

// The limits are powers of 1024: 1023 stays in B, 1536 is shown in KiB.
Unit UnitOf(double bytes) {
    if (bytes < 1024) return {"B", 1};
    if (bytes < 1024.0 * 1024) return {"KiB", 1024};
    return {"MiB", 1024.0 * 1024};
}

std::string InUnit(double bytes, Unit unit) {
    char buf[32];
    // Plain bytes have no fraction; 1536 in KiB gives "1.5".
    std::snprintf(buf, sizeof buf, unit.Bytes == 1 ? "%.0f" : "%.1f", bytes / unit.Bytes);
    return buf;
}

// Bytes a second so far, within what the line carries; 0 while too early to tell.
double RateOf(int64_t done, double seconds, double maxRate) {
    // 0 stands for "not known": callers must test for it before they divide by the rate.
    if (seconds <= 0.2 || done <= 0) return 0;
    const double rate = static_cast<double>(done) / seconds;
    // The cap keeps a burst into a buffer from promising too much: 1000 bytes in 0.5 s is 2000 a
    // second, but 1500 with a maxRate of 1500. A maxRate of 0 or less means no cap.
    return maxRate > 0 ? std::min(rate, maxRate) : rate;
}

double PartOf(int64_t done, int64_t total) {
    // An empty job counts as complete, which also avoids dividing by zero; the clamp keeps the
    // percentage within 0 to 100.
    return total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled, Sink sink, Style style)
    : enabled_(enabled), sink_(std::move(sink)), style_(style) {}

// With 3000 of 9000 bytes after 2 s and no cap, the line ends "33% 3000 of 9000 bytes, 1.5 KiB/s,
// 0:04 left". While the rate is unknown it stops after "bytes".
std::string ProgressBar::PlainLine(std::string_view label, int64_t done, int64_t total, double seconds,
                                   double maxRate) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(PartOf(done, total) * 100));
    std::string line =
        std::string(label) + ": " + percent + " " + std::to_string(done) + " of " + std::to_string(total) + " bytes";
    const double rate = RateOf(done, seconds, maxRate);
    if (rate > 0) {
        const Unit u = UnitOf(rate);
        line += ", " + InUnit(rate, u) + " " + u.Name + "/s, " + ClockText(static_cast<double>(total - done) / rate) +
                " left";
    }
    return line;
}

// While the rate is unknown "rate" is 0 and "left" is null, so a reader can tell that from 0
// seconds left.
std::string ProgressBar::JsonLine(int64_t done, int64_t total, double seconds, double maxRate) {
    const double rate = RateOf(done, seconds, maxRate);
    std::string left = "null";
    if (rate > 0) left = std::to_string(static_cast<long long>(static_cast<double>(total - done) / rate + 0.5));
    return "{\"progress\":{\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total) +
           ",\"rate\":" + std::to_string(static_cast<long long>(rate + 0.5)) + ",\"left\":" + left + "}}";
}

std::string ProgressBar::Line(std::string_view label, int64_t done, int64_t total, double seconds, double maxRate) {
    const double part = PartOf(done, total);
    // Rounds down, so the bar is full only when all is done: 99 % fills 11 of the 12 cells.
    const int cells = static_cast<int>(part * kBarCells);
    std::string bar(static_cast<std::size_t>(cells), '#');
    bar.resize(kBarCells, '.');
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));

    std::string rate = "--", left = "--:--";
    if (const double perSecond = RateOf(done, seconds, maxRate); perSecond > 0) {
        const Unit u = UnitOf(perSecond);
        rate = InUnit(perSecond, u) + " " + u.Name + "/s";
        left = ClockText(static_cast<double>(total - done) / perSecond);
    }
    // The total picks the unit for both numbers, so it does not change along the way: 512 of 65536
    // bytes shows as "0.5/64.0 KiB".
    const Unit u = UnitOf(static_cast<double>(total));
    std::string line = std::string(label) + " [" + bar + "] " + percent + " " + InUnit(static_cast<double>(done), u) +
                       "/" + InUnit(static_cast<double>(total), u) + " " + u.Name + " " + rate + " " +
                       ClockText(seconds) + " eta " + left;
    if (line.size() > kLineWidth) line.erase(0, line.size() - kLineWidth);  // the label gives way
    return line;
}

void ProgressBar::Begin(std::string label, int64_t totalBytes, Clock::time_point now) {
    active_ = true;
    drawn_ = false;
    // Below every real step, the first of which is 0; Draw then sets it to the step shown.
    lastStep_ = -1;
    label_ = std::move(label);
    total_ = totalBytes;
    done_ = 0;
    start_ = now;
    Draw(now);
}

void ProgressBar::Update(int64_t doneBytes, Clock::time_point now) {
    if (!active_) return;
    done_ = std::clamp<int64_t>(doneBytes, 0, total_);
    if (style_ != Style::Terminal) {
        // A line at every 5 % step, however soon it comes.
        if (static_cast<int>(PartOf(done_, total_) * 20) > lastStep_) Draw(now);
        return;
    }
    // Redraws closer together than kRedrawGap are dropped, except the one that reaches the total,
    // so the last state is always shown.
    if (drawn_ && done_ < total_ && now - lastDraw_ < kRedrawGap) return;
    Draw(now);
}

void ProgressBar::End() {
    if (!active_) return;
    active_ = false;
    // Wipes the line for whatever is printed next. Lines and JSON objects already written stay,
    // and a second End does nothing.
    if (enabled_ && drawn_ && style_ == Style::Terminal) sink_("\r\x1b[K");
}

void ProgressBar::Note(std::string_view text) {
    // Counts as active, so that End wipes the note as it would a bar.
    active_ = true;
    drawn_ = enabled_;
    if (!enabled_ || style_ == Style::Json) return;  // a script reads the outcome
    if (style_ == Style::Lines)
        sink_(std::string(text) + "\n");
    else
        sink_("\r" + std::string(text.substr(0, kLineWidth)) + "\x1b[K");
}

void ProgressBar::Draw(Clock::time_point now) {
    if (!enabled_) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Update compares against this step, so it is recorded with each drawing, whatever the style.
    lastStep_ = static_cast<int>(PartOf(done_, total_) * 20);
    if (style_ == Style::Lines)
        sink_(PlainLine(label_, done_, total_, seconds, maxRate_) + "\n");
    else if (style_ == Style::Json)
        sink_(JsonLine(done_, total_, seconds, maxRate_) + "\n");
    else
        sink_("\r" + Line(label_, done_, total_, seconds, maxRate_) + "\x1b[K");
    drawn_ = true;
    lastDraw_ = now;
}
