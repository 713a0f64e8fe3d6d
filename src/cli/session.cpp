// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "chips/chip_lookup.h"
#include "cli/interrupt.h"
#include "cli/mode_choice.h"
#include "cli/subcommands.h"
#include "core/session_log.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "link/port_list.h"
#include "link/serial_line.h"
#include "link/serial_port.h"
#include "ops/operation.h"
#include "ops/select_chip.h"
#include "text/cp866.h"

namespace {

// Only `a` is upper-cased, so `b` must already be in capitals: "com1" matches "COM1". The length
// check comes first, which keeps b[i] within its text and stops "COM10" from passing as "COM1".
bool SamePortName(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// "START-END" in hex; false when it is not that.
bool ParseRange(const std::string& text, uint32_t* start, uint32_t* end) {
    // Splits at the first dash, and neither side may be empty. A second dash lands in the
    // right-hand part and fails the digit check there. "0-1FFF" gives 0 and 0x1FFF; whether start
    // lies below end is left to the caller.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == text.size()) return false;
    // At most 8 hex digits fit 32 bits, so stoul cannot throw and the cast loses nothing. The
    // digit check also turns away the "0x", signs and blanks that stoul by itself would accept.
    auto hex = [](const std::string& s, uint32_t* v) {
        if (s.empty() || s.size() > 8) return false;
        for (char c : s)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        *v = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
        return true;
    };
    return hex(text.substr(0, dash), start) && hex(text.substr(dash + 1), end);
}

// The link's words for a port problem name the step and the device as well
// as the system's reason ("cannot open: /dev/ttyS0: No such file or
// directory"); the run names the port itself in front of them, so the
// device is left out here, and so is "cannot open", which the run says.
std::string ReasonOnly(const std::string& error, const std::string& device) {
    // The device is looked for with its separators, so a path merely contained in another word
    // does not match. A step other than "cannot open" is kept: "cannot read: /dev/ttyS0:
    // Input/output error" becomes "cannot read (Input/output error)". Text that does not have this
    // shape is returned unchanged.
    const std::string between = ": " + device + ": ";
    const std::size_t at = device.empty() ? std::string::npos : error.find(between);
    if (at == std::string::npos) return error;
    const std::string step = error.substr(0, at), reason = error.substr(at + between.size());
    return step == "cannot open" ? reason : step + " (" + reason + ")";
}

// Searches the whole list, not just the last report, because a failure may be followed by further
// reports of the same operation.
bool TellsOutcome(const std::vector<Report>& reports, Outcome what) {
    for (const Report& r : reports)
        if (r.What == what) return true;
    return false;
}

}  // namespace

// start_ is the clock of the whole session, which Fail uses; each result has its own clock from
// NewResult. u is declared after op_ and logged_, so the three are tied together in the body,
// where all of them exist. u.Log has to be set before the speaker is made, since LoggedOperator is
// given it.
Session::Session(std::string operation, const DeviceOptions& options)
    : operation_(std::move(operation)),
      options_(options),
      op_(ProgressShown(options.Quiet, options.Progress, isatty(2) == 1),
          ProgressStyle(options.Progress, options.Json, isatty(2) == 1)),
      start_(std::chrono::steady_clock::now()) {
    u.Log = options.Log;
    op_.Serve(u);
    u.Speaker = LoggedOperator(u.Log, &op_, logged_);
    LogText(u.Log, "command line: " + operation_ + " " + options_.Chip);
}

// For the two COM names the label follows u.PortIndex, not the option's spelling, so it is right
// only once OpenPort has set the index: "com2" then reads "COM2 (path)". Any other port is named
// by its path alone.
std::string Session::PortLabel() const {
    const std::string path = DevicePathOf(u);
    if (SamePortName(options_.Port, "COM1") || SamePortName(options_.Port, "COM2"))
        return std::string(u.PortIndex == 0 ? "COM1" : "COM2") + " (" + path + ")";
    return path;
}

// Each refusal goes through Fail and returns false at once. The steps build on each other: the
// chip lookup needs the loaded catalogue, and the mode and range checks need the chip's parameters
// in u.
bool Session::Prepare() {
    std::string problem;
    const std::string folder = CatalogueFolder(options_.Catalogue, &problem);
    if (folder.empty()) {
        Fail(Verdict::Usage, CatalogueProblemText(problem));
        return false;
    }
    catalogue_ = std::make_unique<Catalogue>();
    LoadCatalogue(u, *catalogue_, nullptr, folder);
    if (u.CatalogueMissing != 0) {
        Fail(Verdict::Usage, CatalogueProblemText(catalogue_->Problem));
        return false;
    }
    // A catalogue with an error text is still used; only a missing one ends the run. The text is
    // held in CP866 and has to be converted for the terminal.
    if (!catalogue_->Error.empty())
        std::fprintf(stderr, "vertan: warning: %s\n", Utf8FromCp866(catalogue_->Error).c_str());

    const ChipLookup found = FindChip(ViewOf(*catalogue_), options_.Chip);
    if (found.What != ChipLookup::Found) {
        // An ambiguous name and an unknown one share this path. Without candidates the user is
        // pointed to the chip list; with them each gets a line of its own, followed by how many
        // were left out.
        std::string text =
            (found.What == ChipLookup::Ambiguous ? "ambiguous chip \"" : "unknown chip \"") + options_.Chip + "\"";
        if (found.Candidates.empty()) {
            text += "; \"vertan chips\" lists the chips";
        } else {
            text += "; candidates:";
            for (const std::string& c : found.Candidates) text += "\n  " + c;
            if (found.MoreCandidates > 0) text += "\n  ... and " + std::to_string(found.MoreCandidates) + " more";
        }
        Fail(Verdict::Usage, text);
        return false;
    }
    chip_ = found.Chip;
    // The mode flag, range and size read further down belong to the chip, so its index and device
    // code go into u before the parameters are derived.
    u.ChipIndex = chip_;
    u.DeviceCode = catalogue_->Chips[static_cast<std::size_t>(chip_)].DeviceCode;
    DeriveChipParameters(u, chip_);
    chipName_ = TableName(catalogue_->Chips[static_cast<std::size_t>(chip_)].Name);
    LogText(u.Log, "chip " + chipName_ + " (number " + std::to_string(chip_) + " of the catalogue in " + folder + ")");

    if (!options_.Vpp.empty() || !options_.Vcc.empty() || !options_.Algorithm.empty()) {
        // Giving any of the three options is enough for refusal here, even if the word names the
        // setting the chip has anyway.
        if (u.OpSupportedModeChange == 0) {
            Fail(Verdict::Usage, chipName_ + " allows no change of its programming mode (--vpp, --vcc, --algorithm)");
            return false;
        }
        // One row per option, so that all three are checked by the same loop. Word refers to a
        // string in options_ and Index points at the member that keeps the choice, so nothing is
        // copied back afterwards.
        struct Choice {
            const char* Option;
            const std::string& Word;
            const std::string_view* Table;
            int Count;
            int* Index;
        };
        const Choice choices[] = {{"--vpp", options_.Vpp, VppTexts, VppCount, &vpp_},
                                  {"--vcc", options_.Vcc, VccTexts, VccCount, &vcc_},
                                  {"--algorithm", options_.Algorithm, AlgorithmTexts, AlgorithmCount, &algorithm_}};
        for (const Choice& c : choices) {
            if (c.Word.empty()) continue;
            *c.Index = ChooseModeEntry(c.Table, c.Count, c.Word);
            // A negative index means that the word matched no entry. A valid one is only
            // remembered here and reaches u in Connect; an option not given leaves its member at
            // -1.
            if (*c.Index < 0) {
                Fail(Verdict::Usage,
                     std::string(c.Option) + " " + c.Word + " names none of " + ModeEntryList(c.Table, c.Count));
                return false;
            }
        }
    }

    // Kept beside u's own range because selecting the chip in Connect sets u's range again, and
    // these copies are what it is restored from.
    rangeStart_ = u.RangeStart;
    rangeEnd_ = u.RangeEnd;
    if (!options_.Range.empty()) {
        uint32_t start = 0, end = 0;
        // END is inclusive, so the highest one allowed is the size less one: with 65536 units last
        // is FFFF, "0-FFFF" passes and "0-10000" is refused. The comparison is made on unsigned
        // values, before the casts to int32_t.
        const uint32_t last = static_cast<uint32_t>(u.ChipSize) - 1;
        if (!ParseRange(options_.Range, &start, &end) || start > end || end > last) {
            Fail(Verdict::Usage, "--range " + options_.Range + " is not START-END in hex within " + chipName_ + "'s " +
                                     AddressText(0) + "-" + AddressText(last));
            return false;
        }
        rangeStart_ = static_cast<int32_t>(start);
        rangeEnd_ = static_cast<int32_t>(end);
    }
    // u gets the range now as well, since RangeStep and NewResult read it from u before the line
    // is open.
    u.RangeStart = rangeStart_;
    u.RangeEnd = rangeEnd_;
    return true;
}

bool Session::Allows(int16_t flag, const char* what) {
    if (flag != 0) return true;
    Fail(Verdict::Usage, chipName_ + " does not allow " + what);
    return false;
}

// PortProblem fills `problem` before its Path is read. The path has to be the one that stands in
// the error text, or ReasonOnly finds no match and returns the text with the device still in it.
std::string Session::PortReason() {
    Report problem;
    const std::string device = PortProblem(u, problem) ? problem.Path : DevicePathOf(u);
    return ReasonOnly(LastPortError(u), device);
}

// A name that is neither COM1 nor COM2 is taken as a device path and overrides the device of index
// 0. The link state is cleared before the port is opened, so that nothing of it carries over.
bool Session::OpenPort() {
    if (SamePortName(options_.Port, "COM1")) {
        u.PortIndex = 0;
    } else if (SamePortName(options_.Port, "COM2")) {
        u.PortIndex = 1;
    } else {
        u.PortIndex = 0;
        u.PortDevice = options_.Port;
    }
    // Connect later takes TurboMode == 1 as proof that the speed change worked, which holds only
    // if it starts from 0 here.
    u.TurboMode = 0;
    u.SpeedDropped = 0;
    u.PacketText.clear();
    CreatePageBuffer(u);
    op_.Begin(operation_);
    ResetLink(u);
    // An empty path means that the port did not open. The hint is added for a permission fault
    // alone, and only when there is one to give.
    if (OpenPortPath(u).empty()) {
        std::string text = "cannot open " + PortLabel() + ": " + PortReason();
        Report problem;
        if (PortProblem(u, problem) && problem.Device == PortFault::NoPermission) {
            const std::string hint = PermissionHint(problem.Path);
            if (!hint.empty()) text += "; " + hint;
        }
        Fail(Verdict::LinkError, text);
        return false;
    }
    return true;
}

// Both ends of the range count, hence the + 1, and the sum is done in 64 bits. Units 0 to 7FFF of
// a chip with two bytes per unit make 32768 * 2 = 65536 bytes.
PlannedStep Session::RangeStep(const std::string& operation) const {
    PlannedStep step;
    step.Operation = operation;
    step.RangeStart = u.RangeStart;
    step.RangeEnd = u.RangeEnd;
    step.Bytes = (int64_t{u.RangeEnd} - u.RangeStart + 1) * BytesPerUnitForChip(u);
    return step;
}

void Session::TellPlan() {
    // A subcommand that planned nothing is told as one step over its range. Bytes goes back to -1
    // so that no byte or chunk figures are printed for it.
    if (plan_.empty()) {
        PlannedStep step = RangeStep(operation_);
        step.Bytes = -1;
        plan_.push_back(step);
    }
    if (options_.Quiet) return;
    std::ostream& out = toStderr_ ? std::cerr : std::cout;
    // The chunk count is rounded up, so one byte beyond a full page adds a chunk. A step with
    // Bytes at -1 carries -1 on as its chunk count, and both output forms then leave the figure
    // out.
    for (const PlannedStep& step : plan_) {
        // A chunk fills one page of the buffer, whatever the width.
        const int64_t chunks = step.Bytes < 0 ? -1 : (step.Bytes + kPageSize - 1) / kPageSize;
        if (options_.Json) {
            nlohmann::ordered_json j{{"operation", step.Operation},
                                     {"dry_run", true},
                                     {"chip", chipName_},
                                     {"range", {step.RangeStart, step.RangeEnd}}};
            if (step.Bytes >= 0) {
                j["bytes"] = step.Bytes;
                j["chunks"] = chunks;
            }
            // Skipped chunks are part of the total: 128 chunks with 3 skipped are told as 125
            // sent. At -1 both keys are missing, which differs from 0, where skipping applies but
            // no chunk is blank.
            if (step.Skipped >= 0) {
                j["sent"] = chunks - step.Skipped;
                j["skipped"] = step.Skipped;
            }
            if (!step.File.empty()) j["file"] = step.File;
            j["port"] = DevicePathOf(u);
            j["speed"] = options_.Speed;
            // Indent -1 keeps each step on one line. File and device names need not be valid
            // UTF-8; with the replace handler such bytes are substituted, where the default
            // handler would throw.
            out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            continue;
        }
        std::string line = "dry run: " + step.Operation + " " + chipName_ + " " +
                           AddressText(static_cast<uint32_t>(step.RangeStart)) + "-" +
                           AddressText(static_cast<uint32_t>(step.RangeEnd));
        if (step.Bytes >= 0) {
            line += ": " + std::to_string(step.Bytes) + " bytes";
            if (!step.File.empty())
                line += (step.FileIsOutput ? " -> " : step.Operation == "verify" ? " against " : " <- ") + step.File;
            line += ", " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks");
            if (step.Skipped >= 0)
                line += ": " + std::to_string(chunks - step.Skipped) + " to send, " + std::to_string(step.Skipped) +
                        " blank not sent";
        }
        out << line << "\n";
    }
    if (!options_.Json)
        out << "dry run: " << PortLabel() << " opened, nothing sent (the run would go on at " << options_.Speed
            << " baud)\n";
    out << std::flush;
}

bool Session::Connect() {
    if (!OpenPort()) return false;
    // TellPlan reports no failure, so although false is returned the exit status stays as it was.
    // Leaving before the guard below exists also means that nothing is put back on a line that was
    // never used.
    if (options_.DryRun) {
        TellPlan();
        return false;
    }
    // Set before the first exchange, so every later return, the failing ones included, puts the
    // speed back. The guard is declared after u and therefore destroyed before it, while the unit
    // and its port still exist.
    backTo9600_.emplace(u);
    LogText(u.Log, "port " + PortLabel() + " open at 9600 baud");
    ApplyChip(u, chip_);
    // The outcome of the selection is read from the reports gathered in op_, not from a return
    // value.
    if (TellsOutcome(op_.Reports(), Outcome::ExchangeFailed)) {
        Fail(Verdict::LinkError, "no answer from the programmer on " + PortLabel());
        return false;
    }
    // Selecting the chip took its list entry again: the options go on top.
    u.RangeStart = rangeStart_;
    u.RangeEnd = rangeEnd_;
    // Index and text are set together so that they name the same table entry. At -1 the option was
    // not given and the chip's own setting stays.
    if (vpp_ >= 0) {
        u.VppIndex = static_cast<uint8_t>(vpp_);
        SetText(u.VppText, TableText(VppTexts, u.VppIndex));
    }
    if (vcc_ >= 0) {
        u.VccIndex = static_cast<uint8_t>(vcc_);
        SetText(u.VccText, TableText(VccTexts, u.VccIndex));
    }
    if (algorithm_ >= 0) {
        u.AlgorithmIndex = static_cast<uint8_t>(algorithm_);
        SetText(u.AlgorithmText, TableText(AlgorithmTexts, u.AlgorithmIndex));
    }
    // Any other speed leaves the line at the 9600 baud it was opened with. The change is judged by
    // TurboMode, which OpenPort set to 0.
    if (options_.Speed == 57600) {
        op_.Begin(operation_);
        SelectSpeed(u, LinkSpeed::Baud57600);
        if (u.TurboMode != 1) {
            Fail(Verdict::LinkError, "the programmer did not take the speed change to 57600 baud on " + PortLabel());
            return false;
        }
    }
    LogText(u.Log, "operations at " + std::to_string(options_.Speed) + " baud");
    return true;
}

// The range is copied from u at the time of the call, so a later change of u does not reach the
// result. Before Prepare has found the chip chip_ is 0 and HasRange false, so an "unknown chip"
// failure shows no range.
OperationResult Session::NewResult(const std::string& operation) const {
    OperationResult r;
    r.Operation = operation;
    r.Chip = chipName_;
    r.HasRange = chip_ != 0;
    r.RangeStart = u.RangeStart;
    r.RangeEnd = u.RangeEnd;
    r.Started = std::chrono::steady_clock::now();
    return r;
}

// Measured on the steady clock, so setting the system time does not disturb it. A further call
// overwrites Seconds with the longer time.
void Session::Stop(OperationResult& r) const {
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.Started).count();
}

