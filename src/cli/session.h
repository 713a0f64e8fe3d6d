// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a device subcommand: the catalogue, the chip and its mode and
// range, the link to the programmer (port, chip selection, speed), the
// results told and the exit status, and the link put back at the end.
//
// The order is that of an operator at the screen, without the screen:
// everything that can be refused (the chip, the options, the file) is
// refused before a byte goes to the programmer; then the port is opened at
// 9600 baud, the chip is selected, the line raised to 57600 through the
// speed toggle unless --speed 9600 was asked for; at the end the line goes
// back to 9600 as at the screen's exit, so that the next run finds the unit
// where it begins.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chips/catalogue.h"
#include "cli/cli_operator.h"
#include "cli/result.h"
#include "core/session_log.h"
#include "core/unit.h"
#include "link/serial_line.h"

// The options every device subcommand takes.
struct DeviceOptions {
    SessionLog* Log = nullptr;  // the run's session log, not owned; null: none
    std::string Chip;
    std::string Port = "COM1";
    int Speed = 57600;
    std::string Range;  // "START-END", hex chip units; empty: the whole chip
    std::string Catalogue;
    std::string Vpp, Vcc, Algorithm;
    bool Json = false;
    bool Quiet = false;
    bool Progress = false;  // --progress: a progress line also when standard error is no terminal
    bool DryRun = false;    // --dry-run: everything but a byte on the line (see Session::Connect)
};

// One step of a run as a dry run tells it: what it would do, over which
// range, with how many bytes, to or from which file.
struct PlannedStep {
    std::string Operation;                 // "read", "program", "verify", "backup", "blank", ...
    int32_t RangeStart = 0, RangeEnd = 0;  // chip units
    int64_t Bytes = -1;                    // the data it moves; -1 for an operation that moves none
    std::string File;                      // the file it reads or writes; empty for none
    bool FileIsOutput = false;
    int64_t Skipped = -1;  // program: blank chunks it would leave out; -1 when it sends every chunk by rule
};

class Session {
public:
    Session(std::string operation, const DeviceOptions& options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The catalogue, the chip, its mode and range; nothing is sent. False
    // when something is refused (the failure is told).
    bool Prepare();
    // False, with the failure told, when the chip's list entry forbids the
    // operation (`flag` of the chip, `what` in the text).
    bool Allows(int16_t flag, const char* what);
    // The port, the chip selection and the speed. False when the run ends
    // here: the link failed (told), or this is a dry run, which only opens
    // the port (sending nothing), tells the steps planned (or the
    // subcommand alone over its range when none was) and ends with the
    // status the run had so far.
    bool Connect();
    // A step the run will take, for a dry run to tell.
    void Plan(PlannedStep step) { plan_.push_back(std::move(step)); }
    // A step over the range in force with the chip's bytes of it.
    PlannedStep RangeStep(const std::string& operation) const;

    CommandLineOperator& Op() { return op_; }
    // A result of `operation` with the chip and range filled in, its clock
    // started.
    OperationResult NewResult(const std::string& operation) const;
    // The clock of a result, from NewResult to now.
    void Stop(OperationResult& r) const;

    // Tells a result (stdout, or stderr while stdout carries data) and its
    // message on stderr; the exit status follows the worst told.
    void Emit(const OperationResult& r);
    // A failure before or beside the operation: a result with this verdict.
    void Fail(Verdict v, const std::string& message);
    // A failed operation's verdict and message from what it told, for
    // outcomes that any operation may end with (refusal, link, interrupt,
    // buffer empty). False when none of them happened.
    bool FailedAsAnyOperation(OperationResult& r);

    // Results go to standard error (the data go to standard output).
    void ResultsToStandardError() { toStderr_ = true; }
    bool Json() const { return options_.Json; }
    int ExitStatus() const { return ExitStatusOf(worst_); }
    const std::string& ChipName() const { return chipName_; }

private:
    std::string PortLabel() const;
    // Why the port failed, in the system's words, without the device the
    // label names.
    std::string PortReason();
    // PortIndex or the device override from --port, and the port opened;
    // false when it cannot be (told).
    bool OpenPort();
    // What a dry run says.
    void TellPlan();

    std::string operation_;
    DeviceOptions options_;
    CommandLineOperator op_;
    LoggingOperator logged_;
    std::unique_ptr<Catalogue> catalogue_;

public:
    // The unit of this run: its port closes when the session ends.
    UnitContext u;

private:
    // Puts the unit back at 9600 however the session ends, once connected.
    std::optional<SpeedBackGuard> backTo9600_;
    Verdict worst_ = Verdict::Ok;
    bool toStderr_ = false;
    std::string chipName_;
    int16_t chip_ = 0;
    int32_t rangeStart_ = 0, rangeEnd_ = 0;
    int vpp_ = -1, vcc_ = -1, algorithm_ = -1;
    std::vector<PlannedStep> plan_;
    std::chrono::steady_clock::time_point start_;
};
