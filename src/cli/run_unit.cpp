// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/run_unit.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "buffer/page_buffer.h"
#include "cli/interrupt.h"
#include "cli/production_commands.h"
#include "cli/subcommands.h"
#include "core/unit.h"
#include "ops/blank_chunks.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "production/digest.h"

namespace {

using Json = nlohmann::ordered_json;

// A step of a chip: its name, verdict and message.
struct Step {
    // Also the word put in front of the failure text, and the verdict's "failed" field.
    std::string Name;
    // Ok until a step finds otherwise, so a step function that reaches its end without touching it
    // reports success.
    Verdict Result = Verdict::Ok;
    // Empty while Result is Ok; Chip passes it on only for a failed step.
    std::string Message;
};

// The offset counts bytes from the start of the buffer, not chip addresses. The page must already
// exist, as nothing here adds one: Start calls ExtendBuffer before Chip writes a serial number
// through this reference.
uint8_t& BufferByte(UnitContext& u, int64_t offset) {
    return u.BufferPages->At(static_cast<int>(offset / kPageSize))[offset % kPageSize];
}

// The buffer made at least `length` bytes long; the bytes it gains are 0xFF,
// as no data reaches them.
void ExtendBuffer(UnitContext& u, int64_t length) {
    // Pages come first, because the length of the last chunk and NewPage below are worked out from
    // the page count.
    PageCollection& pages = *u.BufferPages;
    while (static_cast<int64_t>(pages.Count()) * kPageSize < length) pages.AppendPage();
    // The buffer is only lengthened: a field inside the image leaves the three values as loading
    // set them.
    if (u.BufferLength < length) {
        u.BufferLength = static_cast<int32_t>(length);
        // What is left for the last page once the full ones before it are taken off. A length of
        // two pages and 10 bytes makes three pages and gives 10; exactly two pages gives a whole
        // page, not 0.
        u.LastChunkLen = static_cast<uint16_t>(length - (pages.Count() - 1) * int64_t{kPageSize});
        u.NewPage = pages.At(pages.Count() - 1);
    }
}

// Programs the chip from the buffer; *reach says how far its data went,
// however it ended.
Step Program(Session& s, bool skip, int64_t* bytes, ProgramReach* reach) {
    // Of the two outputs, *bytes is written only when the last report says Programmed. On a
    // failure it keeps the caller's 0, which makes Chip leave out the digests.
    UnitContext& u = s.u;
    Step step{"program", Verdict::Ok, ""};
    OperationResult r = s.NewResult("program");
    s.Op().Begin("program " + s.ChipName());
    u.AutoVerify = 2;  // verified apart, as its own step
    bool skipping = false;
    // The job's wish to skip blank chunks counts only for a chip whose family and device codes
    // allow it.
    if (skip && SkipsBlankChunks(u.FamilyCode, u.DeviceCode)) {
        const int bytesPerUnit = BytesPerUnitForChip(u);
        // RangeEnd is itself part of the range, hence the 1. A range of 0 to 0xFFF is 4096 units;
        // with 3000 bytes in the buffer and 2 bytes to a unit, the smaller figure is 1500 units,
        // so 3000 bytes are looked at.
        const int32_t units = std::min<int32_t>(u.RangeEnd - u.RangeStart + 1, u.BufferLength / bytesPerUnit);
        const std::vector<bool> blank = BlankChunksOf(*u.BufferPages, units * bytesPerUnit);
        // With no blank chunk found there is nothing to skip, and the chip is programmed as if
        // skipping had not been asked for.
        skipping = std::count(blank.begin(), blank.end(), true) > 0;
    }
    *reach = ProgramFromBuffer(u, 0, skipping);
    // Failures common to all operations are sorted out first; the reports read below tell an
    // outcome of programming itself. The detailed text is preferred when there is one.
    if (s.FailedAsAnyOperation(r)) {
        step.Result = r.Result;
        step.Message = r.Detail.empty() ? r.Message : r.Detail;
        return step;
    }
    const Report* last = s.Op().Last();
    if (const auto& w = s.Op().WriteError()) {
        char text[80];
        std::snprintf(text, sizeof text, "write error at %s: chip %02X, due %02X", AddressText(w->Address).c_str(),
                      w->Written, w->Due);
        step.Result = Verdict::WriteError;
        step.Message = text;
    } else if (last && last->What == Outcome::Programmed) {
        *bytes = last->Bytes;
    } else {
        // No write error and no Programmed report: the chip's state is unknown. Chip turns a
        // LinkError into the stop "link", so this ends the run and not just the chip.
        step.Result = Verdict::LinkError;
        step.Message = "the programming ended without a verdict";
    }
    return step;
}

// A step that moves no data (erase, blank, lock): the operation, and its
// outcome as the yes or the no it tells.
struct ChipCheck {
    const char* Name;
    void (*Run)(UnitContext&);
    // Both outcomes are named because a report that matches neither must not pass for a yes or a
    // no; CheckChip treats it as a lost link.
    Outcome Yes, No;
    Verdict NoVerdict;
    const char* NoText;
};
// A failed erase counts as a write error, as a failed lock does, so these two share an exit
// status; a chip that is not blank has a verdict of its own.
const ChipCheck kErase{
    "erase", EraseChip, Outcome::Erased, Outcome::EraseFailed, Verdict::WriteError, "the chip was not erased"};
const ChipCheck kBlank{"blank",           BlankCheck,        Outcome::Blank,
                       Outcome::NotBlank, Verdict::NotBlank, "the chip is not blank"};
const ChipCheck kLock{"lock",
                      SetSecurityBit,
                      Outcome::SecurityBitSet,
                      Outcome::SecurityBitFailed,
                      Verdict::WriteError,
                      "the security bit was not set"};

// Runs one entry of the table above and reads its result from the last report: Yes leaves the step
// Ok, No gives the entry's verdict and text, and no report or a different one is a LinkError.
Step CheckChip(Session& s, const ChipCheck& c) {
    Step step{c.Name, Verdict::Ok, ""};
    OperationResult r = s.NewResult(c.Name);
    s.Op().Begin(std::string(c.Name) + " " + s.ChipName());
    c.Run(s.u);
    if (s.FailedAsAnyOperation(r)) {
        step.Result = r.Result;
        step.Message = r.Detail.empty() ? r.Message : r.Detail;
        return step;
    }
    const Report* last = s.Op().Last();
    if (last && last->What == c.Yes) return step;
    if (last && last->What == c.No) {
        step.Result = c.NoVerdict;
        step.Message = c.NoText;
    } else {
        step.Result = Verdict::LinkError;
        step.Message = std::string("the ") + c.Name + " ended without a verdict";
    }
    return step;
}

// Compares against the buffer, not the image file, so the serial number Chip has put there is
// checked too. The verdict comes from the list of differences: an empty list leaves the step Ok.
Step VerifyChip(Session& s) {
    UnitContext& u = s.u;
    Step step{"verify", Verdict::Ok, ""};
    OperationResult r = s.NewResult("verify");
    s.Op().Begin("verify " + s.ChipName());
    CompareChipWithBuffer(u);
    if (s.FailedAsAnyOperation(r)) {
        step.Result = r.Result;
        step.Message = r.Detail.empty() ? r.Message : r.Detail;
        return step;
    }
    const auto& differences = s.Op().Differences();
    if (!differences.empty()) {
        const Report* last = s.Op().Last();
        step.Result = Verdict::Differs;
        char first[64];
        // Only the first difference is spelled out; the rest are told by their number, as in "3 of
        // 4096 bytes differ; first at ...".
        std::snprintf(first, sizeof first, "; first at %s: chip %02X, file %02X",
                      AddressText(differences.front().Address).c_str(), differences.front().Chip,
                      differences.front().File);
        step.Message = std::to_string(differences.size()) + " of " + std::to_string(last ? last->Bytes : 0) +
                       " bytes differ" + first;
    }
    return step;
}

}  // namespace

