// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/operation.h"

#include <chrono>
#include <thread>

#include "core/unit.h"
#include "link/serial_line.h"

void TellDone(UnitContext& u, Outcome what, Operation op, const std::string& path, int32_t bytes) {
    Report r(what, op);
    r.Path = path;
    r.Bytes = bytes;
    // The sum is whatever RunningSum holds at this moment, so it must be up to date before the
    // call.
    r.Sum = u.RunningSum;
    u.Op().Tell(r);
}

void ReportExchangeError(UnitContext& u, Operation op) {
    TellOutcome(u.Op(), Outcome::ExchangeFailed, op);
    ResetLink(u);
}

bool KeyAbortWaiting(UnitContext& u) { return u.Op().StopRequested(); }

// Splits at the same width as BytesPerUnitForChip, and the two must change together: their
// product, 2048 * 2 or 4096 * 1, is the 4096 bytes of a full chunk.
int16_t ChunkUnitsForChip(const UnitContext& u) { return u.DataWidth > 8 ? 2048 : 4096; }

int BytesPerUnitForChip(const UnitContext& u) { return u.DataWidth > 8 ? 2 : 1; }

void OperationPause(UnitContext& u, int milliseconds) {
    if (u.Settings.Pause) {
        u.Settings.Pause(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
