// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's model of a USB serial adapter's receive side: the rule on
// given time points, the adapter's packets, and the link through it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "sim_latency.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"

namespace {

using Clock = LatencyRule::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

}  // namespace

// Each case feeds arrivals (ms after plug-in) and takes every packet when it
// goes; the packets are listed as (ms, bytes).
TEST(LatencyRule, HoldsUntilThePeriodEndsOrAPacketFills) {
    // The packet times are compared exactly as doubles, which works because each expected one is a
    // whole number of milliseconds. In the fourth case the byte at 3 goes at 16, the idle periods
    // then end at 32 and 48, and the byte at 60 goes at 64.
    struct Case {
        const char* name;
        std::vector<double> arrivals;
        std::vector<std::pair<double, int>> packets;
    } cases[] = {
        {"a lone byte waits for the end of its period", {3}, {{16, 1}}},
        {"bytes of one period go together", {1, 5, 15.9}, {{16, 3}}},
        {"a byte on the period's edge starts the next", {16}, {{32, 1}}},
        {"periods run on from the last packet while the line is quiet", {3, 60}, {{16, 1}, {64, 1}}},
        {"a full packet goes at once and restarts the timer", std::vector<double>(62, 2.0), {{2, 62}}},
        {"what is left after a full packet waits a whole period", std::vector<double>(70, 2.0), {{2, 62}, {18, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed time point, not the current time: the rule gets its time only through its
        // arguments, so the cases run without sleeping.
        const Clock::time_point t0{};
        auto at = [&](double ms) {
            return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
        };
        LatencyRule rule(milliseconds(16), 62, t0);
        std::vector<std::pair<double, int>> got;
        auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
        auto releaseDue = [&](Clock::time_point until) {
            while (rule.Held() > 0 && rule.Due() <= until) {
                const auto due = rule.Due();
                // The due time is saved first, since Release changes Due() and the order in which
                // the two arguments are evaluated is unspecified.
                got.emplace_back(ms(due), rule.Release(due));
            }
        };
        for (double a : c.arrivals) {
            // Stops one clock tick short of the arrival, so a packet due at that very moment is
            // not taken before the byte is in.
            releaseDue(at(a) - Clock::duration(1));
            // A true result means the packet is full and goes at the arrival's own time. Of 70
            // bytes at 2 ms, the 62nd releases a packet; the other 8 fall due at 2 + 16 = 18.
            if (rule.Arrive(at(a))) got.emplace_back(a, rule.Release(at(a)));
        }
        // Drains what is still held; the limit stays below max(), which Due() gives when nothing
        // is waiting.
        releaseDue(Clock::time_point::max() - std::chrono::hours(1));
        EXPECT_EQ(got, c.packets);
        EXPECT_EQ(rule.Due(), Clock::time_point::max());
    }
}

TEST(AdapterLatency, HandsEveryByteOnInOrderInPacketsOfSixtyTwo) {
    std::mutex mu;
    std::condition_variable done;
    std::vector<uint8_t> got;
    std::vector<size_t> packets;
    // The callback uses the four locals above, so they are declared before the adapter and outlive
    // it.
    AdapterLatency adapter(milliseconds(1), kAdapterPacketBytes, [&](const uint8_t* p, size_t n) {
        std::lock_guard<std::mutex> lock(mu);
        got.insert(got.end(), p, p + n);
        packets.push_back(n);
        done.notify_all();
    });
    std::vector<uint8_t> sent(200);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
    adapter.Arrive(sent.data(), sent.size());
    // Locked only after Arrive, because the callback takes the same mutex and would deadlock if it
    // ran inside that call.
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= sent.size(); }));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(packets, (std::vector<size_t>{62, 62, 62, 14}));
}

TEST(AdapterLatency, StopLosesWhatIsHeldAndTakesNoMore) {
    int handed = 0;
    // With a one-second period and three bytes, far from a full packet, nothing is due before
    // Stop.
    AdapterLatency adapter(milliseconds(1000), kAdapterPacketBytes,
                           [&](const uint8_t*, size_t n) { handed += static_cast<int>(n); });
    const uint8_t bytes[3] = {1, 2, 3};
    adapter.Arrive(bytes, 3);
    adapter.Stop();
    adapter.Arrive(bytes, 3);
    EXPECT_EQ(handed, 0);
}

namespace {

class AdapterLink : public SimFixture {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o;
        o.Sim.AdapterLatency = milliseconds(16);
        return o;
    }
};

}  // namespace

// The whole exchange of a read goes through the adapter: the packet's
// reply, then a block longer than several USB packets, its sum and the
// acknowledgement; nothing is lost or reordered on the way.
TEST_F(AdapterLink, ReadsAndProgramsThroughTheAdapter) {
    UseChip(0, 5, 0x8000);  // 27C256, erased
    // The pattern repeats only after 256 bytes, so a lost or swapped packet shows up in the
    // comparison.
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);

    TestUnit.OperationCode = opProgram;
    TestUnit.StartAddress = 0;
    // The end address is inclusive: 299 for 300 bytes.
    TestUnit.EndAddress = static_cast<int32_t>(data.size()) - 1;
    ASSERT_EQ(SendCommand(TestUnit), 0);
    ASSERT_EQ(ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen), 0);
    // The data size must be a multiple of 100, or the last span would run past the end. Each
    // block's status is collected before the next block goes out.
    for (size_t off = 0; off < data.size(); off += 100) {
        ASSERT_EQ(SendBlock(TestUnit, std::span<const uint8_t>(data.data() + off, 100)), 0);
        ASSERT_EQ(ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen), 0);
        ASSERT_EQ(TestUnit.StatusLen, 1);
    }

    // The address range set for programming still holds for the read.
    TestUnit.OperationCode = opRead;
    std::vector<uint8_t> page(4096);
    uint16_t total = 0;
    ASSERT_EQ(SendCommand(TestUnit), 0);
    ASSERT_EQ(ReceiveBlock(TestUnit, page, 0, total), 0);
    // Cuts off the unused rest of the page, as vectors of different sizes never compare equal.
    page.resize(data.size());
    EXPECT_EQ(page, data);
    EXPECT_TRUE(link->Settle());
}
