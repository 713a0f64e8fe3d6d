// SPDX-License-Identifier: GPL-3.0-or-later
// vertan verify: the chip compared with a file, every difference counted,
// the first ones listed and all of them written with --diff, and with
// --map a picture of the chip, chunk by chunk.
#include <algorithm>
#include <cstdio>

#include "buffer/page_buffer.h"
#include "cli/buffer_checksums.h"
#include "cli/chip_map.h"
#include "cli/subcommands.h"
#include "core/unit.h"
#include "ops/operation.h"
#include "ops/program_chip.h"

namespace {

// The chunks of a comparison over `units` units from `first` on, `reached`
// of them compared: a chunk with a difference differs, the others are what
// the file (there equal to the chip) holds.
std::vector<ChunkState> ComparedChunks(UnitContext& u, uint32_t first, int32_t units, int32_t reached,
                                       const std::vector<Difference>& differences) {
    const int32_t chunkUnits = ChunkUnitsForChip(u);
    const int bytesPerUnit = BytesPerUnitForChip(u);
    const PageCollection& pages = *u.BufferPages;
    std::vector<ChunkState> chunks;
    // `at` counts units and `page` counts pages, in step, because one chunk fills one page. The
    // last chunk may be short: 300 units in chunks of 128 give 128, 128 and 44.
    for (int32_t at = 0, page = 0; at < units; at += chunkUnits, ++page) {
        const int32_t n = std::min(chunkUnits, units - at);
        // A chunk counts as reached once its first unit was compared: with chunks of 128 units and
        // 200 reached, those at 0 and 128 are classified and the one at 256 is not. The page test
        // keeps At() within the buffer.
        if (at >= reached || page >= pages.Count()) {
            chunks.push_back(ChunkState::NotReached);
            continue;
        }
        chunks.push_back(ClassifyChunk(pages.At(page), nullptr, static_cast<std::size_t>(n * bytesPerUnit)));
    }
    // Runs last so that a difference overrides what the buffer's content said. Addresses are chip
    // addresses and are made relative to the range: with first 0x100 and chunks of 128 units,
    // 0x190 is 144 units in, which is chunk 1.
    for (const Difference& d : differences) {
        const std::size_t chunk = (d.Address - first) / static_cast<uint32_t>(chunkUnits);
        if (chunk < chunks.size()) chunks[chunk] = ChunkState::Differs;
    }
    return chunks;
}

}  // namespace

// Relies on r.RangeStart, which NewResult fills in, for the addresses of the picture. The
// characters are cleared first, so a second call replaces the map and does not extend it.
void AttachChipMap(UnitContext& u, OperationResult& r, const std::vector<ChunkState>& chunks, uint32_t unitsPerChunk) {
    const ChipMapLayout layout{static_cast<uint32_t>(r.RangeStart), unitsPerChunk, BytesPerUnitForChip(u) == 2};
    r.Map = RenderChipMap(chunks, layout);
    r.MapUnitsPerChunk = unitsPerChunk;
    r.MapChunks.clear();
    for (ChunkState c : chunks) r.MapChunks.push_back(ChunkChar(c));
}

// The sum is kept modulo 65536: 512 bytes of FF add up to 1FE00 and give FE00. Counting ends at
// the last page if `bytes` goes beyond the buffer.
uint16_t BufferSumOf(UnitContext& u, int64_t bytes) {
    uint32_t sum = 0;
    const PageCollection& pages = *u.BufferPages;
    for (int64_t at = 0; at < bytes && at / kPageSize < pages.Count(); ++at)
        sum += pages.At(static_cast<int>(at / kPageSize))[at % kPageSize];
    return static_cast<uint16_t>(sum);
}

