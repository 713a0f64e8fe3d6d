// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/select_chip.h"

#include "chips/catalogue.h"
#include "core/app_state.h"
#include "core/operator.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"

void ApplyChip(int16_t index) {
    if (index < 1 || index > AppState.ChipCount || index > kMaxChips) return;
    const int16_t oldIndex = AppState.ChipIndex;
    const uint8_t oldDevice = AppState.DeviceCode;
    AppState.ChipIndex = index;
    AppState.DeviceCode = Chips[index].DeviceCode;
    AppState.OperationCode = opSelectChip;
    AppState.RunningSum = 0;
    // The packet carries the new device code; family, voltages, algorithm
    // and addresses are still the previous chip's.
    if (SendCommand() != 0) {
        TellOutcome(Outcome::ExchangeFailed, Operation::SelectChip);
        ResetLink();
        AppState.ChipIndex = oldIndex;
        AppState.DeviceCode = oldDevice;
        return;
    }
    DeriveChipParameters(index);
    TheOperator().Refresh();
}
