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

namespace session_log_detail {
bool traceOn = false;
}  // namespace session_log_detail

namespace {

constexpr int kBytesPerLine = 32;

struct LogState {
    std::FILE* File = nullptr;
    bool FileTrace = false;
    // The same story on standard error (-v; -vv with the line's bytes),
    // without the time stamps: a person reads it as it happens.
    bool Echo = false;
    bool EchoTrace = false;
    int Baud = 0;
    // The entry of line bytes being gathered.
    char Direction = 0;  // '>' or '<', 0 when none
    int InLine = 0;
    std::string Stamp;  // of the entry being gathered
    std::string Pending;
};

LogState& Log() {
    static LogState state;
    return state;
}

std::string Stamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[48];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03ld ", static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

void WriteEcho(const std::string& text) {
    // On a terminal the line of a progress bar is wiped first; the bar
    // draws itself again below at its next step.
    static const bool terminal = isatty(2) == 1;
    const std::string line = std::string(terminal ? "\r\x1b[K" : "") + "vertan: " + text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
}

void EndEntry() {
    LogState& s = Log();
    if (s.Direction == 0) return;
    if (s.File && s.FileTrace) std::fputs((s.Stamp + s.Pending + "\n").c_str(), s.File);
    if (s.Echo && s.EchoTrace) WriteEcho(s.Pending);
    s.Pending.clear();
    s.Direction = 0;
    s.InLine = 0;
}

void AddByte(char direction, uint8_t byte, int errors) {
    LogState& s = Log();
    if (!(s.File && s.FileTrace) && !(s.Echo && s.EchoTrace)) return;
    if (s.Direction != direction || s.InLine == kBytesPerLine) EndEntry();
    if (s.Direction == 0) {
        s.Direction = direction;
        s.Stamp = Stamp();
        s.Pending = std::to_string(s.Baud) + ' ' + direction;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, errors ? " %02X!%02X" : " %02X", byte, errors & 0xFF);
    s.Pending += buf;
    ++s.InLine;
}

void Line(const std::string& text) {
    LogState& s = Log();
    if (!s.File && !s.Echo) return;
    EndEntry();
    if (s.Echo) WriteEcho(text);
    if (!s.File) return;
    std::fputs((Stamp() + text + "\n").c_str(), s.File);
    std::fflush(s.File);
}

void SetTrace() {
    LogState& s = Log();
    session_log_detail::traceOn = (s.File && s.FileTrace) || (s.Echo && s.EchoTrace);
}

std::string Hex(uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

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

bool OpenSessionLog(const std::string& path, bool trace, std::string* error) {
    CloseSessionLog();
    std::FILE* f = std::fopen(path.c_str(), "ae");
    if (!f) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    static char buffer[64 * 1024];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    Log().File = f;
    Log().FileTrace = trace;
    SetTrace();
    Line(std::string("session starts, process ") + std::to_string(getpid()) + (trace ? ", with trace" : ""));
    return true;
}

void CloseSessionLog() {
    LogState& s = Log();
    if (!s.File) return;
    Line("session ends");
    std::fclose(s.File);
    s.File = nullptr;
    s.FileTrace = false;
    SetTrace();
}

void EchoSessionLog(bool on, bool trace) {
    LogState& s = Log();
    EndEntry();
    s.Echo = on;
    s.EchoTrace = on && trace;
    SetTrace();
}

bool SessionLogOpen() { return Log().File != nullptr || Log().Echo; }

void LogText(std::string_view text) { Line(std::string(text)); }

void session_log_detail::Sent(uint8_t byte) { AddByte('>', byte, 0); }

void session_log_detail::Received(uint8_t byte, int lineErrors) { AddByte('<', byte, lineErrors); }

void TraceLineSpeed(int baud) {
    LogState& s = Log();
    if (s.Baud == baud) return;
    EndEntry();
    s.Baud = baud;
    if (session_log_detail::traceOn) Line("line speed " + std::to_string(baud) + " baud");
}

void LogSystemText(std::string_view text) { Line("system: " + std::string(text)); }

void LoggingOperator::Tell(const Report& r) {
    Line(std::string(OperationText(r.Op)) + ": " + OutcomeText(r.What) + Figures(r));
    Inner->Tell(r);
}

void LoggingOperator::PleaseWait() {
    Line("waiting for the programmer");
    Inner->PleaseWait();
}

void LoggingOperator::WaitOver() { Inner->WaitOver(); }

void LoggingOperator::BeginProgress(Operation op, int32_t total) {
    stopLogged_ = false;
    Line(std::string(OperationText(op)) + ": begins, " + std::to_string(total) + " units");
    Inner->BeginProgress(op, total);
}

void LoggingOperator::Progress(int32_t done, int32_t total) { Inner->Progress(done, total); }

void LoggingOperator::EndProgress() {
    Line("progress ends");
    Inner->EndProgress();
}

bool LoggingOperator::ConfirmDifference(const ByteMismatch& m) {
    const bool goOn = Inner->ConfirmDifference(m);
    Line("difference at " + Mismatch(m) + (goOn ? "" : " (comparison cancelled)"));
    return goOn;
}

void LoggingOperator::ReportWriteError(const ByteMismatch& m) {
    Line("write error at " + Mismatch(m));
    Inner->ReportWriteError(m);
}

bool LoggingOperator::StopRequested() {
    const bool stop = Inner->StopRequested();
    if (stop && !stopLogged_) {
        Line("stop requested");
        stopLogged_ = true;
    }
    return stop;
}

void LoggingOperator::Refresh() { Inner->Refresh(); }

Operator* LoggedOperator(Operator* inner, LoggingOperator& wrapper) {
    if (!SessionLogOpen() || !inner) return inner;
    wrapper.Inner = inner;
    return &wrapper;
}
