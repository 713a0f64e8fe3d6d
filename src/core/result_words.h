// SPDX-License-Identifier: GPL-3.0-or-later
// The result words and exit statuses every face tells its results in: the
// command line's lines and JSON, the production run's verdicts, the Python
// module's verdicts. One enum of each, and the verdicts and process statuses
// mapped onto them in one place.
//
// Exit statuses: 0 success; 1 the operation ran and the chip disagreed (not
// blank, differs from the file, write error, RAM test failed, erase or
// security bit refused); 2 usage or file (bad option, unknown chip, an
// operation the chip does not allow, a file missing, empty, unreadable,
// damaged or not writable, an output closed under it); 3 the link (port
// cannot be opened, no answer, exchange failed); 4 the production record
// could not be kept; 128 + the signal when a signal stopped it, as shells
// count it (SIGINT 130, SIGTERM 143, SIGHUP 129).
#pragma once

// OutputClosed: the reader of standard output or error went away (a pipe
// whose end stopped reading), which stopped the operation or lost the data
// meant for the output.
enum class Verdict { Ok, Differs, NotBlank, WriteError, RamError, LinkError, Usage, OutputClosed, Interrupted };

// The exit statuses, a contract with scripts. The process hands on their
// numbers (Code); the kExit constants are those numbers.
enum class ExitStatus : int {
    Ok = 0,
    Chip = 1,      // the operation ran and the chip disagreed
    Usage = 2,     // usage or file
    Link = 3,      // the link
    Record = 4,    // production: the record could not be kept (written or read)
    Signal = 128,  // plus the number of the signal that stopped the run
};
constexpr int Code(ExitStatus s) { return static_cast<int>(s); }
inline constexpr int kExitOk = Code(ExitStatus::Ok);
inline constexpr int kExitChip = Code(ExitStatus::Chip);
inline constexpr int kExitUsage = Code(ExitStatus::Usage);
inline constexpr int kExitLink = Code(ExitStatus::Link);
inline constexpr int kExitRecord = Code(ExitStatus::Record);
inline constexpr int kExitInterrupted =
    Code(ExitStatus::Signal) + 2;  // SIGINT's; InterruptedExitStatus() gives the signal's own

// The result words: the "result" of every JSON object and the word of every
// text line, for single operations, gangs, job checks and production runs
// alike.
enum class ResultWord {
    Ok,            // "ok"
    Differs,       // "differs": the chip differs from the file
    NotBlank,      // "not-blank"
    WriteError,    // "write-error"
    RamError,      // "ram-error"
    WrongId,       // "wrong-id": the chip's identification is not the job's
    LinkError,     // "link-error"
    Usage,         // "usage": usage or file
    OutputClosed,  // "output-closed": nobody reads the output any more (exit status 2)
    Record,        // "record": the production record could not be kept
    Interrupted,   // "interrupted": a signal stopped it
    Failed,        // "failed": a run of several chips or units where one failed
    Faults,        // "faults": a job that its check finds faults in
    Ended,         // "ended": a unit's process ended without a result of its own
};
const char* Word(ResultWord w);

// 128 + the stop signal recorded (core/stop_signal.h), kExitInterrupted
// while none is.
int InterruptedExitStatus();
// Whether a status is that of a run stopped by SIGINT, SIGTERM or SIGHUP.
bool IsInterruptedStatus(int status);

// The exit status of a verdict, and its result word.
int ExitStatusOf(Verdict v);
const char* VerdictWord(Verdict v);
// The result word of a process's exit status, for a run that told no result
// of its own: ok, usage, link-error, record, interrupted (SIGINT, SIGTERM,
// SIGHUP); ended for any other.
const char* StatusWord(int status);
// Of two verdicts the one that decides the exit status: interrupted, then
// link, usage or a closed output (the first of the two), the chip's
// disagreement, success.
Verdict Worse(Verdict a, Verdict b);
