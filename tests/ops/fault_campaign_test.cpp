// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, programming and comparing while the emulator injects, at random
// under fixed seeds, the faults that the protocol's sums and waits can
// detect: a flipped byte in a block or packet, a lost byte, a wrong sum, a
// refusal, silence, a programmer that is not ready.
//
// Every run that reports success must hold exactly the chip's data; every
// other run must end with "Ошибка обмена данными" and a link reset; no run
// may wait longer than its retries allow. The counts are printed for the
// record, and so is how often heavier noise (several corrupted bytes in one
// block) gets past the one-byte sums: that figure is measured, not judged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "link/block_transfer.h"
#include "link/serial_line.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/event.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The program's waits in the campaign, and the emulator's: it drops a
// broken packet or block before the program sends it again, and gives up
// waiting for an acknowledgement soon after the program has.
constexpr milliseconds kHostByteWait{30};
constexpr milliseconds kHostLongWait{60};

constexpr int32_t kUnits = 0x1800;  // two chunks: 4096 and 2048 units

enum RunKind { kRead, kProgram, kCompare, kKinds };
const char* const kKindNames[kKinds] = {"read", "program", "compare"};

const SimFault kDetectable[] = {
    SimFault::RefusePacket, SimFault::NoReply, SimFault::NoBlock, SimFault::BadSum,          SimFault::FlipOut,
    SimFault::DropOut,      SimFault::FlipIn,  SimFault::DropIn,  SimFault::NegativeVerdict,
};

class FaultCampaignTest : public OpsTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = OpsTest::Options();
        o.Sim.Timings.InterByteTimeout = milliseconds(8);
        o.Sim.Timings.AckWait = milliseconds(60);
        o.Sim.Timings.BlockWait = milliseconds(60);
        return o;
    }
    void SetUp() override {
        OpsTest::SetUp();
        if (HasFatalFailure()) return;
        AllowComplaints();  // the faults make the emulator see broken bytes
        SetLinkWaitsForTest(kHostByteWait, kHostLongWait);
        Chip(3, 8, 0x2000);  // 6264: takes any value, again and again
        TestUnit.RangeEnd = kUnits - 1;
        TestUnit.AutoVerify = 2;
        for (const char* name : {"port-a", "port-b"})
            ASSERT_EQ(::symlink(link->SlavePath().c_str(), link->WorkFile(name).c_str()), 0);
        link->WriteWorkFile("vertan.ports", link->WorkFile("port-a") + "\n");
        ResetLink(TestUnit);
        // A box would mean corrupted data got through; answer it, and count.
        backend.onDry = [this] {
            ++unexpectedBoxes;
            backend.PushKey(kbEsc);
        };
    }

    // Points the ports file at the other name: only a link reset opens it.
    std::string NextPortName() {
        const std::string next =
            link->WorkFile(OpenPortPath(TestUnit) == link->WorkFile("port-a") ? "port-b" : "port-a");
        link->WriteWorkFile("vertan.ports", next + "\n");
        return next;
    }

    std::array<long, kSimFaultKinds> Fired() {
        std::array<long, kSimFaultKinds> f{};
        for (int k = 0; k < kSimFaultKinds; ++k) f[k] = sim().FaultsFired(static_cast<SimFault>(k));
        return f;
    }

    int unexpectedBoxes = 0;
};

}  // namespace

