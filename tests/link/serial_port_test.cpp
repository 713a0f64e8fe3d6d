// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device layer on a bare pseudo-terminal: set-up, exclusive use,
// the device names of "vertan.ports", and the marks of received line errors.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "link/serial_port.h"
#include "sim_pty.h"
#include "support/thread_sleeps.h"

namespace {

// Exercises SerialPort, MarkedByteDecoder and PortDevicePath from the outside. For each fixture
// test a new pseudo-terminal is opened: the SerialPort under test opens the slave by its path,
// while the test plays the device at the master end, writing and reading bytes there. Line
// settings are checked through KeepSlave, a second view of the same terminal. The decoder and
// device-name tests need no terminal. Failures are judged by return value first, then by LastError
// text, LastFault and IsOpen.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(OpenSimPty(pty, &error)) << error;
    }
    // Two tests close the pair themselves to cause a hang-up, so CloseSimPty must accept a pair
    // that is already closed.
    void TearDown() override { CloseSimPty(pty); }

    // A failed ASSERT here returns only from this helper; the calling test runs on, already marked
    // as failed.
    void WriteFromOtherEnd(std::vector<uint8_t> bytes) {
        ASSERT_EQ(write(pty.Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the other end receives, until `count` bytes have come or `limit`
    // has passed; all that came in the last read is kept.
    std::vector<uint8_t> ReadFromOtherEnd(std::size_t count, std::chrono::milliseconds limit) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + limit;
        std::vector<uint8_t> got;
        while (got.size() < count && Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{pty.Master, POLLIN, 0};
            // The cast drops fractions, so 0.4 ms left becomes 0; the added 1 lets poll sleep for
            // that rest instead of spinning. A timeout or an interrupted poll goes back to the
            // deadline check.
            if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            uint8_t buf[64];
            const ssize_t n = read(pty.Master, buf, sizeof buf);
            // The whole read is kept even beyond `count`, so surplus bytes make the caller's
            // comparison fail instead of vanishing.
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    SimPty pty;
};

// PortDevicePath is given no directory, so the test moves the process into an empty one where only
// its own vertan.ports can be found. The current directory belongs to the whole process, so no
// other thread may rely on it meanwhile.
class WorkDir {
public:
    WorkDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/vertan-ports-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~WorkDir() {
        // Leave first, then delete; otherwise the process would stand in a removed directory.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    // Each call replaces the earlier contents, and the temporary stream closes at the end of the
    // statement, so the text is on disk before the next lookup. Binary mode keeps "\r\n" as
    // written.
    void Ports(const std::string& text) { std::ofstream(dir_ / "vertan.ports", std::ios::binary) << text; }

private:
    std::filesystem::path dir_, old_;
};

}  // namespace

TEST(MarkedByteDecoder, TurnsMarksIntoLineErrors) {
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        std::vector<std::pair<uint8_t, uint8_t>> bytes;  // value, error bits
    } cases[] = {
        {"plain", {0x41, 0x00, 0x7F}, {{0x41, 0}, {0x00, 0}, {0x7F, 0}}},
        {"doubled FF", {0xFF, 0xFF, 0x12}, {{0xFF, 0}, {0x12, 0}}},
        {"framing error", {0xFF, 0x00, 0x41, 0x42}, {{0x41, kLineFraming}, {0x42, 0}}},
        {"framing error on FF", {0xFF, 0x00, 0xFF}, {{0xFF, kLineFraming}}},
        {"break", {0x01, 0xFF, 0x00, 0x00, 0x02}, {{0x01, 0}, {0x00, kLineBreak}, {0x02, 0}}},
        {"unfinished mark", {0x33, 0xFF}, {{0x33, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, because the unfinished mark would otherwise leak into the
        // next one.
        MarkedByteDecoder d;
        std::vector<std::pair<uint8_t, uint8_t>> got;
        for (uint8_t raw : c.raw) {
            MarkedByteDecoder::Byte b;
            // Feed returns false while a mark is incomplete. For 01 FF 00 00 02 it yields a byte
            // on the first, fourth and fifth call: 01, a break with value 00, then 02.
            if (d.Feed(raw, b)) got.emplace_back(b.Value, b.Errors);
        }
        EXPECT_EQ(got, c.bytes);
    }
}

TEST(PortDevicePath, DefaultsAndThePortsFile) {
    WorkDir dir;
    EXPECT_EQ(PortDevicePath(0), "/dev/ttyS0");
    EXPECT_EQ(PortDevicePath(1), "/dev/ttyS1");
    // Any port but the first gets the second default here, not a name built from its number.
    EXPECT_EQ(PortDevicePath(7), "/dev/ttyS1");

    dir.Ports("  /dev/ttyUSB0 \r\n");
    EXPECT_EQ(PortDevicePath(0), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath(1), "/dev/ttyS1");  // no second line

    // An empty line still counts as a line: the second name stays with port 1 and does not move
    // up.
    dir.Ports("\r\n/tmp/sim-tty\r\n");
    EXPECT_EQ(PortDevicePath(0), "/dev/ttyS0");  // empty first line
    EXPECT_EQ(PortDevicePath(1), "/tmp/sim-tty");

    dir.Ports("/dev/a\n/dev/b");  // no line end after the last line
    EXPECT_EQ(PortDevicePath(1), "/dev/b");
}

TEST_F(PtyTest, OpenSetsRawEightNOneAndCloseRestores) {
    termios before{};
    ASSERT_EQ(tcgetattr(pty.KeepSlave, &before), 0);
    // Make the "original" state cooked so that the restore is visible.
    termios cooked = before;
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= IXON | ICRNL;
    ASSERT_EQ(tcsetattr(pty.KeepSlave, TCSANOW, &cooked), 0);

    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath)) << port.LastError();
    ASSERT_TRUE(port.SetSpeed(57600)) << port.LastError();
    termios t{};
    // Settings belong to the terminal, not to a descriptor, so KeepSlave reads back what the port
    // has set.
    ASSERT_EQ(tcgetattr(pty.KeepSlave, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0 a read returns at once, so the time limits rest on the port's own
    // waiting.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(port.Speed(), 57600);

    port.Close();
    ASSERT_EQ(tcgetattr(pty.KeepSlave, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), static_cast<tcflag_t>(IXON | ICRNL));
    // `cooked` was copied from `before` with its speed unchanged, so `before` still holds the
    // expected speed.
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
}

TEST_F(PtyTest, OnlyTheTwoSpeedsOfTheTable) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath));
    EXPECT_TRUE(port.SetSpeed(9600));
    EXPECT_FALSE(port.SetSpeed(38400));
    // A refused speed leaves the earlier one in force.
    EXPECT_EQ(port.Speed(), 9600);
    EXPECT_NE(port.LastError().find("38400"), std::string::npos);
}

TEST_F(PtyTest, BytesBothWaysIncludingFF) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath));
    // These values show settings left on: IXON would swallow 0x11 and 0x13, ICRNL would turn 0x0D
    // into 0x0A, ICANON could take 0x7F as erase, and an 0xFF doubled by the error marking must
    // come out once.
    WriteFromOtherEnd({0x00, 0xFF, 0x11, 0x13, 0x0D, 0x7F});
    std::vector<uint8_t> got;
    uint8_t b;
    while (port.Receive(b, std::chrono::milliseconds(500)) == 0) got.push_back(b);
    // The loop ended on a nonzero result, normally the timeout after the sixth byte, so an extra
    // byte would show here.
    EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0xFF, 0x11, 0x13, 0x0D, 0x7F}));

    for (uint8_t v : {0x0A, 0xFF, 0x03}) EXPECT_EQ(port.Send(v, std::chrono::milliseconds(500)), 0);
    // No CR before the LF: output is raw.
    EXPECT_EQ(ReadFromOtherEnd(3, std::chrono::seconds(2)), (std::vector<uint8_t>{0x0A, 0xFF, 0x03}));
}

