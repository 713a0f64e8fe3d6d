// SPDX-License-Identifier: GPL-3.0-or-later
// The result of one operation of the command line, as it is told: one line
// of text, or one JSON object on one line (--json), and the exit status.
//
// Exit statuses: 0 success; 1 the operation ran and the chip disagreed (not
// blank, differs from the file, write error, RAM test failed, erase or
// security bit refused); 2 usage or file (bad option, unknown chip, an
// operation the chip does not allow, a file missing, empty, unreadable,
// damaged or not writable, an output closed under it); 3 the link (port
// cannot be opened, no answer, exchange failed); 128 + the signal when a
// signal stopped it, as shells count it (SIGINT 130, SIGTERM 143, SIGHUP
// 129).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "text/hex_digits.h"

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

// The result words of the command line's output: the "result" of every
// JSON object and the word of every text line, for single operations,
// gangs, job checks and production runs alike.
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

// 128 + the signal recorded (kExitInterrupted while none is).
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

// A byte where the chip and the file disagree.
struct Difference {
    uint32_t Address = 0;  // chip address unit
    uint8_t Chip = 0;      // what the chip holds
    uint8_t File = 0;      // what the file says
};

// The first differences a result lists; all of them go to --diff.
inline constexpr std::size_t kListedDifferences = 16;

struct OperationResult {
    std::string Operation;  // "read", "program", "verify", "blank", "erase", "id", "lock", "ramtest"
    std::string Chip;       // the chip's name (UTF-8); empty before a chip is known
    bool HasRange = false;
    int32_t RangeStart = 0, RangeEnd = 0;  // chip units
    bool HasBytes = false;
    int64_t Bytes = 0;
    bool HasSum = false;
    uint16_t Sum = 0;         // of the chip's data (verify: what the chip holds)
    bool HasFileSum = false;  // verify: the sum of the file's data too
    uint16_t FileSum = 0;
    // CRC-32 and SHA-256 of the data read or programmed (verify: of the
    // chip's data when it equals the file), lower-case hex; empty when none.
    std::string Crc32, Sha256;
    int Index = 0;  // --repeat: the chip's place in the run, from 1; 0 outside it
    Verdict Result = Verdict::Ok;
    double Seconds = 0;
    std::string File;  // the file read or written ("-" for a standard stream)
    bool FileIsOutput = false;
    bool IsVerify = false;
    int64_t Differences = 0;
    std::vector<Difference> First;  // at most kListedDifferences
    bool HasId = false;
    std::vector<uint8_t> Id;
    int64_t SkippedChunks = -1;  // program: blank chunks not sent; -1 when none could be
    bool Checked = false;        // read --check: every chunk read until two readings agreed
    // --map: the picture of the chip (chip_map.h), its characters one per
    // chunk, and the chip units each stands for.
    std::string Map;
    std::string MapChunks;
    uint32_t MapUnitsPerChunk = 0;
    std::string Detail;                               // what the text line says after the colon
    std::string Message;                              // why it failed, for standard error and JSON; empty on success
    std::chrono::steady_clock::time_point Started{};  // for Seconds
};

// "read 27C256 00000-07FFF: 32768 bytes, sum 3FC0 -> dump.bin; crc32
// 1a2b3c4d, sha256 ..." (the checksums when there are any) and, for a
// verify that differs, one line per difference listed after it
// ("  00100: chip 12, file 34"), then the chip map when there is one. Ends
// with a line end.
std::string ResultText(const OperationResult& r);

// One JSON object on one line, with the keys operation, chip, range
// ([start, end]), bytes, sum, result, exit, seconds, and where they apply
// index (--repeat), crc32, sha256, file_sum (verify), file, differences,
// first ([{address, chip, file}]), id, skipped (blank chunks not sent), map ({first, units, chunks}: the address of the first
// chunk, the chip units per chunk, one character per chunk), message. Strings
// are UTF-8 (bytes that are not are replaced).
std::string ResultJson(const OperationResult& r);
