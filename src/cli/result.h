// SPDX-License-Identifier: GPL-3.0-or-later
// The result of one operation of the command line, as it is told: one line
// of text, or one JSON object on one line (--json), and the exit status
// (the words and statuses of core/result_words.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result_words.h"
#include "text/hex_digits.h"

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
