// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's model of the program's receiving UART with its FIFO (a
// 16550 at a trigger level of 8): bytes are handed over when the FIFO
// reaches the trigger level or when the line has been quiet for four byte
// times, whichever answer they came in.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sim_line.h"
#include "sim_pty.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// One byte time at 9600 baud.
constexpr auto kByte = std::chrono::microseconds(10'000'000 / 9600);

struct Answer {
    Bytes Data;
    std::chrono::microseconds PauseBefore{0};
};

// The sizes of the hand-overs the program's side sees while the answers go
// out one after the other. A hand-over is one write to the pseudo-terminal;
// reads a fraction of a byte time apart are one hand-over.
std::vector<size_t> HandOvers(const std::vector<Answer>& answers, long* holdMicroseconds) {
    SimPty pty;
    std::string error;
    EXPECT_TRUE(OpenSimPty(pty, &error)) << error;
    std::vector<size_t> seen;
    {
        SimLine line(pty.Master, SimLine::Kind::PtyMaster, 9600);
        line.SetPacing(true, 8);
        size_t total = 0;
        for (const Answer& a : answers) total += a.Data.size();
        std::thread unit([&] {
            for (const Answer& a : answers) {
                std::this_thread::sleep_for(a.PauseBefore);
                line.Put(a.Data);
            }
        });
        size_t got = 0;
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        while (got < total && std::chrono::steady_clock::now() < giveUp) {
            pollfd p{pty.KeepSlave, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            std::this_thread::sleep_for(kByte / 4);
            uint8_t buf[64];
            const ssize_t n = read(pty.KeepSlave, buf, sizeof buf);
            if (n <= 0) continue;
            seen.push_back(static_cast<size_t>(n));
            got += static_cast<size_t>(n);
        }
        unit.join();
        *holdMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(line.FifoHold()).count();
    }
    CloseSimPty(pty);
    return seen;
}

}  // namespace

TEST(SimFifo, AnswersThatFollowEachOtherAreHandedOverTogether) {
    struct Case {
        const char* Name;
        std::vector<Answer> Answers;
        std::vector<size_t> HandOvers;
        int Timeouts;  // hand-overs by the FIFO's timeout
    };
    const Case cases[] = {
        {"a reply, then its status at once", {{{0x55}}, {{0x00, 0x55, 0x55}}}, {4}, 1},
        {"a full FIFO goes when it fills, the rest on the timeout", {{Bytes(10, 0xA5)}}, {8, 2}, 1},
        {"an answer after a quiet line comes apart", {{{0x55}}, {{0x00, 0x55, 0x55}, 20 * kByte}}, {1, 3}, 2},
        {"a reply filling the FIFO with its status", {{Bytes(5, 1)}, {Bytes(3, 2)}}, {8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        long hold = 0;
        EXPECT_EQ(HandOvers(c.Answers, &hold), c.HandOvers);
        EXPECT_NEAR(hold, c.Timeouts * 4 * 1e6 / 960.0, 2);  // four byte times each
    }
}
