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
#include <string>
#include <string_view>

#include "core/operator.h"

// Opens (creates or appends to) the log; `trace` adds the line's bytes.
// False with the system's reason in *error when the file cannot be opened.
bool OpenSessionLog(const std::string& path, bool trace, std::string* error);
// Writes what is pending and closes the log. Nothing when none is open.
void CloseSessionLog();
// True while a log is open or echoed.
bool SessionLogOpen();

// The log's lines also on standard error, each after "vertan: " and
// without the time (-v); with `trace` the line's bytes too (-vv). Works
// with or without a log file.
void EchoSessionLog(bool on, bool trace);

// One line of text (UTF-8).
void LogText(std::string_view text);

namespace session_log_detail {
extern bool traceOn;
void Sent(uint8_t byte);
void Received(uint8_t byte, int lineErrors);
}  // namespace session_log_detail

// The line's bytes, for the trace; nothing unless tracing (one test of a
// flag per byte).
inline void TraceSent(uint8_t byte) {
    if (session_log_detail::traceOn) session_log_detail::Sent(byte);
}
inline void TraceReceived(uint8_t byte, int lineErrors) {
    if (session_log_detail::traceOn) session_log_detail::Received(byte, lineErrors);
}
// The speed the line is set to from now on.
void TraceLineSpeed(int baud);
// A system error text of the link (logged with or without the trace).
void LogSystemText(std::string_view text);

// Every call logged, then handed to the operator it wraps.
class LoggingOperator : public Operator {
public:
    Operator* Inner = nullptr;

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
// that every call is logged, then passed on; `inner` itself while no log is
// open.
Operator* LoggedOperator(Operator* inner, LoggingOperator& wrapper);
