// SPDX-License-Identifier: GPL-3.0-or-later
// The operator on the 80 x 25 screen: every outcome as its Russian text on
// the message line, the progress as the "Сообщение" window with its bar,
// differences and write errors as boxes, a waiting key press as the stop
// request, and the status panel redrawn on every refresh.
#pragma once

#include <string>

#include "core/operator.h"
#include "core/session_log.h"

struct UnitContext;

// The bar's track in screen coordinates (1-based), 32 cells wide.
inline constexpr int kBarColumn = 25;
inline constexpr int kBarRow = 16;
inline constexpr int kBarCells = 32;

class ScreenOperator : public Operator {
public:
    // The operator of unit `u`, whose message line and progress it keeps.
    explicit ScreenOperator(UnitContext& u) : u(u) {}

    // The message line (ShowStatusMessage) with ScreenText of the report.
    void Tell(const Report& report) override;
    // "Ждите ..." on the message line while any wait lasts; an inner wait's
    // end changes nothing. The end of the outermost wait leaves the last
    // outcome told during the waits standing, or else puts back the text
    // the outermost wait's start replaced.
    void PleaseWait() override;
    void WaitOver() override;
    // OperationName from the operation, the bar emptied (ProgressShown 0),
    // the "Сообщение" window opened and the console cursor put at the start
    // of its track.
    void BeginProgress(Operation op, int32_t total) override;
    // ProgressCells becomes trunc(done / total * 32), plus 1 while below 32;
    // ProgressChar is written (ProgressCells - ProgressShown) times at the
    // console cursor, and ProgressShown then equals ProgressCells.
    void Progress(int32_t done, int32_t total) override;
    // The window removed.
    void EndProgress() override;
    // "Не сравнение по адресу  : AAAAA Записано : WW Должно быть : DD" in a
    // box with OK and Cancel (the answer in AskAnswer); after OK the bar is
    // written again, as the box covered its track.
    bool ConfirmDifference(const ByteMismatch& m) override;
    // "Ошибка записи по адресу : AAAAA Записано : WW Должно быть : DD" in a box.
    void ReportWriteError(const ByteMismatch& m) override;
    // A key press is waiting (it stays queued), or a stop signal has been
    // recorded.
    bool StopRequested() override;
    // The status panel redrawn.
    void Refresh() override;

private:
    UnitContext& u;
    int waits_ = 0;             // waits begun and not yet over
    bool showingWait_ = false;  // "Ждите ..." stands, no outcome told since
    std::string before_;        // what the outermost wait's end leaves standing
};

// Makes `op` the operator of its unit, wrapped in `logged` while the session
// log is kept (vertan --log FILE).
void UseScreenOperator(UnitContext& u, ScreenOperator& op, LoggingOperator& logged);

// The message-line text of an outcome (CP866).
std::string ScreenText(UnitContext& u, const Report& report);

// After a link reset: the message-line text of the port that could not be
// opened (PortProblemText); empty while a device is open.
std::string PortProblemMessage(UnitContext& u);

// "Порт COM1: " (COM2 for any other index) and what is wrong with its device
// in Russian, with the device path (CP866), at most 58 characters, the
// message line's width: a path too long for it keeps its end, after "...".
// Empty for PortFault::None.
std::string PortProblemText(int portIndex, PortFault fault, const std::string& path);

// The operation window's title for the operation of a progress (CP866).
std::string ProgressTitle(Operation op);

// Writes the ProgressShown cells again from the start of the track, the
// cursor ending behind them.
void RedrawProgressBar(UnitContext& u);
