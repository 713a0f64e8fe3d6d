// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/chip_checks.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/operator.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "ops/operation.h"

namespace {

constexpr uint8_t kYes = 0x55;
// A range walk sends one command per this many addresses, whatever the
// chip's data width.
constexpr int32_t kWalkStep = 4096;

// What a check is called and what its two verdicts are.
struct CheckOutcomes {
    Operation Op;
    Outcome Yes;
    Outcome No;
};

// The blank check and the RAM test: one command and one verdict per step of
// 4096 addresses over the working range.
void RangeWalk(UnitContext& u, int16_t supported, uint8_t operation, const CheckOutcomes& t) {
    UnitContext& s = u;
    if (supported == 0) {
        TellOutcome(u.Op(), Outcome::NotSupported, t.Op);
        return;
    }
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.StartAddress + kWalkStep - 1;
    s.DoneCount = 0;
    s.TotalCount = s.RangeEnd - s.RangeStart + 1;
    u.Op().BeginProgress(t.Op, s.TotalCount);
    s.OperationCode = operation;
    s.OpStatus = osDone;
    while (s.DoneCount < s.TotalCount && s.OpStatus == osDone) {
        if (s.EndAddress > s.RangeEnd) s.EndAddress = s.RangeEnd;
        s.DoneCount = std::min(s.DoneCount + kWalkStep, s.TotalCount);
        u.Op().Progress(s.DoneCount, s.TotalCount);
        if (SendCommand(u) != 0)
            s.OpStatus = osExchangeFailed;
        else if (ReceiveStatus(u, s.StatusBuf, s.StatusLen) != 0)
            s.OpStatus = osCancelled;
        else if (s.StatusBuf[0] != kYes)
            s.OpStatus = osNegative;
        // A stop request ends the walk whatever this step gave; a key stays
        // for the application.
        if (KeyAbortWaiting(u)) s.OpStatus = osAborted;
        s.StartAddress += kWalkStep;
        s.EndAddress += kWalkStep;
    }
    u.Op().EndProgress();
    switch (s.OpStatus) {
    case osDone: TellOutcome(u.Op(), t.Yes, t.Op); break;
    case osNegative: TellOutcome(u.Op(), t.No, t.Op); break;
    case osAborted: break;
    default: ReportExchangeError(u, t.Op); break;
    }
}

// Erase and the security bit: one command for the whole range; the
// programmer's work is covered by the wait for its verdict.
void SingleCommand(UnitContext& u, int16_t supported, uint8_t operation, const CheckOutcomes& t) {
    UnitContext& s = u;
    if (supported == 0) {
        TellOutcome(u.Op(), Outcome::NotSupported, t.Op);
        return;
    }
    // The wait covers the whole command, the link's own resynchronising
    // inside it included, and ends once the verdict is told.
    const WaitingNotice wait(u.Op());
    s.OperationCode = operation;
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.RangeEnd;
    s.OpStatus = osExchangeFailed;
    if (SendCommand(u) == 0 && ReceiveStatus(u, s.StatusBuf, s.StatusLen) == 0) s.OpStatus = osDone;
    if (s.OpStatus != osDone)
        ReportExchangeError(u, t.Op);
    else
        TellOutcome(u.Op(), s.StatusBuf[0] == kYes ? t.Yes : t.No, t.Op);
}

}  // namespace

void BlankCheck(UnitContext& u) {
    RangeWalk(u, u.OpSupportedBlankCheck, opBlankCheck, {Operation::BlankCheck, Outcome::Blank, Outcome::NotBlank});
}

void RamTest(UnitContext& u) {
    RangeWalk(u, u.OpSupportedRamTest, opRamTest, {Operation::RamTest, Outcome::RamTestPassed, Outcome::RamTestFailed});
}

void EraseChip(UnitContext& u) {
    SingleCommand(u, u.OpSupportedErase, opErase, {Operation::Erase, Outcome::Erased, Outcome::EraseFailed});
}

void SetSecurityBit(UnitContext& u) {
    SingleCommand(u, u.OpSupportedSecurityBit, opSecurityBit,
                  {Operation::SecurityBit, Outcome::SecurityBitSet, Outcome::SecurityBitFailed});
}

void ReadIdentification(UnitContext& u) {
    UnitContext& s = u;
    if (s.OpSupportedReadId == 0) {
        TellOutcome(u.Op(), Outcome::NotSupported, Operation::ReadId);
        return;
    }
    const WaitingNotice wait(u.Op());
    s.OperationCode = opReadId;
    static constexpr int32_t kLowIds[] = {0x00, 0x01};
    static constexpr int32_t kHighIds[] = {0x30, 0x31, 0x60};
    const std::span<const int32_t> addresses =
        s.FamilyCode == 0 || s.FamilyCode == 2 ? std::span<const int32_t>(kLowIds) : std::span<const int32_t>(kHighIds);
    s.OpStatus = osDone;
    size_t slot = 0;
    for (int32_t address : addresses) {
        if (s.OpStatus != osDone) break;
        s.StartAddress = s.EndAddress = address;
        // One address is one unit: one byte, two for a word-wide chip. Its
        // bytes go into the slot and the one behind it; the second byte of
        // the last reply lands in the spare byte behind the three. Only an
        // accepted reply reaches IdBytes.
        uint8_t reply[4] = {};
        uint16_t unusedSum = 0;
        if (SendCommand(u) != 0 || ReceiveBlock(u, reply, 0, unusedSum) != 0) {
            s.OpStatus = osExchangeFailed;
        } else {
            const size_t n = std::min<size_t>(static_cast<size_t>(DataBlockLength(u)), sizeof s.IdBytes - slot);
            std::memcpy(s.IdBytes + slot, reply, n);
        }
        ++slot;
    }
    if (s.OpStatus == osDone) {
        TellOutcome(u.Op(), Outcome::IdRead, Operation::ReadId);
        u.Op().Refresh();
    } else {
        ReportExchangeError(u, Operation::ReadId);
    }
}
