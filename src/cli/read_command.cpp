// SPDX-License-Identifier: GPL-3.0-or-later
// vertan read: the chip (or its range) into a file or to standard output;
// with --check every chunk is read until two readings agree, so that bytes
// changed in a way the 8-bit sum cannot see are not taken.
#include <cstdio>

#include "cli/buffer_checksums.h"
#include "cli/subcommands.h"
#include "core/app_state.h"
#include "ops/operation.h"
#include "ops/read_chip.h"

void ReadChipIntoFile(Session& s, OperationResult& r, OutputTarget& target, DataFormat format, bool check) {
    r.File = target.Path();
    r.FileIsOutput = true;
    ReadChipToBuffer(0, check);
    s.Stop(r);
    if (s.FailedAsAnyOperation(r)) return;
    const Report* last = s.Op().Last();
    if (!last || last->What != Outcome::ChipRead) {
        r.Result = Verdict::Usage;
        r.Message = "the chip does not fit the buffer";
        return;
    }
    r.HasBytes = r.HasSum = true;
    r.Bytes = AppState.BufferLength;
    r.Sum = AppState.RunningSum;
    AttachBufferChecksums(r, r.Bytes);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", r.Sum);
    std::string problem;
    // The file holds the range at its chip addresses (in bytes).
    const auto address = static_cast<uint32_t>(AppState.RangeStart) * static_cast<uint32_t>(BytesPerUnitForChip());
    if (!WriteOutputFile(target, format, address, &problem)) {
        r.Result = Verdict::Usage;
        r.Message = "cannot write " + problem;
    } else {
        r.Checked = check;
        r.Detail = std::to_string(r.Bytes) + " bytes, sum " + sum + " -> " + r.File + (check ? " (checked)" : "");
    }
}

int RunRead(const DeviceOptions& device, const OutputFile& file, bool check) {
    Session s("read", device);
    if (file.Path == "-") s.ResultsToStandardError();
    if (!s.Prepare() || !s.Allows(AppState.OpSupportedRead, "reading")) return s.ExitStatus();
    const DataFormat format = file.Format ? *file.Format : FormatOfName(file.Path);
    OutputTarget target;
    std::string problem;
    if (!target.Open(file.Path, &problem)) {
        s.Fail(Verdict::Usage, "cannot write " + problem);
        return s.ExitStatus();
    }
    PlannedStep step = s.RangeStep("read");
    step.File = file.Path;
    step.FileIsOutput = true;
    s.Plan(step);
    if (!s.Connect()) return s.ExitStatus();

    OperationResult r = s.NewResult("read");
    s.Op().Begin("read " + s.ChipName());
    ReadChipIntoFile(s, r, target, format, check);
    s.Emit(r);
    return s.ExitStatus();
}
