// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks received while the line hands the bytes over one at a time, or in
// bursts as a UART FIFO does, with the emulator pacing them at 9600 baud.
// The line takes the bytes of a block in batches; what arrives, what is
// acknowledged and how a block that ends early fails must not change.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"
#include "support/thread_sleeps.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 5));
    return b;
}

uint8_t Sum8(const Bytes& b) { return static_cast<uint8_t>(std::accumulate(b.begin(), b.end(), 0u)); }

// The parameter is the number of bytes handed over at once.
class TrickleTest : public SimFixture, public ::testing::WithParamInterface<int> {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o;
        o.Sim.Pace = true;
        o.Sim.PaceBurst = GetParam();
        // Complaints still fail a test (SimFixture); the one a test below
        // expects is not printed.
        o.Sim.Log = [](const std::string&) {};
        return o;
    }
    // Puts bytes on the line from the programmer's side while the test
    // receives them; SendRaw returns only when the last one has left.
    std::thread Trickle(Bytes bytes) {
        return std::thread([this, bytes] { sim().SendRaw(bytes); });
    }
    static void SetRange(int32_t start, int32_t end) {
        TestUnit.StartAddress = start;
        TestUnit.EndAddress = end;
    }
};

}  // namespace

TEST_P(TrickleTest, DataBlocksOfEveryLengthArriveWhole) {
    UseChip(0, 5, 0x8000);  // 27C256
    const Bytes memory = Pattern(512, 0x5A);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory, 0));
    // Around the batch size, and several batches with a partial one last.
    for (int length : {1, 2, 31, 32, 33, 300}) {
        SCOPED_TRACE(length);
        const Bytes due(memory.begin() + 100, memory.begin() + 100 + length);
        TestUnit.OperationCode = opRead;
        SetRange(100, 100 + length - 1);
        ASSERT_EQ(SendCommand(TestUnit), 0);
        Bytes page(static_cast<size_t>(length));
        uint16_t total = 5;
        EXPECT_EQ(ReceiveBlockOnce(TestUnit, page, 1, total), lrOk);
        EXPECT_EQ(page, due);
        EXPECT_EQ(total, static_cast<uint16_t>(5 + std::accumulate(due.begin(), due.end(), 0u)));
        ASSERT_TRUE(link->Settle());
        EXPECT_EQ(link->HostSent().back(), 0x55);
        sim().ClearWire();
    }
    EXPECT_EQ(DataReady(TestUnit), 0);
}

TEST_P(TrickleTest, StatusBlocksOfEveryLengthArriveWhole) {
    UseChip(2, 16, 0x20000);  // 29C010, erasable
    for (int length : {1, 2, 33, 256}) {
        SCOPED_TRACE(length);
        const Bytes status = Pattern(static_cast<size_t>(length), 0xC3);
        sim().OverrideNextStatus(status);
        TestUnit.OperationCode = opErase;
        ASSERT_EQ(SendCommand(TestUnit), 0);
        uint16_t len = 0;
        EXPECT_EQ(ReceiveStatusOnce(TestUnit, TestUnit.StatusBuf, len), lrOk);
        EXPECT_EQ(len, length);
        EXPECT_EQ(Bytes(TestUnit.StatusBuf, TestUnit.StatusBuf + length), status);
        ASSERT_TRUE(link->Settle());
        EXPECT_EQ(link->HostSent().back(), 0x55);
        sim().ClearWire();
    }
    EXPECT_EQ(DataReady(TestUnit), 0);
}

TEST_P(TrickleTest, BytesRightBehindABlockStayOnTheLineInOrder) {
    // The acknowledgement reaches an emulator that sent no block of its own.
    AllowComplaints();
    UseChip(0, 5, 0x8000);
    const Bytes data = Pattern(40, 0x11);
    Bytes wire = data;
    wire.push_back(Sum8(data));
    wire.push_back(0xA1);
    wire.push_back(0xA2);
    std::thread sender = Trickle(wire);
    SetRange(0, 39);
    Bytes page(40);
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlockOnce(TestUnit, page, 0, total), lrOk);
    EXPECT_EQ(page, data);
    uint8_t b = 0;
    EXPECT_EQ(ReceiveByte(TestUnit, b), 0);
    EXPECT_EQ(b, 0xA1);
    EXPECT_EQ(ReceiveByte(TestUnit, b), 0);
    EXPECT_EQ(b, 0xA2);
    sender.join();
    EXPECT_EQ(DataReady(TestUnit), 0);
}

