// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/session_log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/operator.h"
#include "core/outcome_text.h"
#include "core/stop_signal.h"
#include "text/write_all.h"

namespace {

// Turns a session's events into lines for a log file, standard error or both. Text goes out at
// once through Line, while traced bytes gather in one pending entry until the direction changes,
// the line fills or a text line arrives; ending that entry first keeps the log in the order things
// happened. LoggingOperator feeds the same path and hands each call on to the operator it wraps.
constexpr int kBytesPerLine = 32;

std::string Stamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[48];
    // strftime returns the length written, so the milliseconds go straight after the seconds:
    // 123456 microseconds add ".123 ".
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03ld ", static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

// `digits` is a minimum width, so larger values are not cut: 0x1F with 4 digits gives "001F".
std::string Hex(uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// Zero figures are left out, except the sum of a chip read or a file load, where 0 is a result
// too. Ports count from 0, so Port 1 prints as COM2. Each figure brings its own leading space.
std::string Figures(const Report& r) {
    std::string out;
    if (r.Bytes != 0) out += " bytes=" + std::to_string(r.Bytes);
    if (r.Sum != 0 || r.What == Outcome::ChipRead || r.What == Outcome::FileLoaded) out += " sum=" + Hex(r.Sum, 4);
    if (r.Count != 0) out += " count=" + std::to_string(r.Count);
    if (r.Line != 0) out += " line=" + std::to_string(r.Line);
    if (r.What == Outcome::PortUnavailable) out += " port=COM" + std::to_string(r.Port + 1);
    if (!r.Path.empty()) out += " file=" + r.Path;
    if (!r.Reason.empty()) out += " reason=" + r.Reason;
    return out;
}

std::string Mismatch(const ByteMismatch& m) {
    return Hex(m.Address, 5) + ": chip " + Hex(m.Written, 2) + ", due " + Hex(m.Due, 2);
}

}  // namespace

SessionLog::~SessionLog() { Close(); }

void SessionLog::WriteEcho(const std::string& text) const {
    // On a terminal the line of a progress bar is wiped first; the bar
    // draws itself again below at its next step.
    const std::string line = std::string(terminal_ ? "\r\x1b[K" : "") + "vertan: " + text + "\n";
    // Nobody reads standard error any more: that stops the run as a closed
    // output does.
    if (!WriteAll(2, line.data(), line.size()) && errno == EPIPE) RecordOutputClosed();
}

void SessionLog::EndEntry() {
    if (direction_ == 0) return;
    // The stamp is that of the entry's first byte, not of this moment. There is no flush here: the
    // text stays in the file's buffer until Line flushes it or the buffer fills.
    if (file_ && fileTrace_) std::fputs((stamp_ + pending_ + "\n").c_str(), file_);
    if (echo_ && echoTrace_) WriteEcho(pending_);
    pending_.clear();
    direction_ = 0;
    inLine_ = 0;
}

void SessionLog::AddByte(char direction, uint8_t byte, int errors) {
    if (!(file_ && fileTrace_) && !(echo_ && echoTrace_)) return;
    // 40 bytes sent in a row give one line of 32 and one of 8.
    if (direction_ != direction || inLine_ == kBytesPerLine) EndEntry();
    if (direction_ == 0) {
        direction_ = direction;
        stamp_ = Stamp();
        pending_ = std::to_string(baud_) + ' ' + direction;
    }
    char buf[8];
    // Byte 55 with error bits 08 becomes " 55!08"; the mask keeps the bits to two digits, so the
    // text fits `buf`.
    std::snprintf(buf, sizeof buf, errors ? " %02X!%02X" : " %02X", byte, errors & 0xFF);
    pending_ += buf;
    ++inLine_;
}

void SessionLog::Line(const std::string& text) {
    if (!file_ && !echo_) return;
    EndEntry();
    if (echo_) WriteEcho(text);
    if (!file_) return;
    std::fputs((Stamp() + text + "\n").c_str(), file_);
    // Also pushes out the trace entries buffered before this line.
    std::fflush(file_);
}

// Tracing() reads this cached result, so it must be worked out again after any change to the file,
// the echo or their trace flags.
void SessionLog::SetTrace() { traceOn_ = (file_ && fileTrace_) || (echo_ && echoTrace_); }

bool SessionLog::Open(const std::string& path, bool trace, std::string* error) {
    // An earlier log is ended even if the new one then fails to open.
    Close();
    std::FILE* f = std::fopen(path.c_str(), "ae");
    if (!f) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    constexpr std::size_t kBufferSize = 64 * 1024;
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    // setvbuf must come before the first write, and the buffer must outlive the stream; the
    // destructor closes the file before the members go.
    std::setvbuf(f, buffer_.get(), _IOFBF, kBufferSize);
    file_ = f;
    fileTrace_ = trace;
    SetTrace();
    Line(std::string("session starts, process ") + std::to_string(getpid()) + (trace ? ", with trace" : ""));
    return true;
}

void SessionLog::Close() {
    if (!file_) return;
    Line("session ends");
    std::fclose(file_);
    // Makes a second Close, such as the destructor's, do nothing.
    file_ = nullptr;
    fileTrace_ = false;
    SetTrace();
}

void SessionLog::Echo(bool on, bool trace) {
    // The pending entry goes out under the old settings.
    EndEntry();
    echo_ = on;
    echoTrace_ = on && trace;
    if (on) terminal_ = isatty(2) == 1;
    SetTrace();
}

void SessionLog::LineSpeed(int baud) {
    if (baud_ == baud) return;
    EndEntry();
    // Kept even without a trace, so that one switched on later starts with the right speed.
    baud_ = baud;
    if (traceOn_) Line("line speed " + std::to_string(baud) + " baud");
}

void LoggingOperator::Tell(const Report& r) {
    Log->Line(std::string(OperationText(r.Op)) + ": " + OutcomeText(r.What) + Figures(r));
    Inner->Tell(r);
}

void LoggingOperator::PleaseWait() {
    Log->Line("waiting for the programmer");
    Inner->PleaseWait();
}

void LoggingOperator::WaitOver() { Inner->WaitOver(); }

void LoggingOperator::BeginProgress(Operation op, int32_t total) {
    stopLogged_ = false;
    Log->Line(std::string(OperationText(op)) + ": begins, " + std::to_string(total) + " units");
    Inner->BeginProgress(op, total);
}

void LoggingOperator::Progress(int32_t done, int32_t total) { Inner->Progress(done, total); }

void LoggingOperator::EndProgress() {
    Log->Line("progress ends");
    Inner->EndProgress();
}

bool LoggingOperator::ConfirmDifference(const ByteMismatch& m) {
    // Asked first, because the answer is part of the logged line.
    const bool goOn = Inner->ConfirmDifference(m);
    Log->Line("difference at " + Mismatch(m) + (goOn ? "" : " (comparison cancelled)"));
    return goOn;
}

void LoggingOperator::ReportWriteError(const ByteMismatch& m) {
    Log->Line("write error at " + Mismatch(m));
    Inner->ReportWriteError(m);
}

bool LoggingOperator::StopRequested() {
    const bool stop = Inner->StopRequested();
    // A stop that stays requested is logged once until BeginProgress clears the flag, but reported
    // to the caller every time.
    if (stop && !stopLogged_) {
        Log->Line("stop requested");
        stopLogged_ = true;
    }
    return stop;
}

void LoggingOperator::Refresh() { Inner->Refresh(); }

Operator* LoggedOperator(SessionLog* log, Operator* inner, LoggingOperator& wrapper) {
    // The choice is made at this call: a log opened afterwards is not picked up through the
    // `inner` returned here. Echo alone counts as open.
    if (!log || !log->IsOpen() || !inner) return inner;
    wrapper.Inner = inner;
    wrapper.Log = log;
    return &wrapper;
}
