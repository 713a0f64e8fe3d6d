// SPDX-License-Identifier: GPL-3.0-or-later
// One chip's row of the production record, as the record keeps it and the
// report reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ChipRecord {
    std::string Job;                      // the job's name
    std::string Station;                  // the station that programmed it (default: host name)
    std::string Port;                     // the port as given on the command line
    std::optional<std::uint64_t> Serial;  // the serial number it was given, if any
    // What became of the number: "used" (chip passed), "discarded" (failed,
    // number dropped), "released" (failed, number given again under reuse),
    // "interrupted" (no outcome was ever recorded), "" (no number).
    std::string SerialState;
    int Index = 0;                        // the chip's index in its run, from 1
    std::int64_t StartedMs = 0;           // Unix time in milliseconds, UTC
    std::optional<std::int64_t> EndedMs;  // unset while or when never recorded
    std::string Result;  // result word: "ok", "wrong-id", "differs", ...; "interrupted" when never recorded
    int Status = 0;      // exit status of that chip
    std::uint64_t Bytes = 0;
    std::uint16_t Sum = 0;  // the chip's 16-bit sum
    std::string Crc32;      // 8 lower-case hex digits
    std::string Sha256;     // 64 lower-case hex digits
    std::string User;
    std::string Version;  // vertan's version
    std::string Message;
};
