// SPDX-License-Identifier: GPL-3.0-or-later
// The device operations against the emulator through a real pseudo-terminal,
// with a running application on the memory backend: the operation window,
// the bar, the message line and the boxes are the real ones.
//
//   OpsTest       the fixture: emulator, link, application, page buffer;
//   Chip()        a chip of the test catalogue as the current chip, every
//                 operation allowed;
//   ArmResetProbe/LinkWasReset
//                 tell whether the operation reset the link: the ports file
//                 is pointed at another name of the same device, which only
//                 a link reset opens;
//   InjectOnPacket
//                 injects a fault when the emulator accepts the n-th packet
//                 whose log line holds a text (": read ", ": read id ", ...),
//                 so that a failure hits exactly one chunk;
//   HostExchanges the program's side of the wire cut into command packets
//                 and the data blocks that followed each;
//   recorder/TakeOutcomes/Waited
//                 what the operations told their operator, recorded on the
//                 way to the screen operator: the tests say what happened
//                 in outcomes, the screen program's tests how it reads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/chip_file_commands.h"
#include "app/programmer_app.h"
#include "app/screen_operator.h"
#include "core/unit.h"
#include "link/command_packet.h"
#include "support/host_exchanges.h"
#include "support/recording_operator.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"
#include "term/memory_backend.h"

using Bytes = std::vector<uint8_t>;

// The test catalogue and two more types: a serial EEPROM large enough for
// several chunks, and a word-wide microcontroller (three identification
// addresses, two bytes each).
extern const char* const kOpsTestCatalogue;

class OpsTest : public SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    SimLinkOptions Options() override;

    // The current chip: family, device code, units, data width, algorithm;
    // all operation flags 1, the whole chip as the range.
    void Chip(uint8_t family, uint8_t deviceCode, int32_t units, int dataWidth = 8, uint8_t algorithm = 1);

    // A fresh buffer holding these bytes (pages of 4096, the rest 0xFF).
    void FillBuffer(const Bytes& data);
    // The buffer's first BufferLength bytes.
    Bytes BufferBytes() const;

    // Seeded bytes.
    static Bytes Pattern(size_t n, uint32_t seed);
    static uint16_t Sum16(const Bytes& b);

    // The chip's memory in the emulator, bytes [from, from + n).
    Bytes ChipBytes(size_t from, size_t n);

    // Short link waits, for tests where the programmer stays silent.
    static void ShortWaits();

    void ArmResetProbe();
    bool LinkWasReset() const;

    void InjectOnPacket(const std::string& match, int nth, SimFault fault, int count = 1);

    // The wire from the program, cut into exchanges (after Settle()). Knows
    // the shapes: one acknowledgement after a data or status block, and for
    // programming the ready status, then blocks until the chunk is full.
    std::vector<HostExchange> HostExchanges();

    // Cells of "█" on the bar's track (row 16, from column 25), counted
    // from its left end.
    int BarCells() const;
    // The text of the box now shown on the desktop (its lines joined by a
    // blank), read from the screen.
    std::string BoxText() const;

    // Message line text (CP866).
    static const std::string& Message() { return TestUnit.MessageText; }

    // The emulator restarted on a new pseudo-terminal (SimLink::RestartEmulator).
    bool RestartEmulator();

    // The outcomes told since the last call, in order; forgets them.
    std::vector<Outcome> TakeOutcomes();
    // Whether the operator was asked to show a wait (PleaseWait) since the
    // recorder was last cleared.
    bool Waited() const;
    using Outcomes = std::vector<Outcome>;

    MemoryBackend backend;
    std::unique_ptr<ProgrammerApp> app;
    std::vector<int> pauses;  // pauses the operations asked for, in ms
    std::unique_ptr<RecordingOperator> recorder;

private:
    void OnSimLog(const std::string& line);

    struct Trigger {
        std::string Match;
        int Nth;
        SimFault Fault;
        int Count;
        int Seen = 0;
    };
    std::mutex triggerMu_;
    std::vector<Trigger> triggers_;
    std::atomic<ProgrammerSim*> simForLog_{nullptr};
    std::string probePath_;
};