TEST_F(FaultCampaignTest, EverySuccessHoldsTheChipsDataAndEveryFailureSaysSo) {
    constexpr int kRuns = 270;
    // Per opportunity (a packet, a block): a read meets a few, a
    // programming of 6 KiB about two hundred.
    const double perOpportunity[kKinds] = {0.05, 0.003, 0.05};

    struct Tally {
        int runs = 0, successes = 0, failures = 0, faulted = 0;
        long worstMs = 0;
    };
    Tally tally[kKinds];
    std::map<std::string, int> failuresByFault;   // the faults a failed run met
    std::map<std::string, int> recoveredByFault;  // ... and a successful one
    int staleAtStart = 0;

    for (int r = 0; r < kRuns; ++r) {
        const RunKind kind = static_cast<RunKind>(r % kKinds);
        const uint32_t seed = 1000 + static_cast<uint32_t>(r);
        SCOPED_TRACE(testing::Message() << "run " << r << " (" << kKindNames[kind] << ", seed " << seed << ")");
        ASSERT_TRUE(link->Settle()) << "the emulator did not come back to waiting for a packet";
        if (DataReady(TestUnit)) ++staleAtStart;

        const Bytes pattern = Pattern(kUnits, seed);
        switch (kind) {
        case kRead: ASSERT_TRUE(sim().SetMemory(3, 8, pattern)); break;
        case kProgram:
            ASSERT_TRUE(sim().SetMemory(3, 8, Bytes(kUnits, 0x00)));
            FillBuffer(pattern);
            break;
        case kCompare:
            ASSERT_TRUE(sim().SetMemory(3, 8, pattern));
            FillBuffer(pattern);
            break;
        default: break;
        }
        const std::string portBefore = OpenPortPath(TestUnit);
        const std::string portIfReset = NextPortName();
        const auto firedBefore = Fired();
        std::array<double, kSimFaultKinds> p{};
        for (SimFault f : kDetectable) p[static_cast<int>(f)] = perOpportunity[kind];
        // A verdict comes only with the ready status of each chunk.
        p[static_cast<int>(SimFault::NegativeVerdict)] = kind == kProgram ? 0.03 : 0;
        sim().SetRandomFaults(seed, p);
        TestUnit.MessageText.clear();
        recorder->Clear();
        const int boxesBefore = unexpectedBoxes;

        const auto t0 = Clock::now();
        switch (kind) {
        case kRead: ReadChipToBuffer(TestUnit, 0); break;
        case kProgram: ProgramFromBuffer(TestUnit, 0); break;
        case kCompare: CompareChipWithBuffer(TestUnit); break;
        default: break;
        }
        const long elapsedMs = static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count());
        sim().ClearFaults();

        long faults = 0;
        std::string faultNames;
        const auto firedAfter = Fired();
        for (int k = 0; k < kSimFaultKinds; ++k) {
            const long n = firedAfter[k] - firedBefore[k];
            faults += n;
            if (n == 0) continue;
            if (!faultNames.empty()) faultNames += "+";
            faultNames += SimFaultName(static_cast<SimFault>(k));
        }
        Tally& t = tally[kind];
        ++t.runs;
        if (faults > 0) ++t.faulted;
        t.worstMs = std::max(t.worstMs, elapsedMs);

        // Each fault costs at most every attempt of one exchange, each
        // attempt at most a first-byte wait and one byte wait.
        const long boundMs = 1500 + faults * kAttempts * 2 * kHostLongWait.count();
        EXPECT_LE(elapsedMs, boundMs) << faultNames;
        EXPECT_EQ(unexpectedBoxes, boxesBefore) << "a difference or write error got through: " << faultNames;

        const Outcome success[kKinds] = {Outcome::ChipRead, Outcome::Programmed, Outcome::VerifyEqual};
        const Outcomes told = TakeOutcomes();
        if (told == Outcomes{success[kind]}) {
            ++t.successes;
            if (faults > 0) ++recoveredByFault[faultNames];
            EXPECT_EQ(OpenPortPath(TestUnit), portBefore) << "a successful run reset the link";
            if (kind == kRead) {
                EXPECT_EQ(BufferBytes(), pattern) << faultNames;
                EXPECT_EQ(TestUnit.RunningSum, Sum16(pattern)) << faultNames;
            }
            if (kind == kProgram) {
                EXPECT_EQ(ChipBytes(0, kUnits), pattern) << faultNames;
            }
        } else {
            ++t.failures;
            ++failuresByFault[faults > 0 ? faultNames : "(none fired)"];
            EXPECT_EQ(told, Outcomes{Outcome::ExchangeFailed}) << faultNames;
            EXPECT_EQ(OpenPortPath(TestUnit), portIfReset) << "the link was not reset";
            if (kind == kRead) {
                EXPECT_EQ(TestUnit.BufferLength, 0);
            }
        }
    }

    std::printf("\nfault campaign: %d runs, host waits %lld/%lld ms\n", kRuns,
                static_cast<long long>(kHostByteWait.count()), static_cast<long long>(kHostLongWait.count()));
    for (int k = 0; k < kKinds; ++k)
        std::printf("  %-8s runs %3d  with faults %3d  successes %3d  failures %3d  longest %ld ms\n", kKindNames[k],
                    tally[k].runs, tally[k].faulted, tally[k].successes, tally[k].failures, tally[k].worstMs);
    std::printf("  failures by the faults they met:\n");
    for (const auto& [names, n] : failuresByFault) std::printf("    %-40s %d\n", names.c_str(), n);
    std::printf("  successes after faults (recovered by the retries):\n");
    for (const auto& [names, n] : recoveredByFault) std::printf("    %-40s %d\n", names.c_str(), n);
    std::printf("  faults fired in all:");
    for (SimFault f : kDetectable) std::printf(" %s %ld", SimFaultName(f), sim().FaultsFired(f));
    std::printf("\n  runs that began with a stale byte waiting: %d\n", staleAtStart);
    for (int k = 0; k < kKinds; ++k) EXPECT_GT(tally[k].successes, 0);
    for (int k = 0; k < kKinds; ++k) EXPECT_GT(tally[k].failures, 0);
}

TEST_F(FaultCampaignTest, HeavyNoiseAgainstTheOneByteSum) {
    // One read block of 64 bytes per run; its first sending carries k
    // corrupted bytes. The sum catches it, or the read "succeeds" with
    // wrong data: the figure is how often.
    constexpr int kRunsPerLevel = 800;
    // No run here should fail: longer host waits keep a busy machine's
    // scheduling delays from passing for a silent programmer.
    SetLinkWaitsForTest(milliseconds(500), milliseconds(1000));
    TestUnit.RangeEnd = 63;
    std::printf("\nheavy noise on one read block of 64 bytes, %d runs per level:\n", kRunsPerLevel);
    for (int k : {2, 3, 8}) {
        sim().SetHeavyNoiseBytes(k);
        int passed = 0, caught = 0, failed = 0;
        for (int r = 0; r < kRunsPerLevel; ++r) {
            const Bytes pattern = Pattern(64, 50000 + static_cast<uint32_t>(r));
            ASSERT_TRUE(sim().SetMemory(3, 8, pattern));
            sim().SetRandomFaults(static_cast<uint32_t>(k * 100000 + r), {});
            sim().InjectFault(SimFault::HeavyNoise, 1);
            recorder->Clear();
            ReadChipToBuffer(TestUnit, 0);
            if (TakeOutcomes() != Outcomes{Outcome::ChipRead})
                ++failed;
            else if (BufferBytes() == pattern)
                ++caught;
            else
                ++passed;
        }
        sim().ClearFaults();
        std::printf("  %d bytes corrupted: caught %d, got past the sum %d (%.2f %%), failed %d\n", k, caught, passed,
                    100.0 * passed / kRunsPerLevel, failed);
        RecordProperty("heavy_noise_" + std::to_string(k) + "_passed", passed);
        EXPECT_EQ(failed, 0);
    }
}
