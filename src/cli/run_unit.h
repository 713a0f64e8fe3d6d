// SPDX-License-Identifier: GPL-3.0-or-later
// One unit of a production run: its port and link (a Session), the job's
// image in the buffer, its own connection to the production record, and
// the work on each chip in its socket:
//
//   1. with expect_id, the identification read and compared; a chip that
//      shows other bytes (an empty socket too) gets nothing and no number,
//      and so does a chip whose run was stopped (a signal, a closed output)
//      before its first write;
//   2. where the job's steps say so, the chip erased and checked blank; a
//      chip that fails either gets no number, nothing of the job being in it;
//   3. its row and serial number reserved in the record (record.h);
//   4. the number put into the buffer at its address, the image programmed
//      and, as the steps say, verified and locked (its security bit set):
//      the chunk that holds the number is no longer blank, so
//      it is sent even where the image's chunk is blank (a number whose
//      bytes are all 0xFF leaves a blank EPROM chunk as it is either way);
//   5. the outcome recorded, with the bytes, sum, CRC-32 and SHA-256 of
//      what was programmed. A failed chip gives its number back (under
//      on_failure = "reuse") only when programming ended before the chunk
//      that holds the number was sent; once that chunk may have reached
//      the chip the number stays out for good, whatever ended the chip;
//   6. the chip's verdict, as one JSON object (VerdictLine makes the text).
//
// A record whose server connection was lost is opened again before the
// next chip's number is reserved (record.h), each attempt said on standard
// error and in the session log; the server's notices go to the log only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/session.h"
#include "production/job.h"
#include "production/record.h"

struct RunSetup {
    SessionLog* Log = nullptr;  // the run's session log, not owned; null: none
    std::string JobPath;
    Job TheJob;
    std::string Url;  // the record
    std::string Station, User;
    std::string Port;  // as given
};

// Why a run ends after a chip (or before one).
enum class RunStop { None, CountReached, Exhausted, RecordFailed, Interrupted, LinkLost };

class RunUnit {
public:
    explicit RunUnit(RunSetup setup);
    ~RunUnit();
    RunUnit(const RunUnit&) = delete;
    RunUnit& operator=(const RunUnit&) = delete;

    // The record, the chip, the image and the link. 0 when the unit is
    // ready, else the exit status (the failure said on standard error).
    int Start();

    // The chip in the socket as chip `index` of the run: its verdict as
    // {"port", "chip", "serial"?, "index", "result", "exit", "seconds",
    // "operations", "recorded", "message"?, "stop"?, "passed"?, "count"?}:
    // with a count, the job's passed chips over every station once this
    // chip is recorded. Without "result" when no chip was taken ("stop"
    // says why: count, exhausted, record).
    nlohmann::ordered_json Chip(int index);

private:
    nlohmann::ordered_json Refuse(const std::string& stop, int status, const std::string& message);

    RunSetup setup_;
    std::unique_ptr<ProductionRecord> record_;
    std::unique_ptr<Session> session_;
    // The serial field in the buffer: its byte offset, and the image's
    // bytes there.
    int64_t serialOffset_ = 0;
};

// The text of a chip's verdict: "/dev/ttyUSB0 27C512 serial 1042: ok
// (program, verify; 11.9 s)", or for a failure "... serial 1043:
// write-error, exit 1 (program: ...)"; a chip whose outcome could not be
// recorded says so after it; a job with a count ends the line with
// "passed 12 of 500".
std::string VerdictLine(const nlohmann::ordered_json& verdict);

// The reason of a stop word ("count", "exhausted", "record", "interrupted",
// "link").
RunStop StopOf(const nlohmann::ordered_json& verdict);

// The host name, the user name, the time now (Unix milliseconds).
std::string HostName();
std::string UserName();
int64_t NowMs();
