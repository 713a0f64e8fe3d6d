// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands that move no data: blank, ramtest, erase, lock and id;
// with --map the blank check goes on past data, chunk by chunk, for a
// picture of the whole chip.
#include <algorithm>
#include <cstdio>

#include "cli/subcommands.h"
#include "core/unit.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"

namespace {

struct Check {
    const char* Name;     // the subcommand
    const char* Refused;  // "does not allow ..."
    int16_t UnitContext::*Flag;
    void (*Run)(UnitContext&);
    Outcome Yes, No;
    const char* YesText;
    const char* NoText;
    Verdict NoVerdict;
    bool Walks;  // walks the range with a progress (blank, ramtest)
};

// The blank check walks the range in steps of this many addresses.
constexpr int32_t kBlankStep = 4096;

// The blank check one step at a time, each step its own run, so that a step
// holding data does not end the walk: the state of every step, NotReached
// from where the walk stopped (an interrupt, the link). The range and the
// last run's status are left as a single walk leaves them.
std::vector<ChunkState> BlankCheckByChunk(UnitContext& u, CommandLineOperator& op) {
    UnitContext& st = u;
    const int32_t start = st.RangeStart, end = st.RangeEnd;
    std::vector<ChunkState> chunks(static_cast<std::size_t>((end - start) / kBlankStep + 1), ChunkState::NotReached);
    op.BeginSpan(end - start + 1);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        st.RangeStart = start + static_cast<int32_t>(i) * kBlankStep;
        st.RangeEnd = std::min(end, st.RangeStart + kBlankStep - 1);
        op.SpanAt(st.RangeStart - start);
        BlankCheck(u);
        if (st.OpStatus == osDone)
            chunks[i] = ChunkState::Blank;
        else if (st.OpStatus == osNegative)
            chunks[i] = ChunkState::Data;
        else
            break;
    }
    op.EndSpan();
    st.RangeStart = start;
    st.RangeEnd = end;
    return chunks;
}

int RunCheck(const DeviceOptions& device, const Check& c, bool map = false) {
    Session s(c.Name, device);
    UnitContext& u = s.u;
    if (!s.Prepare() || !s.Allows(u.*c.Flag, c.Refused) || !s.Connect()) return s.ExitStatus();
    OperationResult r = s.NewResult(c.Name);
    s.Op().Begin(std::string(c.Name) + " " + s.ChipName());
    std::vector<ChunkState> chunks;
    if (map) {
        chunks = BlankCheckByChunk(u, s.Op());
        AttachChipMap(u, r, chunks, kBlankStep);
        const bool reached = std::find(chunks.begin(), chunks.end(), ChunkState::NotReached) == chunks.end();
        const bool data = std::find(chunks.begin(), chunks.end(), ChunkState::Data) != chunks.end();
        if (reached) TellOutcome(u.Op(), data ? c.No : c.Yes, Operation::BlankCheck);
    } else {
        c.Run(u);
    }
    s.Stop(r);
    if (!s.FailedAsAnyOperation(r)) {
        const Report* last = s.Op().Last();
        if (c.Walks) {
            r.HasBytes = true;
            r.Bytes = int64_t{u.RangeEnd - u.RangeStart + 1} * BytesPerUnitForChip(u);
        }
        if (last && last->What == c.Yes) {
            r.Detail = c.YesText;
        } else if (last && last->What == c.No) {
            r.Result = c.NoVerdict;
            r.Detail = c.NoText;
        } else {
            r.Result = Verdict::LinkError;
            r.Detail = "link error";
            r.Message = std::string("the ") + c.Name + " ended without a verdict";
        }
    }
    s.Emit(r);
    return s.ExitStatus();
}

}  // namespace

int RunBlankCheck(const DeviceOptions& device, bool map) {
    return RunCheck(device,
                    {"blank", "the blank check", &UnitContext::OpSupportedBlankCheck, BlankCheck, Outcome::Blank,
                     Outcome::NotBlank, "blank", "not blank", Verdict::NotBlank, true},
                    map);
}

int RunRamTest(const DeviceOptions& device) {
    return RunCheck(device,
                    {"ramtest", "the RAM test", &UnitContext::OpSupportedRamTest, RamTest, Outcome::RamTestPassed,
                     Outcome::RamTestFailed, "RAM test passed", "RAM test failed", Verdict::RamError, true});
}

int RunErase(const DeviceOptions& device) {
    return RunCheck(device, {"erase", "erasing", &UnitContext::OpSupportedErase, EraseChip, Outcome::Erased,
                             Outcome::EraseFailed, "erased", "erase failed", Verdict::WriteError, false});
}

int RunLock(const DeviceOptions& device) {
    return RunCheck(device, {"lock", "setting the security bit", &UnitContext::OpSupportedSecurityBit, SetSecurityBit,
                             Outcome::SecurityBitSet, Outcome::SecurityBitFailed, "security bit set",
                             "security bit not set", Verdict::WriteError, false});
}

int RunReadId(const DeviceOptions& device) {
    Session s("id", device);
    UnitContext& u = s.u;
    if (!s.Prepare() || !s.Allows(u.OpSupportedReadId, "reading the identification") || !s.Connect())
        return s.ExitStatus();
    OperationResult r = s.NewResult("id");
    r.HasRange = false;
    s.Op().Begin("id " + s.ChipName());
    ReadIdentification(u);
    s.Stop(r);
    if (!s.FailedAsAnyOperation(r)) {
        // EPROM and FLASH answer at two addresses, the others at three.
        const int count = u.FamilyCode == 0 || u.FamilyCode == 2 ? 2 : 3;
        r.HasId = true;
        for (int i = 0; i < count; ++i) {
            r.Id.push_back(u.IdBytes[i]);
            char b[4];
            std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", u.IdBytes[i]);
            r.Detail += b;
        }
    }
    s.Emit(r);
    return s.ExitStatus();
}