TEST_F(PtyTest, ReadyNeverWaitsAndReceiveTimesOut) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath));
    EXPECT_FALSE(port.Ready());
    uint8_t b = 0x5A;
    EXPECT_EQ(port.Receive(b, std::chrono::milliseconds(30)), kLineTimeout);
    EXPECT_EQ(b, 0x5A);  // untouched
    WriteFromOtherEnd({0x42});
    EXPECT_TRUE(port.WaitReady(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(port.Ready());
    // WaitReady and Ready consume nothing, so the byte is still there and even a zero limit
    // succeeds.
    EXPECT_EQ(port.Receive(b, std::chrono::milliseconds(0)), 0);
    EXPECT_EQ(b, 0x42);
}

TEST_F(PtyTest, SecondOpenInThisProgramIsRefused) {
    SerialPort first, second;
    ASSERT_TRUE(first.Open(pty.SlavePath));
    EXPECT_FALSE(second.Open(pty.SlavePath));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
    first.Close();
    EXPECT_TRUE(second.Open(pty.SlavePath)) << second.LastError();
}

TEST_F(PtyTest, AnotherProgramCannotTakeThePortInUse) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath));
    // The other program takes a serial port the way every careful one does:
    // open, then an exclusive lock that does not wait.
    const std::string path = pty.SlavePath;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child inherits the port's descriptor, but a flock belongs to the open file
        // description. Only a fresh open makes the child a real competitor for the lock.
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) _exit(1);
        // 0 means the lock was obtained, which fails the test; 1 (open refused) and 2 (lock
        // refused) both pass. _exit keeps the child from running the test program's exit handlers.
        _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal must not pass for a refusal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST(SerialPortOpen, MissingDeviceFailsWithTheSystemsReason) {
    SerialPort port;
    EXPECT_FALSE(port.Open("/nonexistent/vertan-tty"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(port.LastError().find("/nonexistent/vertan-tty"), std::string::npos);
    EXPECT_NE(port.LastError().find("No such file"), std::string::npos) << port.LastError();
    uint8_t b;
    // Counting sleeps instead of measuring time keeps a slow machine from failing the test.
    const long sleepsBefore = SleepsOfThisThread();
    ASSERT_GE(sleepsBefore, 0);
    EXPECT_EQ(port.Send(0x07, std::chrono::seconds(5)), kLineTimeout);
    EXPECT_EQ(port.Receive(b, std::chrono::seconds(5)), kLineTimeout);
    EXPECT_FALSE(port.WaitReady(std::chrono::seconds(5)));
    EXPECT_FALSE(port.Ready());
    // The point is that nothing waited its five seconds: nothing waited.
    EXPECT_EQ(SleepsOfThisThread(), sleepsBefore);
}

TEST(SerialPortOpen, NotATerminal) {
    SerialPort port;
    // /dev/null exists and can be opened, so the refusal has to come from a terminal check.
    EXPECT_FALSE(port.Open("/dev/null"));
    EXPECT_NE(port.LastError().find("not a terminal"), std::string::npos) << port.LastError();
}

TEST_F(PtyTest, EachFailureHasItsKindForTheOperator) {
    SerialPort holder, port;
    ASSERT_TRUE(holder.Open(pty.SlavePath));
    EXPECT_EQ(holder.LastFault(), PortFault::None);
    struct Case {
        std::string path;
        PortFault fault;
    };
    // One port object goes through all three failures, so each Open must replace the fault left by
    // the one before. `holder` stays open to make the last case InUse.
    for (const Case& c : {Case{"/nonexistent/vertan-tty", PortFault::Missing}, Case{"/dev/null", PortFault::NotSerial},
                          Case{pty.SlavePath, PortFault::InUse}}) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(port.Open(c.path));
        EXPECT_EQ(port.LastFault(), c.fault) << port.LastError();
    }
}

TEST_F(PtyTest, AHungUpDeviceIsLostAndClosed) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath));
    EXPECT_FALSE(port.Lost());
    // The other end goes away: the emulator ended.
    CloseSimPty(pty);
    // The call that reports the loss leaves the port closed, yet the fault and its message remain
    // readable.
    EXPECT_TRUE(port.Lost());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastFault(), PortFault::DeviceError);
    EXPECT_NE(port.LastError().find("device lost"), std::string::npos) << port.LastError();
}

TEST_F(PtyTest, WaitingOnAHungUpDeviceClosesIt) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath));
    CloseSimPty(pty);
    // Poll reports the hang-up as readable while reads give nothing: the
    // wait ends with the device closed, not by running out.
    EXPECT_FALSE(port.WaitReady(std::chrono::seconds(2)));
    // A plain timeout would return false as well; the closed port and the fault tell the hang-up
    // apart.
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastFault(), PortFault::DeviceError);
}
