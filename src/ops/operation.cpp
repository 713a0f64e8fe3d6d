// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/operation.h"

#include <chrono>
#include <thread>

#include "core/app_state.h"
#include "link/serial_line.h"

namespace {

std::function<void(int)>& PauseHook() {
    static std::function<void(int)> hook;
    return hook;
}

}  // namespace

void TellDone(Outcome what, Operation op, const std::string& path, int32_t bytes) {
    Report r(what, op);
    r.Path = path;
    r.Bytes = bytes;
    r.Sum = AppState.RunningSum;
    TheOperator().Tell(r);
}

void ReportExchangeError(Operation op) {
    TellOutcome(Outcome::ExchangeFailed, op);
    ResetLink();
}

bool KeyAbortWaiting() { return TheOperator().StopRequested(); }

int16_t ChunkUnitsForChip() { return AppState.DataWidth > 8 ? 2048 : 4096; }

int BytesPerUnitForChip() { return AppState.DataWidth > 8 ? 2 : 1; }

void OperationPause(int milliseconds) {
    if (PauseHook()) {
        PauseHook()(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetOperationPauseHookForTest(std::function<void(int)> hook) { PauseHook() = std::move(hook); }
