// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/select_chip.h"

#include "chips/catalogue.h"
#include "core/operator.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"

void ApplyChip(UnitContext& u, int16_t index) {
    if (index < 1 || index > u.ChipCount || index > kMaxChips || !u.Cat) return;
    const int16_t oldIndex = u.ChipIndex;
    const uint8_t oldDevice = u.DeviceCode;
    u.ChipIndex = index;
    u.DeviceCode = u.Cat->Chips[static_cast<std::size_t>(index)].DeviceCode;
    u.OperationCode = opSelectChip;
    u.RunningSum = 0;
    // The packet carries the new device code; family, voltages, algorithm
    // and addresses are still the previous chip's.
    if (SendCommand(u) != 0) {
        TellOutcome(u.Op(), Outcome::ExchangeFailed, Operation::SelectChip);
        ResetLink(u);
        u.ChipIndex = oldIndex;
        u.DeviceCode = oldDevice;
        return;
    }
    DeriveChipParameters(u, index);
    u.Op().Refresh();
}
