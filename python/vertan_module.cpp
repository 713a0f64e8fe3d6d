// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled part of the Python package `vertan` (vertan._vertan): a
// catalogue and units of the programmer, each
// unit its own context on its own port, so that several units work at once
// from threads of one process (the interpreter lock is released while a
// unit works, and taken again only to call a progress function or to run
// the interpreter's handler of an interrupt).
//
// One unit does one operation at a time: a call from a second thread waits
// for its turn, as it would for a lock. An operation stops at the end of a
// chunk, where a key stops it on the screen, when the unit is closed from
// another thread, when a progress function raises, and, in the main thread,
// when SIGINT (Ctrl-C) arrives and the interpreter's handler raises (it
// raises KeyboardInterrupt unless the script has set another); the
// exception then comes out of the call.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pythread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "buffer/buffer_state.h"
#include "buffer/data_format.h"
#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "chips/chip_lookup.h"
#include "core/outcome_text.h"
#include "core/unit.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/file_io.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops/select_chip.h"
#include "text/cp866.h"
#include "text/hex_digits.h"

namespace py = pybind11;

namespace {

// The module's exception classes, made once when it is imported. They live
// as long as the interpreter that holds the module (never released from C++
// after the interpreter has gone).
struct Errors {
    // Empty until the module's initialisation fills them, which happens before Python can call
    // anything that raises. Link, Chip and Usage derive from Base, so a script that catches Base
    // catches all four.
    py::object Base, Link, Chip, Usage;
};

Errors& ModuleErrors() {
    // Only the pointer is static, so no destructor runs at process exit. An Errors object held by
    // value would drop its Python references there, when the interpreter may already be gone.
    static Errors* errors = new Errors;
    return *errors;
}

// Raises `type` with `message`; `outcome` and the figures as attributes.
[[noreturn]] void Raise(const py::object& type, const std::string& message, const std::string& outcome,
                        std::optional<ByteMismatch> at = std::nullopt) {
    py::object e = type(message);
    e.attr("outcome") = outcome;
    e.attr("address") = at ? py::cast(at->Address) : py::none();
    e.attr("due") = at ? py::cast(at->Due) : py::none();
    e.attr("written") = at ? py::cast(at->Written) : py::none();
    e.attr("offset") = at ? py::cast(at->Offset) : py::none();
    PyErr_SetObject(type.ptr(), e.ptr());
    throw py::error_already_set();
}

[[noreturn]] void UsageError(const std::string& message) { Raise(ModuleErrors().Usage, message, "usage"); }

// ---- SIGINT while a unit works ---------------------------------------------
//
// The interpreter's own SIGINT handler only notes the signal, for its main
// thread to act on when it next runs Python code, and while a unit works
// with the interpreter lock released no Python code runs there. So an
// operation of the main thread puts a handler of its own in front of the one
// in force for as long as it lasts: it counts the signal and hands it on to
// the interpreter's handler, which notes it as always. At the end of the
// chunk the operation sees the count move, takes the interpreter lock and
// lets the interpreter run its handler of the signal (PyErr_CheckSignals):
// the exception that handler raises (KeyboardInterrupt, unless the script
// has set another handler) stops the operation there and comes out of the
// call. A handler that raises nothing lets the operation go on. Operations of
// other threads do not watch: the interpreter raises on a signal in its main
// thread alone, and another thread's unit is stopped by closing it.

std::atomic<unsigned> g_interrupts{0};  // SIGINTs counted while a watch is in place
// The handler the count hands the signal on to: one of the two forms.
std::atomic<void (*)(int)> g_nextHandler{nullptr};
std::atomic<void (*)(int, siginfo_t*, void*)> g_nextAction{nullptr};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler counts in it");
static_assert(std::atomic<void (*)(int)>::is_always_lock_free, "the signal handler reads it");

void OnInterrupt(int sig, siginfo_t* info, void* context) {
    g_interrupts.fetch_add(1, std::memory_order_relaxed);
    if (auto action = g_nextAction.load())
        action(sig, info, context);
    else if (auto handler = g_nextHandler.load())
        handler(sig);
}

bool IsWatch(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) != 0 && a.sa_sigaction == OnInterrupt; }

// True on the interpreter's main thread, the one its signal handlers run in.
bool OnMainThread() {
    try {
        const py::object main = py::module_::import("threading").attr("main_thread")();
        return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
    } catch (py::error_already_set&) {
        return false;  // the interpreter is shutting down: nothing will be raised
    }
}