std::string HostName() {
    // Zeroed, and one byte longer than the size given to gethostname, so a name cut short still
    // ends in a zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// Tries the password database, then USER, then the bare user number, so the record gets some name
// even where the user has no entry.
std::string UserName() {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return std::to_string(getuid());
}

// Wall-clock time, for the start and end kept in the record. A chip's duration is taken from the
// steady clock in Chip instead, as this one can be set back or forward.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RunUnit::RunUnit(RunSetup setup) : setup_(std::move(setup)) {}
// A gang's unit process leaves through _exit, which destroys no locals, so UnitMain resets its
// unit by hand to have this run.
RunUnit::~RunUnit() = default;

// Must return kExitOk before Chip is called, as Chip uses record_ and session_ unchecked.
// Connecting comes last, so a changed image or one that does not load is refused before that.
int RunUnit::Start() {
    std::string error;
    record_ = ProductionRecord::Open(setup_.Url, &error);
    if (!record_) {
        std::cerr << "vertan: the production record cannot be kept: " << error << "\n";
        return kExitRecord;
    }
    SessionLog* log = setup_.Log;
    // The log pointer is captured by value, here and in tell, so neither callback refers to a
    // local of Start after it has returned.
    record_->NoticesTo([log](const std::string& line) { LogText(log, "record notice: " + line); });
    const auto tell = [log](const std::string& text) {
        std::cerr << "vertan: " << text << "\n" << std::flush;
        LogText(log, text);
    };
    record_->TellTo(tell);
    record_->LockWaitsTo(tell);
    const Job& job = setup_.TheJob;
    DeviceOptions device;
    device.Log = log;
    device.Chip = job.Chip;
    device.Port = setup_.Port;
    device.Speed = job.Speed;
    device.Range = job.Range;
    device.Vpp = job.Vpp;
    device.Vcc = job.Vcc;
    device.Algorithm = job.Algorithm;
    device.Quiet = true;  // the run's own verdict lines stand for the steps'
    session_ = std::make_unique<Session>("run", device);
    Session& s = *session_;
    UnitContext& u = s.u;
    s.ResultsToStandardError();
    if (!s.Prepare() || !s.Allows(u.OpSupportedProgram, "programming")) return s.ExitStatus();
    // The image must still be the job's.
    const std::string image = JobImagePath(setup_.JobPath, job);
    // If it is still empty after the call, the file is reported as unreadable; otherwise the
    // digest that was found goes into the message.
    std::string sha;
    if (!Sha256OfFile(image, &sha) || sha != job.Sha256) {
        s.Fail(Verdict::Usage,
               image + (sha.empty() ? " cannot be read" : " is not the job's image: its SHA-256 is " + sha));
        return s.ExitStatus();
    }
    const LoadedFile loaded = LoadJobImage(u, setup_.JobPath, job);
    if (!loaded.Ok) {
        s.Fail(Verdict::Usage, loaded.Problem);
        return s.ExitStatus();
    }
    if (job.Serial) {
        // Turns the field's chip address into a byte offset in the buffer, which begins at
        // RangeStart. With a range from 0x100, a field at 0x110 and 2 bytes to a unit, it is 0x10
        // * 2 = 32. The widening to 64 bits comes before the subtraction.
        serialOffset_ = (int64_t{job.Serial->Address} - u.RangeStart) * BytesPerUnitForChip(u);
        // The field may lie past the end of the image; Chip writes it byte by byte and relies on
        // the pages being there.
        ExtendBuffer(u, serialOffset_ + job.Serial->Size);
    }
    if (!s.Connect()) return s.ExitStatus();
    return kExitOk;
}

// Builds an answer without a "result". That absence is what keeps a refusal out of the tally's
// chip count and sends its message to standard error instead of the verdict output; the "stop"
// word then ends the run.
Json RunUnit::Refuse(const std::string& stop, int status, const std::string& message) {
    Json j{{"port", setup_.Port}, {"chip", session_->ChipName()}, {"stop", stop}, {"exit", status}};
    if (!message.empty()) j["message"] = message;
    if (!message.empty()) LogText(setup_.Log, message);
    return j;
}

// Takes one chip through its steps. The first failure sets hasFailure, which skips the steps after
// it, but the chip still goes through Reserve and Finish so that it has a row. Returns through
// Refuse leave before Finish and report no verdict for a chip.
Json RunUnit::Chip(int index) {
    Session& s = *session_;
    UnitContext& u = s.u;
    const Job& job = setup_.TheJob;
    const auto began = std::chrono::steady_clock::now();
    std::string error;
    Json v{{"port", setup_.Port}, {"chip", s.ChipName()}};
    std::vector<std::string> done;
    Step failed;
    bool hasFailure = false;
    auto fail = [&](Step st) {
        failed = std::move(st);
        hasFailure = true;
    };

    // A stop that came between chips takes no chip.
    if (s.Op().StopRequested()) return Refuse("interrupted", InterruptedExitStatus(), "");
    // Nor one once the chips passed and at work make the count (the
    // reservation below decides; this spares the chip its handling).
    if (job.Count) {
        CountPlaces places;
        if (!record_->Places(job.Name, &places, &error)) return Refuse("record", kExitRecord, error);
        // Chips at work on other units or stations count as if they will pass. With a count of
        // 100, 98 passed and 2 at work, no further chip is begun. The status is kExitOk, because a
        // full count is no failure.
        if (places.Passed + places.AtWork >= *job.Count)
            return Refuse("count", kExitOk, CountReachedText(*job.Count, places));
    }

    ChipStart start;
    start.Job = job.Name;
    start.Station = setup_.Station;
    start.Port = setup_.Port;
    start.User = setup_.User;
    start.Version = VERTAN_VERSION;
    start.Index = index;
    start.StartedMs = NowMs();

    if (job.ExpectId) {
        OperationResult r = s.NewResult("id");
        s.Op().Begin("id " + s.ChipName());
        ReadIdentification(u);
        // Takes as many bytes as the job expects, so the comparison below is of equal lengths.
        std::vector<uint8_t> shown(u.IdBytes, u.IdBytes + job.ExpectId->size());
        if (s.FailedAsAnyOperation(r)) {
            fail({"id", r.Result, r.Detail.empty() ? r.Message : r.Detail});
        } else if (shown != *job.ExpectId) {
            fail({"id", Verdict::Differs,
                  "the chip shows " + IdBytesText(shown) + ", the job expects " + IdBytesText(*job.ExpectId)});
            // Set this early on purpose of the wording: the code that picks the result word finds
            // it here and keeps it, where the verdict Differs would give the word of a failed
            // verify.
            v["result"] = Word(ResultWord::WrongId);
        } else {
            done.push_back("id");
        }
    }

    // A stop that came while the identification was read ends the chip
    // before anything is written to it.
    if (!hasFailure && s.Op().StopRequested())
        fail(InterruptSignal() != 0
                 ? Step{"program", Verdict::Interrupted,
                        std::string("interrupted (") + InterruptSignalName() + ") before the first write"}
                 : Step{"program", Verdict::OutputClosed, "stopped before the first write: the output was closed"});

    // The steps before programming: a chip that cannot be erased, or is
    // not blank, gets no number, as nothing of the job reached it.
    for (const auto& [step, check] : {std::pair{JobStep::Erase, &kErase}, std::pair{JobStep::Blank, &kBlank}}) {
        // hasFailure is tested anew for each step, so a failed erase also cancels the blank check.
        if (hasFailure || !job.Does(step)) continue;
        Step checked = CheckChip(s, *check);
        if (checked.Result != Verdict::Ok)
            fail(checked);
        else
            done.push_back(check->Name);
    }

    std::optional<uint64_t> serial;
    int64_t row = 0;
    // Stays 0 unless programming ended with its Programmed report, and then no digest is recorded.
    int64_t bytes = 0;
    ProgramReach reach{u.RangeStart};
    // A chip refused or stopped before programming takes no number, but
    // keeps its row.
    start.TakesSerial = job.Serial.has_value() && !hasFailure;
    // Start, step and limit are filled in even for a chip that has failed; TakesSerial alone says
    // whether a number is wanted.
    if (job.Serial) {
        start.SerialStart = job.Serial->Start;
        start.SerialStep = job.Serial->Step;
        start.SerialMax = MaxSerialNumber(job.Serial->Format, job.Serial->Size);
    }
    // A chip that has already failed will not be programmed, so it is given no count to be held
    // to.
    if (!hasFailure) start.Count = job.Count;
    // From here on a Reserved chip has a row that Finish must close, so no return may be added
    // between this switch and that call.
    switch (record_->Reserve(start, &row, &serial, &error)) {
    case ProductionRecord::Reservation::Reserved: break;
    case ProductionRecord::Reservation::CountReached: return Refuse("count", kExitOk, error);
    case ProductionRecord::Reservation::Exhausted:
        return Refuse("exhausted", kExitUsage,
                      "the next serial number would not fit its field (" + std::to_string(job.Serial->Size) +
                          (job.Serial->Size == 1 ? " byte, " : " bytes, ") + SerialFormatWord(job.Serial->Format) +
                          "); no chip programmed");
    case ProductionRecord::Reservation::Failed: return Refuse("record", kExitRecord, error);
    }
    if (serial) v["serial"] = *serial;
    v["index"] = index;

    if (!hasFailure) {
        if (serial) {
            // The buffer is kept from chip to chip, so the new number overwrites the last one in
            // place and the rest of the image stays as loaded. This has to precede Program, which
            // sends the buffer.
            const auto field = EncodeSerial(*serial, job.Serial->Format, job.Serial->Size);
            for (std::size_t i = 0; i < field->size(); ++i)
                BufferByte(u, serialOffset_ + static_cast<int64_t>(i)) = (*field)[i];
        }
        Step programmed = Program(s, job.SkipBlank, &bytes, &reach);
        if (programmed.Result != Verdict::Ok) {
            fail(programmed);
        } else {
            done.push_back("program");
            if (job.Does(JobStep::Verify)) {
                Step verified = VerifyChip(s);
                if (verified.Result != Verdict::Ok)
                    fail(verified);
                else
                    done.push_back("verify");
            }
            // The security bit last: once it is set the chip can no
            // longer be read back.
            if (!hasFailure && job.Does(JobStep::Lock)) {
                Step locked = CheckChip(s, kLock);
                if (locked.Result != Verdict::Ok)
                    fail(locked);
                else
                    done.push_back("lock");
            }
        }
    }

    // What was programmed: the image with the number in place.
    ChipEnd end;
    end.EndedMs = NowMs();
    if (bytes > 0) {
        Sha256 sha;
        Crc32 crc;
        uint32_t sum = 0;
        const PageCollection& pages = *u.BufferPages;
        for (int64_t at = 0; at < bytes; at += kPageSize) {
            // A whole page except at the end: one page and 10 bytes are taken as a full page, then
            // 10.
            const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(kPageSize, bytes - at));
            const uint8_t* page = pages.At(static_cast<int>(at / kPageSize));
            sha.Add(page, n);
            crc.Add(page, n);
            for (std::size_t i = 0; i < n; ++i) sum += page[i];
        }
        end.Bytes = static_cast<uint64_t>(bytes);
        // The low 16 bits of the byte sum, so 0x12345 is kept as 0x2345. Wrapping of the 32-bit
        // total would not change them.
        end.Sum = static_cast<uint16_t>(sum);
        end.Crc32 = crc.Hex();
        end.Sha256 = sha.Hex();
    }
    std::string word = hasFailure ? (v.contains("result") ? v["result"].get<std::string>() : VerdictWord(failed.Result))
                                  : Word(ResultWord::Ok);
    // A wrong identification has its own exit status; its verdict, Differs, would otherwise choose
    // the one for a failed comparison.
    int status = hasFailure ? (word == Word(ResultWord::WrongId) ? kExitChip : ExitStatusOf(failed.Result)) : kExitOk;
    end.Result = word;
    end.Status = status;
    end.Passed = !hasFailure;
    end.Reuse = job.Serial && job.Serial->Reuse;
    // Whatever ended the chip, its number may be in it once the chunk that
    // holds the number's field was sent (every unit of the field lies at
    // or after its first one, and chunks go out in address order).
    end.MayHoldNumber = serial && reach.MayHold(static_cast<int32_t>(job.Serial->Address));
    // Narrower than the stop word "interrupted" below, which also covers a closed output.
    end.Interrupted = hasFailure && failed.Result == Verdict::Interrupted;
    if (hasFailure) end.Message = failed.Name + ": " + failed.Message;
    // Called for failed chips as well, and before the verdict is filled in, because the exit
    // status, the stop word and the tally all depend on whether it worked.
    const bool recorded = record_->Finish(row, job.Name, serial, end, &error);

    v["result"] = word;
    // A chip that passed but could not be recorded must not end as a success, so the status is
    // raised to at least kExitRecord; a higher one stands.
    v["exit"] = recorded ? status : std::max(status, kExitRecord);
    v["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    v["operations"] = done;
    v["recorded"] = recorded;
    if (hasFailure) {
        v["failed"] = failed.Name;
        v["message"] = failed.Message;
    }
    if (!recorded) {
        v["record_error"] = error;
        // Comes before the other stops: when the record fails, that is the reason given, even if
        // the chip was also interrupted or lost its link.
        v["stop"] = "record";
    } else if (hasFailure && (failed.Result == Verdict::Interrupted || failed.Result == Verdict::OutputClosed)) {
        v["stop"] = "interrupted";
    } else if (hasFailure && failed.Result == Verdict::LinkError) {
        v["stop"] = "link";
    }
    // The job's passed chips over every station, this one's included, as
    // the record has them now.
    if (job.Count && recorded) {
        int64_t passed = 0;
        // If this query fails, the verdict just goes without the two figures; the chip itself is
        // already recorded.
        if (record_->Passed(job.Name, &passed, &error)) {
            v["passed"] = passed;
            v["count"] = *job.Count;
            // The chip that fills the count carries the stop itself, so the operator is not asked
            // for another. It is "or more" because other stations may have added passes since. A
            // failed chip does not set it.
            if (!hasFailure && passed >= *job.Count && !v.contains("stop")) v["stop"] = "count";
        }
    }
    return v;
}

// The words must match those written by Refuse and Chip: in a gang the verdict reaches this as a
// line of JSON from another process. A missing or unknown word means the run goes on.
RunStop StopOf(const Json& v) {
    const std::string stop = v.value("stop", "");
    if (stop == "count") return RunStop::CountReached;
    if (stop == "exhausted") return RunStop::Exhausted;
    if (stop == "record") return RunStop::RecordFailed;
    if (stop == "interrupted") return RunStop::Interrupted;
    if (stop == "link") return RunStop::LinkLost;
    return RunStop::None;
}

// Each field is read with a fallback, so a verdict made up by the gang for a unit that ended still
// gives a line. A pass reads like "COM1 CHIP serial 12: ok (erase, program; 8.4 s)".
std::string VerdictLine(const Json& v) {
    std::string line = v.value("port", "") + " " + v.value("chip", "");
    if (v.contains("serial")) line += " serial " + std::to_string(v["serial"].get<uint64_t>());
    line += ": " + v.value("result", "");
    const int status = v.value("exit", 0);
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", v.value("seconds", 0.0));
    std::string ops;
    for (const auto& op : v.value("operations", Json::array()))
        ops += (ops.empty() ? "" : ", ") + op.get<std::string>();
    if (v.value("result", "") == "ok") {
        line += " (" + ops + "; " + time + ")";
    } else {
        line += ", exit " + std::to_string(status);
        line += " (" + v.value("failed", std::string("run")) + ": " + v.value("message", "") + ")";
    }
    // Added to passes and failures alike, since a chip can pass and still be unknown to the
    // record.
    if (!v.value("recorded", true)) line += "; NOT RECORDED: " + v.value("record_error", "");
    // Present only when the record told the job's progress, giving for instance "; passed 57 of
    // 100".
    if (v.contains("count"))
        line += "; passed " + std::to_string(v.value("passed", int64_t{0})) + " of " +
                std::to_string(v["count"].get<int64_t>());
    return line;
}
