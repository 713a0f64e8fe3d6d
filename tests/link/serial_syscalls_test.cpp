// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port where a pseudo-terminal cannot take it: settings that the
// device reads back changed, an I/O error in the middle of a block, and an
// overrun counted by the driver. The port runs on a real pseudo-terminal;
// the system calls pass through a SerialSyscalls that changes one answer.
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/serial_syscalls.h"
#include "sim_pty.h"

namespace {

using std::chrono::milliseconds;

// The real calls, with the faults a test arms.
class FaultyCalls : public SerialSyscalls {
public:
    // tcgetattr: from its `alterFrom`-th call on (1-based), the settings the
    // device gave are changed by `alter` before the port sees them.
    int TcGetAttr(int fd, termios* t) override {
        const int rc = SerialSyscalls::TcGetAttr(fd, t);
        if (rc == 0 && alter && ++getCalls >= alterFrom) alter(*t);
        return rc;
    }
    // tcsetattr: the next `setFailures` calls fail with setErrno.
    int TcSetAttr(int fd, int when, const termios* t) override {
        if (setFailures > 0) {
            --setFailures;
            errno = setErrno;
            return -1;
        }
        return SerialSyscalls::TcSetAttr(fd, when, t);
    }
    // read and write: after `readLimit` (`writeLimit`) bytes, the device
    // fails with EIO; -1 for no limit.
    ssize_t Read(int fd, void* buf, std::size_t n) override {
        return Limited(readLimit, bytesRead, n, [&](std::size_t k) { return SerialSyscalls::Read(fd, buf, k); });
    }
    ssize_t Write(int fd, const void* buf, std::size_t n) override {
        return Limited(writeLimit, bytesWritten, n, [&](std::size_t k) { return SerialSyscalls::Write(fd, buf, k); });
    }
    // TIOCGICOUNT answered with `overruns` as a real UART driver counts them,
    // while `counters` is set; a pseudo-terminal has no such counters.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (request == TIOCGICOUNT && counters) {
            auto* counts = static_cast<serial_icounter_struct*>(arg);
            *counts = {};
            counts->overrun = overruns;
            return 0;
        }
        return SerialSyscalls::Ioctl(fd, request, arg);
    }

    std::function<void(termios&)> alter;
    int alterFrom = 1;
    int getCalls = 0;
    int setFailures = 0;
    int setErrno = EIO;
    long readLimit = -1, writeLimit = -1;
    long bytesRead = 0, bytesWritten = 0;
    bool counters = false;
    int overruns = 0;

private:
    static ssize_t Limited(long limit, long& done, std::size_t n, const std::function<ssize_t(std::size_t)>& call) {
        if (limit >= 0 && done >= limit) {
            errno = EIO;
            return -1;
        }
        if (limit >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(limit - done));
        const ssize_t got = call(n);
        if (got > 0) done += got;
        return got;
    }
};

class SyscallSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(OpenSimPty(pty, &error)) << error;
        ASSERT_EQ(tcgetattr(pty.KeepSlave, &original), 0);
    }
    void TearDown() override { CloseSimPty(pty); }

    void FromOtherEnd(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(pty.Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the other end has received by now.
    std::vector<uint8_t> AtOtherEnd() {
        std::vector<uint8_t> got;
        pollfd p{pty.Master, POLLIN, 0};
        while (poll(&p, 1, 200) > 0) {
            uint8_t buf[256];
            const ssize_t n = read(pty.Master, buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // The pseudo-terminal holds the settings it had before the port opened.
    void ExpectSettingsRestored() {
        termios now{};
        ASSERT_EQ(tcgetattr(pty.KeepSlave, &now), 0);
        EXPECT_EQ(now.c_iflag, original.c_iflag);
        EXPECT_EQ(now.c_cflag, original.c_cflag);
        EXPECT_EQ(now.c_lflag, original.c_lflag);
    }

    SimPty pty;
    termios original{};
    FaultyCalls calls;
};

}  // namespace

TEST_F(SyscallSeamTest, SettingsThatReadBackDifferentAreAnErrorOfTheirOwn) {
    struct Case {
        const char* what;
        std::function<void(termios&)> alter;
    };
    const Case cases[] = {
        {"line error marks dropped", [](termios& t) { t.c_iflag &= ~PARMRK; }},
        {"seven data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; }},
        {"flow control on", [](termios& t) { t.c_cflag |= CRTSCTS; }},
        {"echo on", [](termios& t) { t.c_lflag |= ECHO; }},
        {"reads that wait", [](termios& t) { t.c_cc[VMIN] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.alter = c.alter;
        calls.alterFrom = 2;  // the first read is of the settings as found
        calls.getCalls = 0;
        SerialPort port(&calls);
        EXPECT_FALSE(port.Open(pty.SlavePath));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastError(), "the device did not take the line settings: " + pty.SlavePath);
        EXPECT_EQ(port.LastFault(), PortFault::DeviceError);
        ExpectSettingsRestored();
    }
}

TEST_F(SyscallSeamTest, ASpeedThatReadsBackDifferentIsNotTaken) {
    SerialPort port(&calls);
    ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
    ASSERT_TRUE(port.SetSpeed(9600)) << port.LastError();
    // The driver keeps 9600 whatever it is asked for.
    calls.alter = [](termios& t) {
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
    };
    calls.alterFrom = 1;
    EXPECT_FALSE(port.SetSpeed(57600));
    EXPECT_EQ(port.LastError(), "the device did not take the line settings: " + pty.SlavePath);
    EXPECT_EQ(port.Speed(), 9600);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SyscallSeamTest, SettingsThatCannotBeAppliedCarryTheSystemsReason) {
    {
        SCOPED_TRACE("EIO");
        calls.setFailures = 1;
        SerialPort port(&calls);
        EXPECT_FALSE(port.Open(pty.SlavePath));
        EXPECT_EQ(port.LastError(), "cannot set the line mode: " + pty.SlavePath + ": Input/output error");
        EXPECT_EQ(port.LastFault(), PortFault::DeviceError);
        ExpectSettingsRestored();
    }
    {
        SCOPED_TRACE("an interrupted call is made again");
        calls.setFailures = 3;
        calls.setErrno = EINTR;
        SerialPort port(&calls);
        EXPECT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
        EXPECT_EQ(calls.setFailures, 0);
    }
}

TEST_F(SyscallSeamTest, AnIoErrorInTheMiddleOfABlockDeliversWhatCameAndClosesThePort) {
    SerialPort port(&calls);
    ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
    ASSERT_TRUE(port.SetSpeed(57600));
    std::vector<uint8_t> block(64);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x30 + i);
    calls.readLimit = 20;
    FromOtherEnd(block);

    port.ExpectBytes(static_cast<int>(block.size()));
    std::vector<uint8_t> got;
    uint8_t b = 0;
    int rc = 0;
    while ((rc = port.Receive(b, milliseconds(1000))) != kLineTimeout) {
        EXPECT_EQ(rc, 0);
        got.push_back(b);
    }
    EXPECT_EQ(got, std::vector<uint8_t>(block.begin(), block.begin() + 20));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), "read failed: " + pty.SlavePath + ": Input/output error");
    EXPECT_EQ(port.LastFault(), PortFault::DeviceError);
    ExpectSettingsRestored();
    // Closed: everything fails at once, and nothing is lost to be found.
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), kLineTimeout);
    EXPECT_EQ(port.Send(0x55, milliseconds(1000)), kLineTimeout);
    EXPECT_FALSE(port.Lost());
    // Opened again, the port finds the rest of the block still queued in the
    // kernel, which the link's reset drops before the next packet.
    calls.readLimit = -1;
    ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
    EXPECT_EQ(port.LastFault(), PortFault::None);
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);
    EXPECT_EQ(b, block[20]);
    EXPECT_TRUE(port.Discard());
    FromOtherEnd({0x99});
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);
    EXPECT_EQ(b, 0x99);
}

TEST_F(SyscallSeamTest, AnIoErrorWhileSendingCountsWhatTheDeviceTook) {
    SerialPort port(&calls);
    ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
    std::vector<uint8_t> block(16, 0xA5);
    calls.writeLimit = 5;
    std::size_t sent = 99;
    EXPECT_EQ(port.Send(block, milliseconds(1000), sent), kLineTimeout);
    EXPECT_EQ(sent, 5u);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), "write failed: " + pty.SlavePath + ": Input/output error");
    EXPECT_EQ(port.LastFault(), PortFault::DeviceError);
    EXPECT_EQ(AtOtherEnd(), std::vector<uint8_t>(5, 0xA5));
}

TEST_F(SyscallSeamTest, AnOverrunFlagsTheFirstByteAfterTheLoss) {
    calls.counters = true;
    calls.overruns = 7;  // counted before the port was opened: no loss of ours
    SerialPort port(&calls);
    ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
    uint8_t b = 0;

    FromOtherEnd({0x01, 0x02});
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);

    // The UART lost bytes before these arrived: the first one delivered
    // carries the overrun bit, the ones after it do not.
    calls.overruns = 9;
    FromOtherEnd({0x03, 0x04});
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), kLineOverrun);
    EXPECT_EQ(b, 0x03);
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);
    EXPECT_EQ(b, 0x04);

    FromOtherEnd({0x05});
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);

    // An overrun, then a discard: the bytes that came with it are dropped,
    // and so is the mark.
    calls.overruns = 10;
    FromOtherEnd({0x06});
    ASSERT_TRUE(port.WaitReady(milliseconds(1000)));
    EXPECT_TRUE(port.Discard());
    FromOtherEnd({0x07});
    EXPECT_EQ(port.Receive(b, milliseconds(1000)), 0);
    EXPECT_EQ(b, 0x07);
}