Verdict VerifyAgainstBuffer(Session& s, const std::string& file, OutputTarget* diff, bool map) {
    UnitContext& u = s.u;
    OperationResult r = s.NewResult("verify");
    r.File = file;
    s.Op().Begin("verify " + s.ChipName());
    CompareChipWithBuffer(u);
    // The clock is stopped right after the comparison, so drawing the map and writing the
    // differences do not count as time on the chip.
    s.Stop(r);
    const bool failed = s.FailedAsAnyOperation(r);
    // A comparison cut short by a signal or a link error still gets its map, with the rest shown
    // as not reached. A refused one compared nothing and gets none.
    if (map && r.Result != Verdict::Usage) {
        // The run the comparison covers: the file's data within the range.
        const int32_t units = std::min<int32_t>(u.RangeEnd - u.RangeStart + 1, u.BufferLength / BytesPerUnitForChip(u));
        const int32_t reached = failed ? s.Op().Done() : units;
        AttachChipMap(u, r,
                      ComparedChunks(u, static_cast<uint32_t>(u.RangeStart), units, reached, s.Op().Differences()),
                      static_cast<uint32_t>(ChunkUnitsForChip(u)));
    }
    if (!failed) {
        const Report* last = s.Op().Last();
        const auto& all = s.Op().Differences();
        r.IsVerify = true;
        r.Differences = static_cast<int64_t>(all.size());
        // The result lists at most kListedDifferences of them; the count above and the diff file
        // cover them all.
        r.First.assign(all.begin(), all.begin() + static_cast<long>(std::min(all.size(), kListedDifferences)));
        r.HasBytes = r.HasSum = true;
        r.Bytes = last ? last->Bytes : 0;
        // The sum of what the chip holds: the file's, with every byte that
        // differs counted as the chip has it.
        r.HasFileSum = true;
        r.FileSum = BufferSumOf(u, r.Bytes);
        r.Sum = r.FileSum;
        // Each difference swaps one byte in the sum: with a file sum of 3FC0 and a byte that is FF
        // in the file but 00 in the chip, the chip's sum is 3EC1. The cast wraps it to 16 bits.
        for (const Difference& d : all) r.Sum = static_cast<uint16_t>(r.Sum + d.Chip - d.File);
        // These checksums are made from the buffer, so they describe the chip only if not a single
        // byte differs.
        if (r.Differences == 0) AttachBufferChecksums(u, r, r.Bytes);
        if (r.Differences == 0) {
            r.Detail = std::to_string(r.Bytes) + " bytes equal to " + r.File;
        } else {
            r.Result = Verdict::Differs;
            r.Detail =
                std::to_string(r.Differences) + " of " + std::to_string(r.Bytes) + " bytes differ from " + r.File;
        }
        std::string problem;
        // Written even without differences, so the file exists after each completed comparison. A
        // failed write can only worsen the verdict, never replace a worse one.
        if (diff && !WriteDiffFile(*diff, "vertan verify " + s.ChipName() + " against " + r.File, all, &problem)) {
            r.Result = Worse(r.Result, diff->Closed() ? Verdict::OutputClosed : Verdict::Usage);
            r.Message = "cannot write " + problem;
        }
    }
    s.Emit(r);
    return r.Result;
}

int RunVerify(const DeviceOptions& device, const InputFile& file, const std::string& diffPath, bool map) {
    Session s("verify", device);
    UnitContext& u = s.u;
    // The order of the two tests matters: Prepare fills u.OpSupportedCompare, and || reads the
    // flag only after Prepare has succeeded.
    if (!s.Prepare() || !s.Allows(u.OpSupportedCompare, "verifying")) return s.ExitStatus();
    const LoadedFile loaded = LoadInputFile(u, file);
    if (!loaded.Ok) {
        s.Fail(Verdict::Usage, loaded.Problem);
        return s.ExitStatus();
    }
    // Opened before Connect, so a path that cannot be written is refused before the programmer is
    // addressed.
    OutputTarget diff;
    std::string problem;
    if (!diffPath.empty() && !diff.Open(diffPath, &problem)) {
        s.Fail(Verdict::Usage, "cannot write " + problem);
        return s.ExitStatus();
    }
    PlannedStep step = s.RangeStep("verify");
    // The comparison covers the shorter of range and file, in whole units: dividing and
    // multiplying again drops an odd byte, so 1001 bytes at two per unit count as 1000.
    step.Bytes = std::min<int64_t>(step.Bytes, u.BufferLength / BytesPerUnitForChip(u) * BytesPerUnitForChip(u));
    step.File = file.Path;
    s.Plan(step);
    if (!s.Connect()) return s.ExitStatus();
    // The verdict returned is not needed here, since Emit has already merged it into the session's
    // exit status.
    VerifyAgainstBuffer(s, file.Path, diffPath.empty() ? nullptr : &diff, map);
    return s.ExitStatus();
}
