// SPDX-License-Identifier: GPL-3.0-or-later
// Small rows of the production record for the report's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "production/chip_record.h"

namespace report_rows {

// 2026-12-25 08:00:00 UTC
inline constexpr std::int64_t kMorning = 1798185600000;
inline constexpr std::int64_t kSecond = 1000;
inline constexpr std::int64_t kHour = 3600 * kSecond;

// A chip of `job` started `start` ms after kMorning and taking `ms`
// milliseconds (none: its outcome never came back).
inline ChipRecord Chip(const std::string& job, const std::string& result, std::int64_t start,
                       std::optional<std::int64_t> ms, const std::string& station = "bench-1",
                       const std::string& port = "/dev/ttyUSB0", std::optional<std::uint64_t> serial = std::nullopt,
                       const std::string& serialState = "") {
    ChipRecord r;
    r.Job = job;
    r.Station = station;
    r.Port = port;
    r.Serial = serial;
    r.SerialState = serialState;
    r.StartedMs = kMorning + start;
    if (ms) r.EndedMs = kMorning + start + *ms;
    r.Result = ms ? result : "interrupted";
    r.Status = result == "ok" ? 0 : 1;
    r.Bytes = 65536;
    r.Sum = 0x3FC0;
    r.Crc32 = "0badf00d";
    r.Sha256 = std::string(64, 'a');
    r.User = "operator";
    r.Version = "1.0.0";
    return r;
}

}  // namespace report_rows
