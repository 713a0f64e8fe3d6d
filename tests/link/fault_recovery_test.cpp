// SPDX-License-Identifier: GPL-3.0-or-later
// The link under random line faults: what gets through is right, what fails
// fails within its retries, and the line works again afterwards.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Short waits on both sides, in the same proportion as the real ones: the
// emulator drops a broken packet or block well before the program sends it
// again.
class FaultRecoveryTest : public SimFixture {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o;
        o.Sim.Timings.InterByteTimeout = std::chrono::milliseconds(40);
        o.Sim.Timings.AckWait = std::chrono::milliseconds(150);
        o.Sim.Timings.BlockWait = std::chrono::milliseconds(300);
        return o;
    }
    void SetUp() override {
        SimFixture::SetUp();
        AllowComplaints();  // the faults make the emulator note broken bytes
        SetLinkWaitsForTest(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
        UseChip(2, 16, 0x20000);
    }

    bool ReadRange(int32_t start, Bytes& out) {
        TestUnit.OperationCode = opRead;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = start + 255;
        out.assign(256, 0);
        uint16_t total = 0;
        return SendCommand(TestUnit) == 0 && ReceiveBlock(TestUnit, out, 1, total) == 0;
    }

    bool ProgramRange(int32_t start, const Bytes& data) {
        TestUnit.OperationCode = opProgram;
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = start + static_cast<int32_t>(data.size()) - 1;
        if (SendCommand(TestUnit) != 0) return false;
        if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0 || TestUnit.StatusBuf[0] != 0x55)
            return false;
        for (size_t off = 0; off < data.size(); off += 128) {
            if (SendBlock(TestUnit, std::span<const uint8_t>(data.data() + off, 128)) != 0) return false;
            if (ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen) != 0) return false;
            if (TestUnit.StatusLen != 1) return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(FaultRecoveryTest, WhatSucceedsIsRightAndTheLineRecovers) {
    std::array<double, kSimFaultKinds> p{};
    p[static_cast<int>(SimFault::RefusePacket)] = 0.05;
    p[static_cast<int>(SimFault::NoReply)] = 0.03;
    p[static_cast<int>(SimFault::NoBlock)] = 0.03;
    p[static_cast<int>(SimFault::BadSum)] = 0.05;
    p[static_cast<int>(SimFault::FlipOut)] = 0.05;
    p[static_cast<int>(SimFault::DropOut)] = 0.03;
    p[static_cast<int>(SimFault::FlipIn)] = 0.05;
    p[static_cast<int>(SimFault::DropIn)] = 0.03;
    sim().SetRandomFaults(20240601, p);

    int ok = 0, failed = 0;
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(run);
        const int32_t start = 256 * (run % 8);
        Bytes data(256);
        for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(run * 37 + i * 11);
        const bool programmed = ProgramRange(start, data);
        Bytes mem = sim().Memory(2, 16);
        if (programmed) {
            EXPECT_EQ(Bytes(mem.begin() + start, mem.begin() + start + 256), data);
        }
        Bytes got;
        if (ReadRange(start, got)) {
            ++ok;
            mem = sim().Memory(2, 16);
            EXPECT_EQ(got, Bytes(mem.begin() + start, mem.begin() + start + 256));
        } else {
            ++failed;
            ResetLink(TestUnit);
        }
        if (!programmed) ResetLink(TestUnit);
    }
    long fired = 0;
    for (int k = 0; k < kSimFaultKinds; ++k) fired += sim().FaultsFired(static_cast<SimFault>(k));
    EXPECT_GT(fired, 0);
    EXPECT_GT(ok, 0);

    // With the faults gone, and the bytes of the last broken exchange
    // drained (nothing on the line flushes them), the exchanges work again.
    sim().ClearFaults();
    link->Settle();
    uint8_t junk;
    while (WaitForByte(TestUnit, std::chrono::milliseconds(200))) ReceiveByte(TestUnit, junk);
    Bytes data(256, 0x5A);
    EXPECT_TRUE(ProgramRange(0, data));
    Bytes got;
    EXPECT_TRUE(ReadRange(0, got));
    EXPECT_EQ(got, data);
    RecordProperty("reads_ok", ok);
    RecordProperty("reads_failed", failed);
}
