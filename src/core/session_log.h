// SPDX-License-Identifier: GPL-3.0-or-later
// The session log (--log FILE): what the program did, line by line with the
// local time to the millisecond, so that an operator can send it with a
// fault report. The screen program and the command line keep the same log.
//
// Without the trace it holds the start of the session, every outcome the
// operator is told with its figures, the progress begun and ended, the
// differences and write errors reported and a stop asked for. With the
// trace (--trace) it also holds every byte on the line, both directions,
// with the line speed: consecutive bytes of one direction make one entry (a
// packet, a reply, a block, a status, an acknowledgement), 32 bytes to a
// line:
//   2026-12-24 04:10:31.123 9600 > 07 21 05 00 00 00 00 7F FF A4
//   2026-12-24 04:10:31.135 9600 < 55
// ">" goes to the programmer, "<" comes from it; a byte received with a
// line error is followed by "!" and the error bits (08 framing, 10 break,
// 02 overrun). The system's own error texts (opening the port, a device
// lost) are logged as they come. The log is appended to, never truncated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/operator.h"

// One session's log, owned by the face that opens it (the screen program,
// a command-line run); a unit reaches it through UnitContext::Log, null when
// there is none.
class SessionLog {
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Opens (creates or appends to) the log; `trace` adds the line's bytes.
    // False with the system's reason in *error when the file cannot be opened.
    bool Open(const std::string& path, bool trace, std::string* error);
    // Writes what is pending and closes the log. Nothing when none is open.
    void Close();
    // True while a log is open or echoed.
    bool IsOpen() const { return file_ != nullptr || echo_; }

    // The log's lines also on standard error, each after "vertan: " and
    // without the time (-v); with `trace` the line's bytes too (-vv). Works
    // with or without a log file.
    void Echo(bool on, bool trace);

    // One line of text (UTF-8).
    void Text(std::string_view text) { Line(std::string(text)); }
    // True while the line's bytes are wanted.
    bool Tracing() const { return traceOn_; }
    void Sent(uint8_t byte) { AddByte('>', byte, 0); }
    void Received(uint8_t byte, int lineErrors) { AddByte('<', byte, lineErrors); }
    // The speed the line is set to from now on.
    void LineSpeed(int baud);
    // A system error text of the link (logged with or without the trace).
    void SystemText(std::string_view text) { Line("system: " + std::string(text)); }
    void Line(const std::string& text);

private:
    void EndEntry();
    void AddByte(char direction, uint8_t byte, int errors);
    void SetTrace();
    void WriteEcho(const std::string& text) const;

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the file's buffer
    bool fileTrace_ = false;
    // The same story on standard error (-v; -vv with the line's bytes),
    // without the time stamps: a person reads it as it happens.
    bool echo_ = false;
    bool echoTrace_ = false;
    bool terminal_ = false;  // standard error is a terminal
    bool traceOn_ = false;
    int baud_ = 0;
    // The entry of line bytes being gathered.
    char direction_ = 0;  // '>' or '<', 0 when none
    int inLine_ = 0;
    std::string stamp_;  // of the entry being gathered
    std::string pending_;
};

// The calls below the faces, on the unit's log (null: no log, nothing done).
inline void LogText(SessionLog* log, std::string_view text) {
    if (log) log->Text(text);
}
// The line's bytes, for the trace; one test of the pointer per byte when
// there is no log.
inline void TraceSent(SessionLog* log, uint8_t byte) {
    if (log && log->Tracing()) log->Sent(byte);
}
inline void TraceReceived(SessionLog* log, uint8_t byte, int lineErrors) {
    if (log && log->Tracing()) log->Received(byte, lineErrors);
}
inline void TraceLineSpeed(SessionLog* log, int baud) {
    if (log) log->LineSpeed(baud);
}
inline void LogSystemText(SessionLog* log, std::string_view text) {
    if (log) log->SystemText(text);
}

// Every call logged, then handed to the operator it wraps.
class LoggingOperator : public Operator {
public:
    Operator* Inner = nullptr;
    SessionLog* Log = nullptr;  // the log written to, not owned

    void Tell(const Report& r) override;
    void PleaseWait() override;
    void WaitOver() override;
    void BeginProgress(Operation op, int32_t total) override;
    void Progress(int32_t done, int32_t total) override;
    void EndProgress() override;
    bool ConfirmDifference(const ByteMismatch& m) override;
    void ReportWriteError(const ByteMismatch& m) override;
    bool StopRequested() override;
    void Refresh() override;

private:
    bool stopLogged_ = false;
};

// `inner` wrapped in `wrapper` (the caller's, living as long as its use) so
// that every call is logged to `log`, then passed on; `inner` itself while
// no log is open.
Operator* LoggedOperator(SessionLog* log, Operator* inner, LoggingOperator& wrapper);
