// SPDX-License-Identifier: GPL-3.0-or-later
// vertan read: the chip (or its range) into a file or to standard output;
// with --check every chunk is read until two readings agree, so that bytes
// changed in a way the 8-bit sum cannot see are not taken.
#include <cstdio>

#include "cli/buffer_checksums.h"
#include "cli/subcommands.h"
#include "core/unit.h"
#include "ops/operation.h"
#include "ops/read_chip.h"

namespace {

// The chunks of a read written to the target as they come: a closed or
// failing output stops the read at the chunk it failed on.
class ChunksToTarget : public ChunkSink {
public:
    ChunksToTarget(OutputTarget& target, DataFormat format, uint32_t address, int64_t length)
        : target_(target), formatter_(format, address, length) {}

    bool Take(const uint8_t* bytes, std::size_t n) override {
        failed_ = !target_.Write(formatter_.Take(bytes, n), &problem_);
        return !failed_;
    }
    // The closing records, and the file made the target's.
    bool Finish() {
        failed_ = !target_.Write(formatter_.Finish(), &problem_) || !target_.Commit(&problem_);
        return !failed_;
    }
    bool Failed() const { return failed_; }
    const std::string& Problem() const { return problem_; }

private:
    OutputTarget& target_;
    OutputFormatter formatter_;
    bool failed_ = false;
    std::string problem_;
};

}  // namespace

void ReadChipIntoFile(Session& s, OperationResult& r, OutputTarget& target, DataFormat format, bool check) {
    UnitContext& u = s.u;
    r.File = target.Path();
    r.FileIsOutput = true;
    // The file holds the range at its chip addresses (in bytes).
    const int64_t bytesPerUnit = BytesPerUnitForChip(u);
    const auto address = static_cast<uint32_t>(u.RangeStart) * static_cast<uint32_t>(bytesPerUnit);
    ChunksToTarget out(target, format, address, (int64_t{u.RangeEnd} - u.RangeStart + 1) * bytesPerUnit);
    ReadChipToBuffer(u, 0, check, &out);
    s.Stop(r);
    // A closed output stopped the read as a key does (FailedAsAnyOperation
    // says so); any other failure of the output is the file's.
    if (out.Failed() && !target.Closed()) {
        r.Result = Verdict::Usage;
        r.Message = "cannot write " + out.Problem();
        return;
    }
    if (s.FailedAsAnyOperation(r)) return;
    const Report* last = s.Op().Last();
    if (!last || last->What != Outcome::ChipRead) {
        r.Result = Verdict::Usage;
        r.Message = "the chip does not fit the buffer";
        return;
    }
    r.HasBytes = r.HasSum = true;
    r.Bytes = u.BufferLength;
    r.Sum = u.RunningSum;
    AttachBufferChecksums(u, r, r.Bytes);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", r.Sum);
    if (!out.Finish()) {
        r.Result = target.Closed() ? Verdict::OutputClosed : Verdict::Usage;
        r.Message = "cannot write " + out.Problem();
    } else {
        r.Checked = check;
        r.Detail = std::to_string(r.Bytes) + " bytes, sum " + sum + " -> " + r.File + (check ? " (checked)" : "");
    }
}

int RunRead(const DeviceOptions& device, const OutputFile& file, bool check) {
    Session s("read", device);
    UnitContext& u = s.u;
    if (file.Path == "-") s.ResultsToStandardError();
    if (!s.Prepare() || !s.Allows(u.OpSupportedRead, "reading")) return s.ExitStatus();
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