// Works on a copy, since an Index of 0 (not set) is filled in from op_. The verdict is merged into
// worst_ before anything is written, so the exit status is right even if the output turns out to
// be closed.
void Session::Emit(const OperationResult& result) {
    OperationResult r = result;
    if (r.Index == 0) r.Index = op_.Index();
    worst_ = Worse(worst_, r.Result);
    LogText(u.Log, "result: " + r.Operation + " " + VerdictWord(r.Result) + (r.Detail.empty() ? "" : ": " + r.Detail) +
                       (r.Message.empty() ? "" : "; " + r.Message));
    std::ostream& out = toStderr_ ? std::cerr : std::cout;
    if (options_.Json) {
        out << ResultJson(r) << std::flush;
    } else if (!r.Detail.empty() && !(options_.Quiet && r.Result == Verdict::Ok)) {
        // A result without Detail prints no line of its own; its message on standard error is then
        // all that is seen. Quiet hides only results that are Ok, and the JSON branch above does
        // not look at it.
        out << ResultText(r) << std::flush;
    }
    // Checked after the flush, because a failed write may show on the stream only then.
    NoteClosedOutput(out);
    if (!r.Message.empty()) {
        std::cerr << "vertan: " << r.Message << "\n" << std::flush;
        NoteClosedOutput(std::cerr);
    }
}