// The watch, for as long as it lives, when it is made on the main thread
// (with the interpreter lock held). It watches without a handler of its own
// when an outer operation of the thread has put one in place already (a
// progress function that works another unit); it does not watch when the
// signal is ignored or left to its default action (which ends the process).
// Taken away at the end unless the script has set a handler meanwhile
// (signal.signal in a progress function), which then stays.
class InterruptWatch {
public:
    InterruptWatch() {
        if (!OnMainThread()) return;
        struct sigaction now {};
        if (sigaction(SIGINT, nullptr, &now) != 0) return;
        if (IsWatch(now)) {
            watching_ = true;
            return;
        }
        const bool info = (now.sa_flags & SA_SIGINFO) != 0;
        if (!info && (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)) return;
        g_nextAction = info ? now.sa_sigaction : nullptr;
        g_nextHandler = info ? nullptr : now.sa_handler;
        struct sigaction watch = now;  // the same mask and flags as the handler in force
        watch.sa_flags |= SA_SIGINFO;
        watch.sa_sigaction = OnInterrupt;
        if (sigaction(SIGINT, &watch, nullptr) != 0) return;
        saved_ = now;
        installed_ = watching_ = true;
    }
    ~InterruptWatch() {
        struct sigaction now {};
        if (installed_ && sigaction(SIGINT, nullptr, &now) == 0 && IsWatch(now)) sigaction(SIGINT, &saved_, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool Watching() const { return watching_; }

private:
    bool watching_ = false;
    bool installed_ = false;
    struct sigaction saved_ {};
};

// The catalogue of one folder, shared by the units made with it.
class PyCatalogue {
public:
    explicit PyCatalogue(const std::optional<std::string>& folder) {
        std::string problem;
        folder_ = CatalogueFolder(folder.value_or(std::string()), &problem);
        if (folder_.empty()) UsageError(CatalogueProblemText(problem));
        if (!ReadCatalogue(cat_, folder_)) UsageError(CatalogueProblemText(cat_.Problem));
    }
    const Catalogue& Get() const { return cat_; }
    const std::string& Folder() const { return folder_; }

    // The chip `query` names, by the command line's rules (chips/chip_lookup.h):
    // its number in the list. `unknown` says what a name that leads to no
    // chip raises: KeyError for a lookup in the catalogue, UsageError for a
    // chip an operation is asked for. An ambiguous name is a UsageError
    // naming the candidates.
    int16_t Find(const std::string& query, bool keyError) const {
        const ChipLookup found = FindChip(ViewOf(cat_), query);
        if (found.What == ChipLookup::Found) return found.Chip;
        std::string candidates;
        for (const std::string& c : found.Candidates) candidates += (candidates.empty() ? "" : ", ") + c;
        if (found.MoreCandidates > 0) candidates += " and " + std::to_string(found.MoreCandidates) + " more";
        if (found.What == ChipLookup::Ambiguous) UsageError("ambiguous chip \"" + query + "\": " + candidates);
        std::string message = "unknown chip \"" + query + "\"";
        if (!candidates.empty()) message += "; near it: " + candidates;
        if (keyError) throw py::key_error(message);
        UsageError(message);
    }
    // Chip `number` as (name, number, size in bytes, width in bits, family,
    // operations).
    py::tuple Chip(int number) const {
        if (number < 1 || number > cat_.ChipCount) throw py::index_error("no chip numbered " + std::to_string(number));
        const ChipEntry& e = cat_.Chips[static_cast<std::size_t>(number)];
        const int64_t bytes = int64_t{ChipUnitsOf(e)} * (e.DataWidth > 8 ? 2 : 1);
        return py::make_tuple(TableName(e.Name), number, bytes, static_cast<int>(e.DataWidth),
                              TableName(FamilyName(e.Family)), OperationsOf(e));
    }
    std::vector<std::string> Chips() const {
        std::vector<std::string> names;
        for (int i = 1; i <= cat_.ChipCount; ++i)
            names.push_back(TableName(cat_.Chips[static_cast<std::size_t>(i)].Name));
        return names;
    }

private:
    Catalogue cat_;
    std::string folder_;
};

// What a unit's operations tell: kept for the verdict, the progress handed
// to a Python function (under the interpreter lock), the differences of a
// comparison all gathered. It asks the operation to stop when the unit is
// being closed, when a progress function has raised, and, while it watches
// for SIGINT, when the interpreter's handler of the signal raises.
class ModuleOperator : public Operator {
public:
    explicit ModuleOperator(const std::atomic<bool>& closing) : closing_(closing) {}

    void Begin(std::function<void(int64_t, int64_t)> progress, int bytesPerUnit) {
        reports_.clear();
        differences_.clear();
        writeError_.reset();
        progress_ = std::move(progress);
        bytesPerUnit_ = bytesPerUnit;
        failure_.reset();
        stoppedByClose_ = false;
    }
    // From the start of an operation's turn to its end: whether SIGINT is
    // watched for, and the count of the signals already seen.
    void Watch(bool on, unsigned seen) {
        watching_ = on;
        seen_ = seen;
    }
    void Tell(const Report& r) override { reports_.push_back(r); }
    void BeginProgress(Operation, int32_t total) override { Call(0, total); }
    void Progress(int32_t done, int32_t total) override { Call(done, total); }
    bool ConfirmDifference(const ByteMismatch& m) override {
        differences_.push_back(m);
        return true;
    }
    void ReportWriteError(const ByteMismatch& m) override { writeError_ = m; }
    // Asked between blocks and chunks, with the interpreter lock released;
    // the operation stops at the end of its chunk.
    bool StopRequested() override {
        if (closing_.load()) stoppedByClose_ = true;
        if (stoppedByClose_) return true;
        if (!failure_ && watching_ && g_interrupts.load() != seen_) {
            seen_ = g_interrupts.load();
            py::gil_scoped_acquire hold;
            if (PyErr_CheckSignals() != 0) failure_.emplace();
        }
        return failure_.has_value();
    }

    // The operation was asked to stop because the unit is being closed.
    bool StoppedByClose() const { return stoppedByClose_; }
    const std::vector<Report>& Reports() const { return reports_; }
    const std::vector<ByteMismatch>& Differences() const { return differences_; }
    const std::optional<ByteMismatch>& WriteError() const { return writeError_; }
    bool Told(Outcome what) const {
        for (const Report& r : reports_)
            if (r.What == what) return true;
        return false;
    }
    // The exception a progress function or a signal handler raised, to be
    // raised again.
    void RethrowFailure() {
        if (failure_) {
            py::error_already_set e = std::move(*failure_);
            failure_.reset();
            e.restore();
            throw py::error_already_set();
        }
    }

private:
    void Call(int64_t done, int64_t total) {
        // Tested before the lock is taken, so an operation without a progress function never waits
        // for the interpreter. After a failure the function is not called again, even if more
        // progress comes before the operation stops.
        if (!progress_ || failure_) return;
        py::gil_scoped_acquire hold;
        try {
            // Operations count in chip units, Python is told bytes: on a chip of 16-bit words,
            // 1000 of 4000 units becomes 2000 of 8000 bytes. The product is made in 64 bits.
            progress_(done * bytesPerUnit_, total * bytesPerUnit_);
        } catch (py::error_already_set& e) {
            // The exception is kept instead of being let through the running operation;
            // StopRequested then ends the operation, and RethrowFailure raises it once the
            // operation has returned.
            failure_.emplace(std::move(e));
        }
    }

    const std::atomic<bool>& closing_;
    std::vector<Report> reports_;
    std::vector<ByteMismatch> differences_;
    std::optional<ByteMismatch> writeError_;
    std::function<void(int64_t, int64_t)> progress_;
    int bytesPerUnit_ = 1;
    std::optional<py::error_already_set> failure_;
    bool stoppedByClose_ = false;
    bool watching_ = false;
    unsigned seen_ = 0;
};

// One address of a range given as numbers: a whole number (an int or what
// stands for one, never a bool), however large. A type that is no whole
// number is a TypeError; a number no chip has is the range's fault,
// reported with the range.
int64_t RangeAddress(const py::handle& item, bool& past) {
    if (PyBool_Check(item.ptr()) || !PyIndex_Check(item.ptr()))
        throw py::type_error(std::string("an address of a range is a whole number, not ") +
                             Py_TYPE(item.ptr())->tp_name);
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    past = past || overflow != 0;
    return overflow > 0 ? INT64_MAX : overflow < 0 ? INT64_MIN : value;
}

// "START-END" in hex or (start, end) (a tuple or a list of two), in chip
// units, within the chip. Another type is a TypeError; a range that is not
// two addresses, or one not within the chip, is a usage error.
std::pair<int32_t, int32_t> RangeOf(const py::object& range, int32_t units) {
    if (range.is_none()) return {0, units - 1};
    int64_t start = 0, end = 0;
    std::string shown;
    if (py::isinstance<py::str>(range)) {
        const std::string text = range.cast<std::string>();
        const std::size_t dash = text.find('-');
        try {
            if (dash == std::string::npos) throw std::invalid_argument(text);
            std::size_t used = 0;
            start = std::stoll(text.substr(0, dash), &used, 16);
            if (used != dash) throw std::invalid_argument(text);
            end = std::stoll(text.substr(dash + 1), &used, 16);
            if (used != text.size() - dash - 1) throw std::invalid_argument(text);
        } catch (const std::exception&) {
            UsageError("range \"" + text + "\" is not START-END in hex");
        }
        shown = std::to_string(start) + "-" + std::to_string(end);
    } else if (py::isinstance<py::tuple>(range) || py::isinstance<py::list>(range)) {
        const py::sequence pair = range;
        if (pair.size() != 2) UsageError("a range is two addresses (start, end), not " + std::to_string(pair.size()));
        bool past = false;
        start = RangeAddress(pair[0], past);
        end = RangeAddress(pair[1], past);
        shown = py::str(pair[0]).cast<std::string>() + "-" + py::str(pair[1]).cast<std::string>();
        if (past) start = -1;  // no chip has it
    } else {
        throw py::type_error(std::string("a range is \"START-END\" in hex or (start, end), not ") +
                             Py_TYPE(range.ptr())->tp_name);
    }
    if (start < 0 || start > end || end >= units)
        UsageError("range " + shown + " is not within the chip's 0-" + std::to_string(units - 1));
    return {static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

using Progress = std::function<void(int64_t, int64_t)>;

// The bytes of an object with the buffer protocol (bytes, bytearray,
// memoryview, array, a numpy array), held for as long as the view lives: one
// contiguous run of single-byte items, read where they lie.
class BytesView {
public:
    explicit BytesView(const py::handle& data) {
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
            PyErr_Clear();
            throw py::type_error(std::string("data is a path or a contiguous buffer of bytes (bytes, bytearray, "
                                             "memoryview, array, a numpy array of uint8), not ") +
                                 Py_TYPE(data.ptr())->tp_name);
        }
        if (view_.itemsize != 1) {
            const std::string format = view_.format ? view_.format : "B";
            PyBuffer_Release(&view_);
            throw py::type_error("data holds items of " + std::to_string(view_.itemsize) + " bytes (format \"" +
                                 format + "\"); memoryview(data).cast(\"B\") gives its bytes");
        }
    }
    ~BytesView() { PyBuffer_Release(&view_); }
    BytesView(const BytesView&) = delete;
    BytesView& operator=(const BytesView&) = delete;

    const uint8_t* Data() const { return static_cast<const uint8_t*>(view_.buf); }
    std::size_t Size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// What an operation's data come from: the script's bytes or a file.
struct DataIn {
    const BytesView* Bytes = nullptr;
    std::optional<InputFile> File;
};

// A file's problem as a script is told it: the command line's option that
// would take the file is the argument of the call.
std::string InScriptTerms(std::string problem) {
    const std::string option = "--truncate", argument = "truncate=True";
    for (std::size_t at = problem.find(option); at != std::string::npos; at = problem.find(option, at))
        problem.replace(at, option.size(), argument);
    return problem;
}

// A path as the script names it: "-" is a file of that name, not the
// standard input or output it is on the command line.
std::string FilePath(const std::string& path) { return path == "-" ? "./-" : path; }

// The format a file is written in: `word` ("bin", "hex", "srec") when
// given, else the one the name's extension tells.
DataFormat FormatOf(const std::optional<std::string>& word, const std::string& path) {
    if (!word) return FormatOfName(path);
    DataFormat format = DataFormat::Binary;
    if (!FormatFromWord(*word, &format)) UsageError("format \"" + *word + "\": bin, hex or srec");
    return format;
}

// The data of program and verify: a path's file (in `format`, or the one
// its content tells), or the bytes of `data`, viewed in `view`.
DataIn DataOf(const py::object& data, const std::optional<std::string>& path, const std::optional<std::string>& format,
              bool truncate, std::optional<BytesView>& view) {
    DataIn in;
    if (path) {
        InputFile file;
        file.Path = FilePath(*path);
        if (format) {
            DataFormat f = DataFormat::Binary;
            if (!FormatFromWord(*format, &f)) UsageError("format \"" + *format + "\": bin, hex or srec");
            file.Format = f;
        }
        file.Truncate = truncate;
        in.File = file;
    } else {
        view.emplace(data);
        in.Bytes = &*view;
    }
    return in;
}

class PyUnit {
public:
    PyUnit(const std::string& port, std::shared_ptr<PyCatalogue> catalogue, int speed)
        : catalogue_(std::move(catalogue)), port_(port), op_(closing_) {
        if (speed != 9600 && speed != 57600) UsageError("speed " + std::to_string(speed) + ": 9600 or 57600");
        speed_ = speed == 57600 ? LinkSpeed::Baud57600 : LinkSpeed::Baud9600;
        const std::string upper = [&] {
            std::string s = port;
            for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return s;
        }();
        if (upper == "COM1" || upper == "COM2")
            u_.PortIndex = upper == "COM1" ? 0 : 1;
        else
            u_.PortDevice = port;
        u_.Speaker = &op_;
        AttachCatalogue(u_, catalogue_->Get());
        u_.ProgressChar = "\xDB";
        CreatePageBuffer(u_);
        std::string problem;
        {
            py::gil_scoped_release free;
            ResetLink(u_);
            if (OpenPortPath(u_).empty()) problem = "cannot open " + DevicePathOf(u_) + ": " + LastPortError(u_);
        }
        if (!problem.empty()) Raise(ModuleErrors().Link, problem, OutcomeText(Outcome::PortUnavailable));
    }

    // Nobody else holds the unit any more: no operation can be at work.
    ~PyUnit() {
        if (!closed_) FinishClose();
    }

    // Back to 9600 and the port closed; the unit can be used no more. An
    // operation at work in another thread stops at the end of its chunk
    // (its call raises, saying the unit was closed), and the close waits for
    // it. Called by a progress function of the unit's own operation, it
    // returns at once: that operation stops and closes the unit as it ends.
    void Close() {
        if (closed_) return;
        closing_ = true;
        if (owner_.load() == std::this_thread::get_id()) return;
        Turn turn(*this);  // closes the unit as it ends
    }

    // The unit's port as given, its speed, and whether it is closed.
    const std::string& Port() const { return port_; }
    int Speed() const { return speed_ == LinkSpeed::Baud57600 ? 57600 : 9600; }
    bool Closed() const { return closed_ || closing_; }

    // The chip's contents (of the range); with a path, written to it too,
    // in the format given or the one its name's extension tells.
    py::bytes Read(const std::string& chip, const py::object& range, bool check, Progress progress,
                   const std::optional<std::string>& path, const std::optional<std::string>& format) {
        const DataFormat written = path ? FormatOf(format, *path) : DataFormat::Binary;
        Turn turn(*this);
        // The file's target is made ready before the unit hears a byte.
        OutputTarget target;
        std::string problem;
        if (path && !target.Open(FilePath(*path), &problem)) UsageError("cannot write " + problem);
        Prepare(chip, range, {});
        Work([&] { ReadChipToBuffer(u_, 0, check); }, progress);
        Verdict(Operation::ReadChip);
        if (!op_.Told(Outcome::ChipRead))
            Raise(ModuleErrors().Chip, "the chip does not fit the buffer", OutcomeText(Outcome::ReadNoMemory));
        if (path) {
            // The file holds the range at its chip addresses, in bytes.
            const auto address = static_cast<uint32_t>(u_.RangeStart) * static_cast<uint32_t>(BytesPerUnitForChip(u_));
            bool written_ok = false;
            {
                py::gil_scoped_release free;
                written_ok = target.Commit(FormatOutput(u_, written, address), &problem);
            }
            if (!written_ok) UsageError("cannot write " + problem);
        }
        return BufferBytes(u_.BufferLength);
    }

    void Program(const std::string& chip, const DataIn& data, const py::object& range, bool verify, bool skipBlank,
                 Progress progress) {
        Turn turn(*this);
        Prepare(chip, range, data);
        u_.AutoVerify = 2;  // verified apart below, with every difference
        Work([&] { ProgramFromBuffer(u_, 0, skipBlank); }, progress);
        Verdict(Operation::Program);
        if (const auto& w = op_.WriteError())
            Raise(ModuleErrors().Chip, "write error at " + AddressText(w->Address),
                  OutcomeText(Outcome::ProgrammingFailed), *w);
        if (!op_.Told(Outcome::Programmed))
            Raise(ModuleErrors().Link, "the programming ended without a verdict", OutcomeText(Outcome::ExchangeFailed));
        if (!verify) return;
        Work([&] { CompareChipWithBuffer(u_); }, progress);
        Verdict(Operation::Compare);
        if (!op_.Differences().empty()) {
            const ByteMismatch first = op_.Differences().front();
            Raise(ModuleErrors().Chip,
                  std::to_string(op_.Differences().size()) + " bytes differ after programming, the first at " +
                      AddressText(first.Address),
                  OutcomeText(Outcome::VerifyDiffers), first);
        }
    }

    // Every difference as (address, offset, chip's byte, data's byte).
    std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint8_t>> Verify(const std::string& chip, const DataIn& data,
                                                                         const py::object& range, Progress progress) {
        Turn turn(*this);
        Prepare(chip, range, data);
        Work([&] { CompareChipWithBuffer(u_); }, progress);
        Verdict(Operation::Compare);
        std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint8_t>> out;
        for (const ByteMismatch& m : op_.Differences()) out.emplace_back(m.Address, m.Offset, m.Written, m.Due);
        return out;
    }

    bool Blank(const std::string& chip, const py::object& range, Progress progress) {
        Turn turn(*this);
        Prepare(chip, range, {});
        Work([&] { BlankCheck(u_); }, progress);
        Verdict(Operation::BlankCheck);
        if (op_.Told(Outcome::Blank)) return true;
        if (op_.Told(Outcome::NotBlank)) return false;
        NoVerdict();
    }

    void Erase(const std::string& chip) {
        Turn turn(*this);
        Prepare(chip, py::none(), {});
        Work([&] { EraseChip(u_); });
        Verdict(Operation::Erase);
        if (op_.Told(Outcome::Erased)) return;
        if (op_.Told(Outcome::EraseFailed))
            Raise(ModuleErrors().Chip, "the chip could not be erased", OutcomeText(Outcome::EraseFailed));
        NoVerdict();
    }

    void Lock(const std::string& chip) {
        Turn turn(*this);
        Prepare(chip, py::none(), {});
        Work([&] { SetSecurityBit(u_); });
        Verdict(Operation::SecurityBit);
        if (op_.Told(Outcome::SecurityBitSet)) return;
        if (op_.Told(Outcome::SecurityBitFailed))
            Raise(ModuleErrors().Chip, "the security bit could not be set", OutcomeText(Outcome::SecurityBitFailed));
        NoVerdict();
    }

    bool RamTest(const std::string& chip, const py::object& range, Progress progress) {
        Turn turn(*this);
        Prepare(chip, range, {});
        Work([&] { ::RamTest(u_); }, progress);
        Verdict(Operation::RamTest);
        if (op_.Told(Outcome::RamTestPassed)) return true;
        if (op_.Told(Outcome::RamTestFailed)) return false;
        NoVerdict();
    }

    py::bytes Id(const std::string& chip) {
        Turn turn(*this);
        Prepare(chip, py::none(), {});
        Work([&] { ReadIdentification(u_); });
        Verdict(Operation::ReadId);
        if (!op_.Told(Outcome::IdRead)) NoVerdict();
        return py::bytes(reinterpret_cast<const char*>(u_.IdBytes), 3);
    }

private:
    // One call's hold on the unit, from its start to its end, made and left
    // with the interpreter lock held: one call at a time works the unit (its
    // context, its buffer, its line) and the others wait for their turn with
    // the lock released. On the main thread SIGINT is watched for from the
    // start, the wait for the turn included: the exception the interpreter's
    // handler raises ends the wait. The call that ends while the unit is
    // being closed closes it.
    class Turn {
    public:
        explicit Turn(PyUnit& unit) : unit_(unit), seen_(g_interrupts.load()) {
            if (unit_.owner_.load() == std::this_thread::get_id())
                UsageError("the unit is at work in this thread already (a progress function cannot use its own unit)");
            bool held = unit_.busy_.try_lock();
            while (!held) {
                {
                    py::gil_scoped_release free;
                    do held = unit_.busy_.try_lock_for(kTurnLook);
                    while (!held && !InterruptArrived());
                }
                if (!held && PyErr_CheckSignals() != 0) throw py::error_already_set();
            }
            unit_.owner_ = std::this_thread::get_id();
            unit_.op_.Watch(watch_.Watching(), seen_);
        }
        ~Turn() {
            if (unit_.closing_ && !unit_.closed_) unit_.FinishClose();
            unit_.op_.Watch(false, 0);
            unit_.owner_ = std::thread::id();
            unit_.busy_.unlock();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        // How often a wait for the turn looks for a signal.
        static constexpr std::chrono::milliseconds kTurnLook{50};
        bool InterruptArrived() {
            if (!watch_.Watching() || g_interrupts.load() == seen_) return false;
            seen_ = g_interrupts.load();
            return true;
        }
        PyUnit& unit_;
        InterruptWatch watch_;
        unsigned seen_;
    };

    // Back at 9600 and the port closed, under the unit's turn (or when
    // nobody holds the unit any more).
    void FinishClose() {
        closed_ = true;
        py::gil_scoped_release free;
        back_.reset();
        CloseLink(u_);
    }

    // The chip, the range and the data made the unit's; then, at the first
    // operation, the chip selected and the line raised to the unit's speed.
    // Bytes of the script's go to the range's first address on, as a binary
    // file fitted to the range does, and the range ends with them; a file
    // is loaded by the command line's rules (ops/file_io.h), the range
    // given choosing what of a file with addresses is taken. Whatever is
    // wrong with the chip, the range or the bytes is refused before the
    // unit hears anything.
    void Prepare(const std::string& chip, const py::object& range, const DataIn& data) {
        if (closed_ || closing_) UsageError("the unit is closed");
        const Catalogue& cat = catalogue_->Get();
        const int16_t number = catalogue_->Find(chip, false);
        const ChipEntry& entry = cat.Chips[static_cast<std::size_t>(number)];
        const auto [start, end] = RangeOf(range, ChipUnitsOf(entry));
        const int bytesPerUnit = entry.DataWidth > 8 ? 2 : 1;
        if (data.Bytes) {
            const int64_t room = (int64_t{end} - start + 1) * bytesPerUnit;
            const auto size = static_cast<int64_t>(data.Bytes->Size());
            if (size == 0) UsageError("no data");
            if (size > room)
                UsageError(std::to_string(size) + " bytes do not fit the " + std::to_string(room) +
                           " bytes of the range");
            if (size % bytesPerUnit != 0) UsageError("a chip of 16-bit words takes an even number of bytes");
        }

        std::string failure;
        op_.Begin({}, 1);
        {
            py::gil_scoped_release free;
            if (number != selected_) {
                u_.ChipIndex = number;
                op_.Begin({}, 1);
                ApplyChip(u_, number);
                if (op_.Told(Outcome::ExchangeFailed))
                    failure = "no answer from the programmer on " + DevicePathOf(u_);
                else
                    selected_ = number;
            }
            if (failure.empty() && speed_ != SpeedOf(u_)) {
                op_.Begin({}, 1);
                SelectSpeed(u_, speed_);
                if (SpeedOf(u_) != speed_)
                    failure = "the programmer did not take the speed change on " + DevicePathOf(u_);
                else if (speed_ == LinkSpeed::Baud57600 && !back_)
                    back_.emplace(u_);
            }
        }
        if (!failure.empty()) Raise(ModuleErrors().Link, failure, OutcomeText(Outcome::ExchangeFailed));
        u_.RangeStart = start;
        u_.RangeEnd = end;
        if (data.Bytes) {
            // Copied once, straight from the script's buffer into the pages.
            const uint8_t* bytes = data.Bytes->Data();
            const std::size_t size = data.Bytes->Size();
            PageCollection& pages = *u_.BufferPages;
            pages.FreeAll();
            for (std::size_t at = 0; at < size; at += kPageSize) {
                uint8_t* page = pages.AppendPage();
                std::memcpy(page, bytes + at, std::min<std::size_t>(kPageSize, size - at));
                u_.NewPage = page;
            }
            u_.BufferLength = static_cast<int32_t>(size);
            const std::size_t tail = size % kPageSize;
            u_.LastChunkLen = static_cast<uint16_t>(tail == 0 ? kPageSize : tail);
            u_.RangeEnd = start + static_cast<int32_t>(size / static_cast<std::size_t>(bytesPerUnit)) - 1;
            ComputeBufferChecksum(u_);
        } else if (data.File) {
            InputFile file = *data.File;
            file.RangeGiven = !range.is_none();
            LoadedFile loaded;
            op_.Begin({}, 1);
            {
                py::gil_scoped_release free;
                loaded = LoadInputFile(u_, file);
            }
            if (!loaded.Ok) UsageError(InScriptTerms(loaded.Problem));
        }
    }
    // The operation with the interpreter lock released. What stopped it
    // comes out: a progress function's exception or the signal handler's
    // (a signal that came after the last chunk end too), or the close. An
    // operation that ended before it heard of the close keeps its result.
    template <typename Run>
    void Work(Run run, std::function<void(int64_t, int64_t)> progress = {}) {
        op_.Begin(std::move(progress), BytesPerUnitForChip(u_));
        {
            py::gil_scoped_release free;
            run();
        }
        op_.RethrowFailure();
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (op_.StoppedByClose()) UsageError("the unit was closed while it worked");
    }

    // The outcomes every operation may end with.
    void Verdict(Operation) {
        // A refusal by the chip's entry is the caller's mistake and so a usage error; a failed
        // exchange is a link error. Outcomes special to one operation are left to its method.
        if (op_.Told(Outcome::NotSupported) || op_.Told(Outcome::NotSupportedWide))
            UsageError(TableName(u_.ChipName) + " does not allow this operation");
        if (op_.Told(Outcome::BufferEmpty)) UsageError("no data");
        if (op_.Told(Outcome::ExchangeFailed))
            Raise(ModuleErrors().Link, "exchange with the programmer failed on " + DevicePathOf(u_),
                  OutcomeText(Outcome::ExchangeFailed));
    }

    // For an operation that told neither success nor failure. Being noreturn, it can end the
    // methods that return a value.
    [[noreturn]] void NoVerdict() {
        Raise(ModuleErrors().Link, "the operation ended without a verdict", OutcomeText(Outcome::ExchangeFailed));
    }

    // The first `bytes` of the buffer as a bytes object, copied once.
    py::bytes BufferBytes(int64_t bytes) const {
        const PageCollection& pages = *u_.BufferPages;
        bytes = std::min<int64_t>(std::max<int64_t>(bytes, 0), int64_t{pages.Count()} * kPageSize);
        auto out = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes)));
        if (!out) throw py::error_already_set();
        char* to = PyBytes_AS_STRING(out.ptr());
        for (int64_t at = 0; at < bytes; at += kPageSize)
            std::memcpy(to + at, pages.At(static_cast<int>(at / kPageSize)),
                        static_cast<std::size_t>(std::min<int64_t>(kPageSize, bytes - at)));
        return out;
    }

    std::shared_ptr<PyCatalogue> catalogue_;
    std::string port_;
    // Set by close(), read by the working operation between chunks.
    std::atomic<bool> closing_{false};
    std::atomic<bool> closed_{false};
    ModuleOperator op_;
    UnitContext u_;
    LinkSpeed speed_ = LinkSpeed::Baud57600;
    int16_t selected_ = 0;  // the chip the unit was last told to select
    std::optional<SpeedBackGuard> back_;
    // The unit's turn (Turn) and the thread that holds it.
    std::timed_mutex busy_;
    std::atomic<std::thread::id> owner_{};
};

}  // namespace

PYBIND11_MODULE(_vertan, m) {
    m.doc() = "The compiled part of the vertan package: import vertan, not this.";
    m.attr("__version__") = VERTAN_VERSION;

    Errors& errors = ModuleErrors();
    auto error = [&](const char* name, PyObject* base, const char* doc) {
        return py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(name, doc, base, nullptr));
    };
    errors.Base = error("vertan.Error", PyExc_RuntimeError,
                        "What every failure of the module raises: its outcome (the program's word for it), and\n"
                        "for a byte that differs its address, offset, due and written bytes (else None).");
    errors.Link = error("vertan.LinkError", errors.Base.ptr(),
                        "The port cannot be opened, or the programmer does not answer as it should.");
    errors.Chip = error("vertan.ChipError", errors.Base.ptr(),
                        "The chip failed: a byte it does not take, differences after programming, an erase or\n"
                        "security bit that did not take.");
    errors.Usage = error("vertan.UsageError", errors.Base.ptr(),
                         "The call asks what cannot be done: an unknown or ambiguous chip, an operation the\n"
                         "chip does not allow, a range or data that do not fit, a file refused, a closed unit.");
    m.attr("Error") = errors.Base;
    m.attr("LinkError") = errors.Link;
    m.attr("ChipError") = errors.Chip;
    m.attr("UsageError") = errors.Usage;

