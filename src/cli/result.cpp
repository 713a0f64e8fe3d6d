// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/result.h"

#include <signal.h>

#include <nlohmann/json.hpp>

#include "cli/interrupt.h"
#include "text/hex_digits.h"

namespace {

int Rank(Verdict v) {
    switch (v) {
    case Verdict::Ok: return 0;
    case Verdict::Differs:
    case Verdict::NotBlank:
    case Verdict::WriteError:
    case Verdict::RamError: return 1;
    case Verdict::Usage:
    case Verdict::OutputClosed: return 2;
    case Verdict::LinkError: return 3;
    case Verdict::Interrupted: return 4;
    }
    return 0;
}

}  // namespace

int ExitStatusOf(Verdict v) {
    switch (v) {
    case Verdict::Ok: return kExitOk;
    case Verdict::Differs:
    case Verdict::NotBlank:
    case Verdict::WriteError:
    case Verdict::RamError: return kExitChip;
    case Verdict::Usage:
    case Verdict::OutputClosed: return kExitUsage;
    case Verdict::LinkError: return kExitLink;
    case Verdict::Interrupted: return InterruptedExitStatus();
    }
    return kExitUsage;
}

int InterruptedExitStatus() {
    const int signal = InterruptSignal();
    // SIGTERM (15) gives 143. With no signal recorded the result is 130, the status for SIGINT.
    return signal != 0 ? 128 + signal : kExitInterrupted;
}

bool IsInterruptedStatus(int status) {
    return status == 128 + SIGINT || status == 128 + SIGTERM || status == 128 + SIGHUP;
}

const char* Word(ResultWord w) {
    switch (w) {
    case ResultWord::Ok: return "ok";
    case ResultWord::Differs: return "differs";
    case ResultWord::NotBlank: return "not-blank";
    case ResultWord::WriteError: return "write-error";
    case ResultWord::RamError: return "ram-error";
    case ResultWord::WrongId: return "wrong-id";
    case ResultWord::LinkError: return "link-error";
    case ResultWord::Usage: return "usage";
    case ResultWord::OutputClosed: return "output-closed";
    case ResultWord::Record: return "record";
    case ResultWord::Interrupted: return "interrupted";
    case ResultWord::Failed: return "failed";
    case ResultWord::Faults: return "faults";
    case ResultWord::Ended: return "ended";
    }
    return "ended";
}

const char* VerdictWord(Verdict v) {
    switch (v) {
    case Verdict::Ok: return Word(ResultWord::Ok);
    case Verdict::Differs: return Word(ResultWord::Differs);
    case Verdict::NotBlank: return Word(ResultWord::NotBlank);
    case Verdict::WriteError: return Word(ResultWord::WriteError);
    case Verdict::RamError: return Word(ResultWord::RamError);
    case Verdict::LinkError: return Word(ResultWord::LinkError);
    case Verdict::Usage: return Word(ResultWord::Usage);
    case Verdict::OutputClosed: return Word(ResultWord::OutputClosed);
    case Verdict::Interrupted: return Word(ResultWord::Interrupted);
    }
    return Word(ResultWord::Usage);
}

const char* StatusWord(int status) {
    // Tested before the switch because these statuses are sums with signal numbers and would
    // otherwise fall to the default. Status 1 does fall there: it stands for four verdicts and so
    // has no single word.
    if (IsInterruptedStatus(status)) return Word(ResultWord::Interrupted);
    switch (status) {
    case kExitOk: return Word(ResultWord::Ok);
    case kExitUsage: return Word(ResultWord::Usage);
    case kExitLink: return Word(ResultWord::LinkError);
    case kExitRecord: return Word(ResultWord::Record);
    default: return Word(ResultWord::Ended);  // another signal, or a status no run gives
    }
}

// A tie keeps the first argument: Worse(Differs, NotBlank) is Differs, while Worse(Differs,
// LinkError) is LinkError. Folding results in order therefore keeps the earliest of equal rank.
Verdict Worse(Verdict a, Verdict b) { return Rank(b) > Rank(a) ? b : a; }

