// SPDX-License-Identifier: GPL-3.0-or-later
// The serial driver's low-latency flag: asked for while a port is open, put
// back at close, and a driver without it (a pseudo-terminal) goes on
// without it. The driver's answers come from a fake behind the ioctl seam.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "core/session_log.h"
#include "link/low_latency.h"
#include "link/serial_port.h"
#include "sim_pty.h"
#include "support/scratch_dir.h"

namespace {

// Another flag of the driver's, which must come through untouched.
constexpr int kOtherFlag = ASYNC_SPD_HI;

// The driver the fake calls answer for.
struct FakeDriver {
    int Flags = 0;
    int GetError = 0;       // errno of every TIOCGSERIAL, 0 none
    int SetError = 0;       // errno of every TIOCSSERIAL, 0 none
    bool KeepsFlag = true;  // false: takes TIOCSSERIAL but drops the flag
    int Sets = 0;
} driver;

int FakeGet(int, serial_struct* info) {
    if (driver.GetError != 0) {
        errno = driver.GetError;
        return -1;
    }
    *info = serial_struct{};
    info->flags = driver.Flags;
    return 0;
}

int FakeSet(int, const serial_struct* info) {
    ++driver.Sets;
    if (driver.SetError != 0) {
        errno = driver.SetError;
        return -1;
    }
    driver.Flags = driver.KeepsFlag ? info->flags : info->flags & ~ASYNC_LOW_LATENCY;
    return 0;
}

TEST(LowLatencyFlag, SetWhileOpenAndPutBackAsFound) {
    struct Case {
        const char* what;
        FakeDriver start;
        bool on;  // Request's answer
        const char* outcome;
        int flagsOpen;    // the driver's flags while open
        int flagsClosed;  // and after Restore
        int sets;         // TIOCSSERIAL calls in all
    } cases[] = {
        {"off, taken", {kOtherFlag}, true, "low latency set", kOtherFlag | ASYNC_LOW_LATENCY, kOtherFlag, 2},
        {"on already",
         {kOtherFlag | ASYNC_LOW_LATENCY},
         true,
         "low latency set",
         kOtherFlag | ASYNC_LOW_LATENCY,
         kOtherFlag | ASYNC_LOW_LATENCY,
         0},
        {"no such request", {0, ENOTTY}, false, "low latency not supported: Inappropriate ioctl for device", 0, 0, 0},
        {"refused",
         {kOtherFlag, 0, EINVAL},
         false,
         "low latency not supported: Invalid argument",
         kOtherFlag,
         kOtherFlag,
         1},
        {"dropped",
         {kOtherFlag, 0, 0, false},
         false,
         "low latency not supported: the driver did not keep the flag",
         kOtherFlag,
         kOtherFlag,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver = c.start;
        LowLatencyFlag flag({FakeGet, FakeSet});
        EXPECT_EQ(flag.Request(3), c.on);
        EXPECT_EQ(flag.Outcome(), c.outcome);
        EXPECT_EQ(driver.Flags, c.flagsOpen);
        flag.Restore(3);
        EXPECT_EQ(driver.Flags, c.flagsClosed);
        // A second close puts back nothing more.
        flag.Restore(3);
        EXPECT_EQ(driver.Sets, c.sets);
    }
}

TEST(LowLatencyFlag, OnlyTheFlagGoesBackOfWhatTheDriverHoldsAtClose) {
    driver = {kOtherFlag};
    LowLatencyFlag flag({FakeGet, FakeSet});
    ASSERT_TRUE(flag.Request(3));
    driver.Flags &= ~kOtherFlag;  // changed by someone else while the port was open
    flag.Restore(3);
    EXPECT_EQ(driver.Flags, 0);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A pseudo-terminal has no serial driver: the port opens, works and closes
// as before, and the session log says why there is no low latency.
TEST(LowLatencyFlag, APseudoTerminalGoesOnWithout) {
    ScratchDir dir;
    SimPty pty;
    std::string error;
    ASSERT_TRUE(OpenSimPty(pty, &error)) << error;
    SessionLog sessionLog;
    ASSERT_TRUE(sessionLog.Open("session.log", false, &error)) << error;
    {
        SerialPort port;
        port.LogTo(&sessionLog);
        ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
        ASSERT_TRUE(port.SetSpeed(9600)) << port.LastError();
        ASSERT_EQ(port.Send(0x55, std::chrono::milliseconds(1000)), 0);
        pollfd p{pty.Master, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        uint8_t got = 0;
        ASSERT_EQ(read(pty.Master, &got, 1), 1);
        EXPECT_EQ(got, 0x55);
        port.Close();
        EXPECT_EQ(port.LastError(), "");
    }
    sessionLog.Close();
    CloseSimPty(pty);
    const std::string log = ReadFile("session.log");
    EXPECT_NE(log.find(" low latency not supported: Inappropriate ioctl for device\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("low latency set"), std::string::npos) << log;
    EXPECT_EQ(log.find("not restored"), std::string::npos) << log;
}

}  // namespace
