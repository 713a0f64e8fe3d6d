// vertan verify: the chip compared with a file, every difference counted,
// the first ones listed and all of them written with --diff.
#include <cstdio>

#include "buffer/page_buffer.h"
#include "cli/subcommands.h"
#include "core/app_state.h"
#include "ops/program_chip.h"

uint16_t BufferSumOf(int64_t bytes) {
    uint32_t sum = 0;
    const PageCollection& pages = *AppState.BufferPages;
    for (int64_t at = 0; at < bytes && at / kPageSize < pages.Count(); ++at)
        sum += pages.At(static_cast<int>(at / kPageSize))[at % kPageSize];
    return static_cast<uint16_t>(sum);
}

Verdict VerifyAgainstBuffer(Session& s, const std::string& file, const std::string& diffPath) {
    OperationResult r = s.NewResult("verify");
    r.File = file;
    s.Op().Begin("verify " + s.ChipName());
    CompareChipWithBuffer();
    s.Stop(r);
    if (!s.FailedAsAnyOperation(r)) {
        const Report* last = s.Op().Last();
        const auto& all = s.Op().Differences();
        r.IsVerify = true;
        r.Differences = static_cast<int64_t>(all.size());
        r.First.assign(all.begin(), all.begin() + static_cast<long>(std::min(all.size(), kListedDifferences)));
        r.HasBytes = r.HasSum = true;
        r.Bytes = last ? last->Bytes : 0;
        r.Sum = BufferSumOf(r.Bytes);
        if (r.Differences == 0) {
            r.Detail = std::to_string(r.Bytes) + " bytes equal to " + r.File;
        } else {
            r.Result = Verdict::Differs;
            r.Detail =
                std::to_string(r.Differences) + " of " + std::to_string(r.Bytes) + " bytes differ from " + r.File;
        }
        std::string problem;
        if (!diffPath.empty() &&
            !WriteDiffFile(diffPath, "vertan verify " + s.ChipName() + " against " + r.File, all, &problem)) {
            r.Result = Worse(r.Result, Verdict::Usage);
            r.Message = "cannot write " + problem;
        }
    }
    s.Emit(r);
    return r.Result;
}

int RunVerify(const DeviceOptions& device, const InputFile& file, const std::string& diffPath) {
    Session s("verify", device);
    if (!s.Prepare() || !s.Allows(AppState.OpSupportedCompare, "verifying")) return s.ExitStatus();
    const LoadedFile loaded = LoadInputFile(file);
    if (!loaded.Ok) {
        s.Fail(Verdict::Usage, loaded.Problem);
        return s.ExitStatus();
    }
    if (!s.Connect()) return s.ExitStatus();
    VerifyAgainstBuffer(s, file.Path, diffPath);
    return s.ExitStatus();
}
