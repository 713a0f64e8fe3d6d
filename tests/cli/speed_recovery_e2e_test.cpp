// SPDX-License-Identifier: GPL-3.0-or-later
// A vertan killed while the line runs at 57600 leaves the unit there; the
// next run, at 9600, finds it, and its read is right.
#include <signal.h>

#include <chrono>
#include <thread>

#include "cli/cli_fixture.h"

namespace {

// The emulator paces its bytes at the line's rate, so that a read of the
// whole chip lasts long enough at 57600 to be cut off there.
class KilledAtTurboTest : public CommandLineTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = CommandLineTest::Options();
        o.Sim.Pace = true;
        return o;
    }
};

TEST_F(KilledAtTurboTest, TheNextReadFindsTheUnitAndIsRight) {
    AllowComplaints();  // the dead program never acknowledges its block
    const Bytes memory = RandomBytes(32768, 17);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    {
        ChildProcess first(Vertan(), {"read", "-c", "27C256", "-f", "first.bin"});
        ASSERT_TRUE(first.Started());
        // Once the unit runs at 57600 and the chip's block is on its way.
        const long before = sim().BytesOut();
        for (int i = 0; i < 2000 && !(sim().Baud() == 57600 && sim().BytesOut() - before > 2000); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(sim().Baud(), 57600);
        first.Signal(SIGKILL);
        ASSERT_EQ(first.Wait(), 128 + SIGKILL);
    }
    link->ReleaseAbandonedExclusive();
    EXPECT_EQ(sim().Baud(), 57600);

    const ChildResult r =
        Run({"read", "-c", "27C256", "-f", "dump.bin", "--range", "0-FFF", "--log", "session.log"}, {});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(ReadBytes("dump.bin") == Bytes(memory.begin(), memory.begin() + 0x1000));
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    const std::string log = ReadText("session.log");
    EXPECT_NE(log.find("no answer from the programmer at 9600 baud: the speed toggle goes out at 57600"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the programmer answered at 57600 baud and runs at 9600 again"), std::string::npos) << log;
}

}  // namespace
