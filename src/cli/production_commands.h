// SPDX-License-Identifier: GPL-3.0-or-later
// The production subcommands of the command line: `job new` and `job
// check` (job_command.cpp), `run` (run_command.cpp, run_unit.cpp) and
// `report` (report_command.cpp), with their options registered on the
// command line's parser.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/file_io.h"
#include "cli/result.h"
#include "production/job.h"

struct JobNewOptions {
    std::string Path, Chip, File, Format, FileOffset, Range, Vpp, Vcc, Algorithm, Name, ExpectId, Serial, Steps;
    std::optional<int> Speed;
    bool NoVerify = false, NoSkip = false, SerialReuse = false, Truncate = false;
    std::optional<uint64_t> SerialStart, SerialStep;
    std::optional<int64_t> Count;
    bool Json = false;
};

class SessionLog;

struct RunOptions {
    SessionLog* Log = nullptr;  // the session log (--log), not owned; null: none
    std::string JobPath;
    std::vector<std::string> Ports;
    std::string Db;       // empty: DefaultRecordUrl()
    std::string Station;  // empty: the host name
    bool Json = false;
};

struct ReportCommandOptions {
    std::string Db, Job, Since, Format = "text", Output;
    bool Devices = false;
};

class ProductionCommands {
public:
    // Registers job (new, check), run and report on `cli`.
    explicit ProductionCommands(CLI::App& cli);
    // The exit status of the production subcommand that was parsed; empty
    // when none was. A run keeps its story in `log` (null: none).
    std::optional<int> Dispatch(SessionLog* log);

private:
    CLI::App *job_, *jobNew_, *jobCheck_, *run_, *report_;
    JobNewOptions jobNew;
    std::string checkPath;
    bool checkJson = false;
    RunOptions run;
    ReportCommandOptions report;
};

int RunJobNew(const JobNewOptions& options);
int RunJobCheck(const std::string& path, bool json);
int RunJob(const RunOptions& options);
int RunReport(const ReportCommandOptions& options);

// The faults of a job read from `path` against the catalogue: the file's
// own (job.h), an image missing or changed, an unknown chip, a mode entry or
// range it does not have, an operation it does not allow, an ID check on a
// chip without identification, a serial field outside the range, and an
// image that a run would refuse to load (data past the range without
// truncate = true: the run's own message). False when the file cannot be
// read as a job at all.
bool CheckJob(const std::string& path, Job* job, std::vector<JobFault>* faults);

// The job's image (of the job file at `jobPath`) loaded into the buffer of
// `u`, whose chip and range are set, as a run loads it: its format and file
// offset, data past the range refused unless the job says truncate = true.
LoadedFile LoadJobImage(UnitContext& u, const std::string& jobPath, const Job& job);
