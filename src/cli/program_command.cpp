// SPDX-License-Identifier: GPL-3.0-or-later
// vertan program: a file into the chip through the buffer, as F5 programs
// it (with its speed rules for device codes 16 and 17), then verified as F6
// verifies unless --no-verify; with --repeat the production loop, one chip
// after the other until the operator stops it (repeat_answer.h). The chunks that are
// all 0xFF are not sent where the chip allows it (--no-skip sends them);
// --backup reads the whole chip into a file first and programs only when
// that worked.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "buffer/page_buffer.h"
#include "cli/buffer_checksums.h"
#include "cli/interrupt.h"
#include "cli/repeat_answer.h"
#include "cli/subcommands.h"
#include "core/session_log.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "ops/blank_chunks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"

namespace {

// The buffer as the input file filled it, put aside for its life, so that
// the backup can read the chip into a buffer of its own.
class BufferAside {
public:
    explicit BufferAside(UnitContext& unit)
        : u(unit),
          pages_(std::move(u.BufferPages)),
          length_(u.BufferLength),
          lastChunk_(u.LastChunkLen),
          sum_(u.RunningSum),
          sumFlag_(u.SumFlag),
          newPage_(u.NewPage) {
        CreatePageBuffer(u);  // an empty one, for the backup
        u.NewPage = nullptr;
        u.BufferLength = 0;
    }
    ~BufferAside() {
        u.BufferPages = std::move(pages_);  // the backup's pages go
        u.BufferLength = length_;
        u.LastChunkLen = lastChunk_;
        u.RunningSum = sum_;
        u.SumFlag = sumFlag_;
        u.NewPage = newPage_;
    }
    BufferAside(const BufferAside&) = delete;
    BufferAside& operator=(const BufferAside&) = delete;

private:
    UnitContext& u;
    PageCollectionOwner pages_;
    decltype(UnitContext::BufferLength) length_;
    decltype(UnitContext::LastChunkLen) lastChunk_;
    decltype(UnitContext::RunningSum) sum_;
    decltype(UnitContext::SumFlag) sumFlag_;
    decltype(UnitContext::NewPage) newPage_;
};

// The whole chip, whatever --range says, into the backup file. True when
// the file holds it.
bool Backup(Session& s, OutputTarget& target) {
    UnitContext& u = s.u;
    BufferAside aside(u);
    const int32_t start = u.RangeStart, end = u.RangeEnd;
    u.RangeStart = 0;
    u.RangeEnd = u.ChipSize - 1;
    OperationResult r = s.NewResult("backup");
    s.Op().Begin("backup " + s.ChipName());
    ReadChipIntoFile(s, r, target, FormatOfName(target.Path()));
    u.RangeStart = start;
    u.RangeEnd = end;
    if (r.Result != Verdict::Ok) r.Message += (r.Message.empty() ? "" : "; ") + std::string("nothing programmed");
    s.Emit(r);
    return r.Result == Verdict::Ok;
}

// The chunks of the run that programming leaves out, one flag per chunk;
// none when it sends them all by rule (the chip, or --no-skip).
std::vector<bool> BlankChunksToSkip(UnitContext& u, bool skip) {
    if (!skip || !SkipsBlankChunks(u.FamilyCode, u.DeviceCode)) return {};
    const int bytesPerUnit = BytesPerUnitForChip(u);
    const int32_t units = std::min<int32_t>(u.RangeEnd - u.RangeStart + 1, u.BufferLength / bytesPerUnit);
    return BlankChunksOf(*u.BufferPages, units * bytesPerUnit);
}

Verdict ProgramOnce(Session& s, const std::string& file, bool skip) {
    UnitContext& u = s.u;
    OperationResult r = s.NewResult("program");
    r.File = file;
    s.Op().Begin("program " + s.ChipName());
    u.AutoVerify = 2;  // verified apart, so that each step has its own result
    const std::vector<bool> blank = BlankChunksToSkip(u, skip);
    const int64_t skipped = std::count(blank.begin(), blank.end(), true);
    r.SkippedChunks = skipped;
    ProgramFromBuffer(u, 0, skipped > 0);
    s.Stop(r);
    if (!s.FailedAsAnyOperation(r)) {
        const Report* last = s.Op().Last();
        if (const auto& w = s.Op().WriteError()) {
            char text[80];
            std::snprintf(text, sizeof text, "write error at %s: chip %02X, due %02X", AddressText(w->Address).c_str(),
                          w->Written, w->Due);
            r.Result = Verdict::WriteError;
            r.Detail = text;
            // Only the chunks passed over before the one that failed were skipped.
            const auto failed = static_cast<std::size_t>((w->Address - static_cast<uint32_t>(u.RangeStart)) /
                                                         static_cast<uint32_t>(ChunkUnitsForChip(u)));
            r.SkippedChunks =
                std::count(blank.begin(), blank.begin() + static_cast<long>(std::min(failed, blank.size())), true);
            r.Message = std::string("the programmer could not write ") + r.Chip + ": " + text;
        } else if (last && last->What == Outcome::Programmed) {
            r.HasBytes = r.HasSum = true;
            r.Bytes = last->Bytes;
            r.Sum = BufferSumOf(u, r.Bytes);
            AttachBufferChecksums(u, r, r.Bytes);
            char sum[8];
            std::snprintf(sum, sizeof sum, "%04X", r.Sum);
            r.Detail = std::to_string(r.Bytes) + " bytes, sum " + sum + " <- " + file;
            if (r.SkippedChunks > 0)
                r.Detail += " (" + std::to_string(r.SkippedChunks) + " blank chunk" + (r.SkippedChunks > 1 ? "s" : "") +
                            " not sent)";
        } else {
            r.Result = Verdict::LinkError;
            r.Detail = "link error";
            r.Message = "the programming ended without a verdict";
        }
    }
    s.Emit(r);
    return r.Result;
}

Verdict ProgramAndVerify(Session& s, const std::string& file, const ProgramOptions& options) {
    const Verdict programmed = ProgramOnce(s, file, options.SkipBlank);
    // A closed output ends the run after the operation it closed under, as
    // the key would have ended it there.
    if (programmed != Verdict::Ok || !options.Verify || OutputClosed()) return programmed;
    return VerifyAgainstBuffer(s, file, nullptr);
}

// The steps of the run, for a dry run to tell: the backup, the programming
// with the chunks it sends and leaves out, the verify.
void PlanSteps(Session& s, const std::string& file, const ProgramOptions& options) {
    UnitContext& u = s.u;
    const int bytesPerUnit = BytesPerUnitForChip(u);
    if (!options.BackupPath.empty()) {
        PlannedStep backup;
        backup.Operation = "backup";
        backup.RangeEnd = u.ChipSize - 1;
        backup.Bytes = int64_t{u.ChipSize} * bytesPerUnit;
        backup.File = options.BackupPath;
        backup.FileIsOutput = true;
        s.Plan(backup);
    }
    PlannedStep program = s.RangeStep("program");
    program.Bytes = std::min<int64_t>(program.Bytes, u.BufferLength / bytesPerUnit * bytesPerUnit);
    program.File = file;
    if (options.SkipBlank && SkipsBlankChunks(u.FamilyCode, u.DeviceCode)) {
        const std::vector<bool> blank = BlankChunksToSkip(u, true);
        program.Skipped = std::count(blank.begin(), blank.end(), true);
    }
    s.Plan(program);
    if (options.Verify) {
        PlannedStep verify = program;
        verify.Operation = "verify";
        verify.Skipped = -1;
        s.Plan(verify);
    }
}

}  // namespace