std::string ResultText(const OperationResult& r) {
    std::string line = r.Operation;
    if (!r.Chip.empty()) line += " " + r.Chip;
    if (r.HasRange)
        line += " " + AddressText(static_cast<uint32_t>(r.RangeStart)) + "-" +
                AddressText(static_cast<uint32_t>(r.RangeEnd));
    line += ": " + r.Detail;
    // Only Crc32 is tested, so whoever fills it has to fill Sha256 as well.
    if (!r.Crc32.empty()) line += "; crc32 " + r.Crc32 + ", sha256 " + r.Sha256;
    line += "\n";
    const std::size_t listed = std::min(r.First.size(), kListedDifferences);
    for (std::size_t i = 0; i < listed; ++i) {
        const Difference& d = r.First[i];
        line += "  " + AddressText(d.Address) + ": chip " + HexDigitsAtLeast(d.Chip, 2) + ", file " +
                HexDigitsAtLeast(d.File, 2) + "\n";
    }
    // Differences counts them all while First holds only the leading ones: with 20 differences and
    // 16 listed, the line says 4 more.
    if (r.Differences > static_cast<int64_t>(listed))
        line += "  ... " + std::to_string(r.Differences - static_cast<int64_t>(listed)) + " more\n";
    // The map is appended unchanged after a finished line, so it has to bring its own line end; an
    // empty map adds nothing.
    return line + r.Map;
}

std::string ResultJson(const OperationResult& r) {
    // ordered_json writes keys in the order they are first assigned, so moving a statement below
    // changes the order of the output.
    nlohmann::ordered_json j;
    j["operation"] = r.Operation;
    if (r.Index > 0) j["index"] = r.Index;
    // Chip, range, bytes and sum are present in every object, as null when unknown, whereas the
    // conditional keys further down are left out. Both branches are wrapped in the JSON type
    // because the conditional operator needs a common one.
    j["chip"] = r.Chip.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.Chip);
    j["range"] =
        r.HasRange ? nlohmann::ordered_json::array({r.RangeStart, r.RangeEnd}) : nlohmann::ordered_json(nullptr);
    j["bytes"] = r.HasBytes ? nlohmann::ordered_json(r.Bytes) : nlohmann::ordered_json(nullptr);
    j["sum"] = r.HasSum ? nlohmann::ordered_json(r.Sum) : nlohmann::ordered_json(nullptr);
    if (r.HasFileSum) j["file_sum"] = r.FileSum;
    if (!r.Crc32.empty()) {
        j["crc32"] = r.Crc32;
        j["sha256"] = r.Sha256;
    }
    j["result"] = VerdictWord(r.Result);
    j["exit"] = ExitStatusOf(r.Result);
    // Rounded to whole milliseconds: 1.23456 s becomes 1235.06, is cut to 1235 and written as
    // 1.235.
    j["seconds"] = static_cast<double>(static_cast<long long>(r.Seconds * 1000 + 0.5)) / 1000;
    if (!r.File.empty()) j["file"] = r.File;
    // A verify that found no difference still writes 0 and an empty list, which sets it apart from
    // an operation that compared nothing.
    if (r.IsVerify) {
        j["differences"] = r.Differences;
        nlohmann::ordered_json first = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < r.First.size() && i < kListedDifferences; ++i)
            first.push_back({{"address", r.First[i].Address}, {"chip", r.First[i].Chip}, {"file", r.First[i].File}});
        j["first"] = first;
    }
    if (r.HasId) j["id"] = r.Id;
    // Zero is written, since it means chunks could have been skipped but none were; only the
    // default of -1 leaves the key out.
    if (r.SkippedChunks >= 0) j["skipped"] = r.SkippedChunks;
    if (r.Checked) j["checked"] = true;
    if (!r.MapChunks.empty())
        j["map"] = {{"first", r.RangeStart}, {"units", r.MapUnitsPerChunk}, {"chunks", r.MapChunks}};
    if (!r.Message.empty()) j["message"] = r.Message;
    // An indent of -1 keeps the object on one line. With the replace handler a byte that is not
    // valid UTF-8, in a file name for instance, becomes U+FFFD; the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
