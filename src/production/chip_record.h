// SPDX-License-Identifier: GPL-3.0-or-later
// One chip's row of the production record, as the record keeps it and the
// report reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ChipRecord {
    std::string job;                      // the job's name
    std::string station;                  // the station that programmed it (default: host name)
    std::string port;                     // the port as given on the command line
    std::optional<std::uint64_t> serial;  // the serial number it was given, if any
    // What became of the number: "used" (chip passed), "discarded" (failed,
    // number dropped), "released" (failed, number given again under reuse),
    // "interrupted" (no outcome was ever recorded), "" (no number).
    std::string serial_state;
    int index = 0;                         // the chip's index in its run, from 1
    std::int64_t started_ms = 0;           // Unix time in milliseconds, UTC
    std::optional<std::int64_t> ended_ms;  // unset while or when never recorded
    std::string result;  // result word: "ok", "wrong-id", "differs", ...; "interrupted" when never recorded
    int status = 0;      // exit status of that chip
    std::uint64_t bytes = 0;
    std::uint16_t sum = 0;  // the chip's 16-bit sum
    std::string crc32;      // 8 lower-case hex digits
    std::string sha256;     // 64 lower-case hex digits
    std::string user;
    std::string version;  // vertan's version
    std::string message;
};
