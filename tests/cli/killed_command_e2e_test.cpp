// SPDX-License-Identifier: GPL-3.0-or-later
// A vertan killed at 9600 baud at any moment of a transfer leaves a unit
// that still answers: the next command finds it at the same speed and
// works, every time. The emulator paces its bytes at the line's rate, and
// the moments of the kills are chosen on its byte counts: the moment a
// packet has reached it, or a random byte of the exchanges that follow.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_fixture.h"

namespace {

class KilledAt9600Test : public CommandLineTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = CommandLineTest::Options();
        o.Sim.Pace = true;
        return o;
    }

    void SetUp() override {
        CommandLineTest::SetUp();
        // The dead program never finishes its exchange.
        AllowComplaints();
        image_ = RandomBytes(32768, 29);
        WriteBytes("image.bin", image_);
    }

    // Where a command is cut off: when the unit has taken its packet number
    // `Packet` (counted from 1), or when Bytes bytes have crossed the line
    // in either direction since it started.
    struct Moment {
        long Packet = 0;
        long Bytes = 0;
    };

    // Runs `command` and kills it at `at`; false when it ended before.
    bool KillAt(const std::vector<std::string>& command, Moment at) {
        const long packets = sim().Stats().PacketsAccepted + sim().Stats().PacketsRefused;
        const long bytes = sim().BytesIn() + sim().BytesOut();
        ChildProcess child(Vertan(), command);
        if (!child.Started()) return false;
        auto reached = [&] {
            if (at.Packet > 0)
                return sim().Stats().PacketsAccepted + sim().Stats().PacketsRefused - packets >= at.Packet;
            return sim().BytesIn() + sim().BytesOut() - bytes >= at.Bytes;
        };
        // The emulator's counters are looked at every half a byte time.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reached() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        child.Signal(SIGKILL);
        const int status = child.Wait();
        // A mark of exclusive use that the dead program left is cleared, as
        // vertan-sim does once a second.
        link->ReleaseAbandonedExclusive();
        return status == 128 + SIGKILL;
    }

    // The next command: a short read at 9600, right, and at that speed.
    void ExpectTheNextCommandWorks() {
        std::remove(Path("next.log").c_str());
        const ChildResult r = Run({"read", "-c", "27C256", "--speed", "9600", "--range", "0-FF", "-f", "next.bin",
                                   "--log", "next.log", "--trace"});
        ASSERT_EQ(r.Status, 0) << r.Err << ReadText("next.log");
        const Bytes memory = Eprom();
        EXPECT_TRUE(ReadBytes("next.bin") == Bytes(memory.begin(), memory.begin() + 256)) << ReadText("next.log");
        EXPECT_EQ(sim().Baud(), 9600);
        EXPECT_EQ(ReadText("next.log").find("no answer from the programmer"), std::string::npos)
            << ReadText("next.log");
    }

    // Runs of `command`, each killed at a moment of its first exchanges
    // (the first `span` bytes of the line, or one of its first `packets`
    // packets), each followed by the next command.
    void KillRuns(const std::vector<std::string>& command, int runs, long span, long packets, unsigned seed,
                  bool erasedFirst = false) {
        std::mt19937 gen(seed);
        for (int run = 0; run < runs; ++run) {
            Moment at;
            if (run % 2 == 0)
                at.Packet = std::uniform_int_distribution<long>(1, packets)(gen);
            else
                at.Bytes = std::uniform_int_distribution<long>(1, span)(gen);
            SCOPED_TRACE("run " + std::to_string(run + 1) + ", killed at " +
                         (at.Packet > 0 ? "packet " + std::to_string(at.Packet) : "byte " + std::to_string(at.Bytes)));
            if (erasedFirst) {
                ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
            }
            ASSERT_TRUE(KillAt(command, at));
            ExpectTheNextCommandWorks();
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(sim().Stats().SpeedToggles, 0);
    }

    Bytes image_;
};

// A read: the unit is cut off while it sends a block, waits for its
// acknowledgement, or is about to send the next one.
TEST_F(KilledAt9600Test, AfterAReadTheNextCommandWorks) {
    ASSERT_TRUE(sim().SetMemory(0, 5, image_));
    KillRuns({"read", "-c", "27C256", "--speed", "9600", "-f", "killed.bin"}, 12, 3 * 4108, 4, 1);
}

// A verify reads as a read does, and the image it compares with is right.
TEST_F(KilledAt9600Test, AfterAVerifyTheNextCommandWorks) {
    ASSERT_TRUE(sim().SetMemory(0, 5, image_));
    KillRuns({"verify", "-c", "27C256", "--speed", "9600", "-f", "image.bin"}, 10, 3 * 4108, 4, 2);
}

// Programming: the unit is cut off while it takes a data block, answers it
// with its status, or waits for the next block.
TEST_F(KilledAt9600Test, AfterProgrammingTheNextCommandWorks) {
    KillRuns({"program", "-c", "27C256", "--speed", "9600", "-f", "image.bin"}, 10, 12 * 262, 3, 3, true);
}

}  // namespace