int RunProgram(const DeviceOptions& device, const InputFile& file, const ProgramOptions& options) {
    Session s("program", device);
    UnitContext& u = s.u;
    if (!s.Prepare() || !s.Allows(u.OpSupportedProgram, "programming")) return s.ExitStatus();
    if (options.Verify && u.OpSupportedCompare == 0) {
        s.Fail(Verdict::Usage, s.ChipName() + " does not allow verifying; program it with --no-verify");
        return s.ExitStatus();
    }
    if (!options.BackupPath.empty()) {
        if (!s.Allows(u.OpSupportedRead, "reading, which --backup needs")) return s.ExitStatus();
        std::error_code ec;
        if (options.BackupPath == "-") {
            s.Fail(Verdict::Usage, "--backup writes a file; give it a name");
            return s.ExitStatus();
        }
        if (options.Repeat) {
            s.Fail(Verdict::Usage, "--backup keeps one chip's contents and does not go with --repeat");
            return s.ExitStatus();
        }
        if (options.BackupPath == file.Path || std::filesystem::equivalent(options.BackupPath, file.Path, ec)) {
            s.Fail(Verdict::Usage, "--backup " + options.BackupPath + " would overwrite the file to program");
            return s.ExitStatus();
        }
    }
    const LoadedFile loaded = LoadInputFile(u, file);
    if (!loaded.Ok) {
        s.Fail(Verdict::Usage, loaded.Problem);
        return s.ExitStatus();
    }
    if (options.Repeat && file.Path == "-") {
        s.Fail(Verdict::Usage, "--repeat reads the operator's answers from standard input; give the file by name");
        return s.ExitStatus();
    }
    OutputTarget backup;
    std::string problem;
    if (!options.BackupPath.empty() && !backup.Open(options.BackupPath, &problem)) {
        s.Fail(Verdict::Usage, "cannot write the backup " + problem + "; nothing programmed");
        return s.ExitStatus();
    }
    PlanSteps(s, file.Path, options);
    if (!s.Connect()) return s.ExitStatus();
    if (!options.BackupPath.empty() && !Backup(s, backup)) return s.ExitStatus();
    if (!options.Repeat) {
        ProgramAndVerify(s, file.Path, options);
        return s.ExitStatus();
    }

    // The production loop: the chip in the socket now, then one after each Enter.
    int passed = 0, failed = 0;
    Verdict worst = Verdict::Ok;
    for (int chip = 1;; ++chip) {
        s.Op().SetIndex(chip);
        const Verdict v = ProgramAndVerify(s, file.Path, options);
        if (v == Verdict::Interrupted) {
            worst = v;
            break;
        }
        if (v == Verdict::Ok)
            ++passed;
        else
            ++failed;
        worst = Worse(worst, v);
        LogText(s.u.Log, "chip " + std::to_string(chip) + ": " + (v == Verdict::Ok ? "passed" : "failed"));
        if (OutputClosed()) break;  // nobody reads the verdicts any more
        const std::string ask = "Insert the next chip and press Enter (q and Enter, or end of input, to stop): ";
        std::cerr << "chip " << chip << ": " << (v == Verdict::Ok ? "passed" : "FAILED") << "\n" << ask << std::flush;
        if (NoteClosedOutput(std::cerr)) break;  // nobody sees the question
        const RepeatAnswer answer = AskForNextChip(std::cin, std::cerr, ask);
        if (answer == RepeatAnswer::EndOfInput) {
            std::cerr << "\n";
            if (InterruptSignal() != 0) worst = Verdict::Interrupted;
        }
        if (answer != RepeatAnswer::Next) break;
    }
    const std::string summary = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    LogText(s.u.Log, "repeat: " + summary);
    if (s.Json()) {
        std::cout << "{\"operation\":\"repeat\",\"passed\":" << passed << ",\"failed\":" << failed << ",\"result\":\""
                  << VerdictWord(worst) << "\",\"exit\":" << ExitStatusOf(worst) << "}\n";
    } else {
        std::cout << summary << "\n";
    }
    std::cout.flush();
    return ExitStatusOf(worst);
}