    py::class_<PyCatalogue, std::shared_ptr<PyCatalogue>>(m, "Catalogue")
        .def(py::init<const std::optional<std::string>&>(), py::arg("folder") = py::none())
        .def_property_readonly("folder", &PyCatalogue::Folder)
        .def_property_readonly("chips", &PyCatalogue::Chips)
        .def("find", &PyCatalogue::Find, py::arg("query"), py::arg("key_error"))
        .def("chip", &PyCatalogue::Chip, py::arg("number"))
        .def("__len__", [](const PyCatalogue& c) { return c.Get().ChipCount; });

    py::class_<PyUnit>(m, "Unit")
        .def(py::init<const std::string&, std::shared_ptr<PyCatalogue>, int>(), py::arg("port"),
             py::arg("catalogue").none(false), py::arg("speed"))
        .def_property_readonly("port", &PyUnit::Port)
        .def_property_readonly("speed", &PyUnit::Speed)
        .def_property_readonly("closed", &PyUnit::Closed)
        .def("read", &PyUnit::Read, py::arg("chip"), py::arg("range"), py::arg("check"), py::arg("progress"),
             py::arg("path"), py::arg("format"))
        .def(
            "program",
            [](PyUnit& unit, const std::string& chip, const py::object& data, const std::optional<std::string>& path,
               const std::optional<std::string>& format, bool truncate, const py::object& range, bool verify,
               bool skipBlank, Progress progress) {
                std::optional<BytesView> view;
                unit.Program(chip, DataOf(data, path, format, truncate, view), range, verify, skipBlank,
                             std::move(progress));
            },
            py::arg("chip"), py::arg("data"), py::arg("path"), py::arg("format"), py::arg("truncate"), py::arg("range"),
            py::arg("verify"), py::arg("skip_blank"), py::arg("progress"))
        .def(
            "verify",
            [](PyUnit& unit, const std::string& chip, const py::object& data, const std::optional<std::string>& path,
               const std::optional<std::string>& format, bool truncate, const py::object& range, Progress progress) {
                std::optional<BytesView> view;
                return unit.Verify(chip, DataOf(data, path, format, truncate, view), range, std::move(progress));
            },
            py::arg("chip"), py::arg("data"), py::arg("path"), py::arg("format"), py::arg("truncate"), py::arg("range"),
            py::arg("progress"))
        .def("blank", &PyUnit::Blank, py::arg("chip"), py::arg("range"), py::arg("progress"))
        .def("erase", &PyUnit::Erase, py::arg("chip"))
        .def("id", &PyUnit::Id, py::arg("chip"))
        .def("lock", &PyUnit::Lock, py::arg("chip"))
        .def("ramtest", &PyUnit::RamTest, py::arg("chip"), py::arg("range"), py::arg("progress"))
        .def("close", &PyUnit::Close);
}