void Session::Fail(Verdict v, const std::string& message) {
    OperationResult r = NewResult(operation_);
    r.Result = v;
    r.Message = message;
    // Only a link error gets a Detail, so outside JSON the other failures come out as their
    // message alone.
    if (v == Verdict::LinkError) r.Detail = "link error";
    Stop(r);
    // Counts from the session's start; r's own clock was started a few lines above and would show
    // next to nothing.
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    Emit(r);
}

// The order of the tests decides the verdict when several apply: refusals first, then a stop, then
// the link. An operation that was aborted and also reported a failed exchange is thus told as
// stopped. When false is returned r is untouched, and the caller fills in the result.
bool Session::FailedAsAnyOperation(OperationResult& r) {
    const std::vector<Report>& told = op_.Reports();
    if (TellsOutcome(told, Outcome::NotSupported) || TellsOutcome(told, Outcome::NotSupportedWide)) {
        r.Result = Verdict::Usage;
        r.Message = chipName_ + " does not allow " + r.Operation;
        return true;
    }
    if (TellsOutcome(told, Outcome::BufferEmpty)) {
        r.Result = Verdict::Usage;
        r.Message = "no data for " + chipName_ + " in the file";
        return true;
    }
    const int bpu = BytesPerUnitForChip(u);
    // Done and Total count chip units: 1024 units done at two bytes each read "after 2048".
    const std::string after = " after " + std::to_string(int64_t{op_.Done()} * bpu) + " of " +
                              std::to_string(int64_t{op_.Total()} * bpu) + " bytes";
    // A signal outranks a closed output: this case needs InterruptSignal() to be 0, the next one
    // needs it set.
    if (u.OpStatus == osAborted && InterruptSignal() == 0 && OutputClosed()) {
        r.Result = Verdict::OutputClosed;
        r.Detail = "stopped" + after;
        r.Message = "stopped: the output was closed";
        return true;
    }
    if (u.OpStatus == osAborted && InterruptSignal() != 0) {
        r.Result = Verdict::Interrupted;
        r.Detail = "interrupted" + after;
        r.Message = std::string("interrupted (") + InterruptSignalName() + ")";
        return true;
    }
    if (TellsOutcome(told, Outcome::ExchangeFailed)) {
        r.Result = Verdict::LinkError;
        r.Detail = "link error";
        r.Message = "exchange with the programmer failed on " + PortLabel();
        // The system's reason is added only when the port is no longer open and an error was
        // recorded. If the programmer merely stays silent on an open port, the message ends with
        // the port's label.
        if (!LastPortError(u).empty() && OpenPortPath(u).empty()) r.Message += ": " + PortReason();
        return true;
    }
    return false;
}