TEST_P(TrickleTest, BlockEndingEarlyFailsWithinTheByteWait) {
    SetLinkWaitsForTest(std::chrono::milliseconds(100), std::chrono::milliseconds(200));
    UseChip(0, 5, 0x8000);
    struct Case {
        const char* What;
        Bytes Sent;  // all the programmer sends
        std::function<int()> Receive;
    };
    const Bytes part = Pattern(20, 0x77);
    Bytes page(64);
    uint16_t total = 0, len = 0;
    Bytes shortStatus = {9};  // n = 9: ten bytes and a sum announced, five come
    shortStatus.insert(shortStatus.end(), part.begin(), part.begin() + 5);
    const Case cases[] = {
        {"data block", part, [&] { return ReceiveBlockOnce(TestUnit, page, 1, total); }},
        {"status block", shortStatus, [&] { return ReceiveStatusOnce(TestUnit, TestUnit.StatusBuf, len); }},
    };
    SetRange(0, 63);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        sim().ClearWire();
        // The sleeps of this thread, read by the sender as the last byte
        // has left the programmer.
        const pid_t receiver = gettid();
        long sleepsAtLastByte = -1;
        std::thread sender([&] {
            sim().SendRaw(c.Sent);
            sleepsAtLastByte = SleepsOfThread(receiver);
        });
        EXPECT_EQ(c.Receive(), lrReceiveFailed);
        const long sleepsAtEnd = SleepsOfThisThread();
        sender.join();
        ASSERT_GE(sleepsAtLastByte, 0);
        // One byte wait, not one per byte that never came: from the last
        // byte on, the receive sleeps in the wait the byte ends, perhaps
        // a pause to gather the bytes after it, and the byte wait that
        // runs out.
        EXPECT_LE(sleepsAtEnd - sleepsAtLastByte, 3);
        EXPECT_EQ(DataReady(TestUnit), 0);
        ASSERT_TRUE(link->Settle());
        EXPECT_TRUE(link->HostSent().empty());  // no acknowledgement
    }
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 20), part);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(len, 0);
}

// The read(2) calls this thread has made so far.
long ReadsOfThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

TEST_P(TrickleTest, ABlockIsTakenInAFewReadsNotOnePerByte) {
    UseChip(2, 17, 0x40000);  // 29C020
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    ASSERT_EQ(TestUnit.TurboMode, 1);
    const Bytes memory = Pattern(4096, 0x3C);
    ASSERT_TRUE(sim().SetMemory(2, 17, memory, 0));
    // A few exchanges first: the line is seen to keep to its rate.
    TestUnit.OperationCode = opSelectChip;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SendCommand(TestUnit), 0);
    TestUnit.OperationCode = opRead;
    SetRange(0, 4095);
    ASSERT_EQ(SendCommand(TestUnit), 0);
    const long before = ReadsOfThisThread();
    ASSERT_GE(before, 0);
    Bytes page(4096);
    uint16_t total = 0;
    ASSERT_EQ(ReceiveBlockOnce(TestUnit, page, 1, total), lrOk);
    EXPECT_EQ(page, memory);
    // 4097 bytes paced at 57600 arrive in 0.7 s: two sleeps of half a block,
    // and a few reads for what the driver hands over in pieces (one read
    // per 32 bytes would be 128).
    EXPECT_LE(ReadsOfThisThread() - before, 12);
    SelectSpeed(TestUnit, LinkSpeed::Baud9600);
}

INSTANTIATE_TEST_SUITE_P(Handover, TrickleTest, ::testing::Values(1, 8), [](const ::testing::TestParamInfo<int>& info) {
    return "Burst" + std::to_string(info.param);
});
