#include "ops/operation.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/app_state.h"
#include "app/messages.h"
#include "core/stop_signal.h"
#include "link/serial_line.h"
#include "tv/cp866.h"
#include "tv/screen.h"

namespace {

std::function<void(int)>& PauseHook() {
    static std::function<void(int)> hook;
    return hook;
}

}  // namespace

void ProgressBarStep() {
    AppStateRecord& s = AppState;
    int cells = kBarCells;
    if (s.TotalCount > 0) {
        // In floating point, as the count may exceed what 32 * DoneCount
        // holds in 32 bits; DoneCount / TotalCount * 32 is exact wherever
        // the result is a whole number (a multiple of 1/32).
        cells = static_cast<int>(static_cast<double>(s.DoneCount) / static_cast<double>(s.TotalCount) *
                                 kBarCells);
        if (cells < kBarCells) ++cells;
    }
    s.ProgressCells = static_cast<int16_t>(cells);
    for (int i = s.ProgressShown; i < s.ProgressCells; ++i) ConsoleWrite(s.ProgressChar);
    s.ProgressShown = s.ProgressCells;
}

void RedrawProgressBar() {
    ConsoleGotoXY(kBarColumn, kBarRow);
    for (int i = 0; i < AppState.ProgressShown; ++i) ConsoleWrite(AppState.ProgressChar);
}

void OpenOperationWindow(ProgrammerApp* App) {
    OpenProgressWindow(App);
    ConsoleGotoXY(kBarColumn, kBarRow);
}

void ReportExchangeError(ProgrammerApp* App) {
    ShowStatusMessage(MsgExchangeError(), App);
    ResetLink();
}

bool KeyAbortWaiting() { return StopRequested() || KeyPressWaiting(); }

int16_t ChunkUnitsForChip() { return AppState.DataWidth > 8 ? 2048 : 4096; }

int BytesPerUnitForChip() { return AppState.DataWidth > 8 ? 2 : 1; }

std::string HexDigits(uint32_t value, int digits) {
    char buf[16];
    const uint32_t mask = digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1;
    std::snprintf(buf, sizeof buf, "%0*X", digits, value & mask);
    return buf;
}

void OperationPause(int milliseconds) {
    if (PauseHook()) {
        PauseHook()(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetOperationPauseHookForTest(std::function<void(int)> hook) { PauseHook() = std::move(hook); }

const std::string& MsgExchangeError() {
    static const std::string text = "Ошибка обмена данными"_cp;
    return text;
}

const std::string& MsgBufferEmpty() {
    static const std::string text = "Ошибка ! Буфер пуст"_cp;
    return text;
}

const std::string& MsgNotSupported() {
    static const std::string text = "Операция не поддерживается"_cp + kNbsp;
    return text;
}

const std::string& MsgProgrammingError() {
    static const std::string text = "Ошибка программирования"_cp;
    return text;
}

std::string NotSupportedText(const char* whatUtf8) {
    return "Операция \""_cp + Cp866(whatUtf8) + "\" не поддерживается"_cp + kNbsp;
}
