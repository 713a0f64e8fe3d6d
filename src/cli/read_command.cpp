// SPDX-License-Identifier: GPL-3.0-or-later
// vertan read: the chip (or its range) into a file or to standard output;
// with --check every chunk is read until two readings agree, so that bytes
// changed in a way the 8-bit sum cannot see are not taken.
#include <cstdio>

#include "cli/subcommands.h"
#include "core/app_state.h"
#include "ops/read_chip.h"

void ReadChipIntoFile(Session& s, OperationResult& r, const std::string& path, DataFormat format, bool check) {
    r.File = path;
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
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", r.Sum);
    std::string problem;
    if (!WriteOutputFile(path, format, &problem)) {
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
    if (!s.Prepare() || !s.Allows(AppState.OpSupportedRead, "reading") || !s.Connect()) return s.ExitStatus();
    const DataFormat format = file.Format ? *file.Format : FormatOfName(file.Path);

    OperationResult r = s.NewResult("read");
    s.Op().Begin("read " + s.ChipName());
    ReadChipIntoFile(s, r, file.Path, format, check);
    s.Emit(r);
    return s.ExitStatus();
}
