// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "link/device_errors.h"
#include "link/ports_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// TCSADRAIN: a byte still leaving the transmitter goes out at the speed it
// was sent with. The line has no flow control, so the drain always ends.
int TcSetAttr(SerialSyscalls& sys, int fd, const termios& t) {
    int rc;
    do {
        rc = sys.TcSetAttr(fd, TCSADRAIN, &t);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int TcGetAttr(SerialSyscalls& sys, int fd, termios& t) {
    int rc;
    do {
        rc = sys.TcGetAttr(fd, &t);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Milliseconds left until deadline, never negative, for poll(2).
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    // Round up so that a wait never ends a fraction of a millisecond early.
    return static_cast<int>(left.count()) + 1;
}

std::string Trimmed(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// The parts of the settings this module decides; the rest stays as found.
bool SameLineMode(const termios& a, const termios& b) {
    const tcflag_t iMask =
        IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
    const tcflag_t cMask = CSIZE | CSTOPB | PARENB | CLOCAL | CREAD | CRTSCTS;
    const tcflag_t lMask = ISIG | ICANON | ECHO | ECHONL | IEXTEN;
    return (a.c_iflag & iMask) == (b.c_iflag & iMask) && (a.c_oflag & OPOST) == (b.c_oflag & OPOST) &&
           (a.c_cflag & cMask) == (b.c_cflag & cMask) && (a.c_lflag & lMask) == (b.c_lflag & lMask) &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

speed_t SpeedCode(int baud) {
    for (const auto& s : kLineSpeeds)
        if (s.Baud == baud) return s.Code;
    return 0;
}

int BaudOfSpeedCode(speed_t code) {
    for (const auto& s : kLineSpeeds)
        if (s.Code == code) return s.Baud;
    return 0;
}

std::string PortDevicePath(int portIndex) {
    const int line = portIndex == 0 ? 0 : 1;
    std::string path = line == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
    std::ifstream in(PortsFilePath());
    if (!in) return path;
    std::string text;
    for (int i = 0; i <= line; ++i) {
        if (!std::getline(in, text)) return path;
    }
    text = Trimmed(text);
    if (!text.empty()) path = text;
    return path;
}

bool MarkedByteDecoder::Feed(uint8_t raw, Byte& out) {
    switch (state_) {
    case 0:
        if (raw == 0xFF) {
            state_ = 1;
            return false;
        }
        out = {raw, 0};
        return true;
    case 1:
        if (raw == 0x00) {
            state_ = 2;
            return false;
        }
        // FF FF is a plain FF. Any other byte after FF cannot come from the
        // kernel; take the FF as data and the byte after it is lost rather
        // than guessed at.
        state_ = 0;
        out = {0xFF, 0};
        return true;
    default:
        state_ = 0;
        // No parity is used on this line, so a marked byte is a framing
        // error; a marked 0 is a break, which the UART reports as a 0 byte.
        out =
            raw == 0x00 ? Byte{0x00, static_cast<uint8_t>(kLineBreak)} : Byte{raw, static_cast<uint8_t>(kLineFraming)};
        return true;
    }
}

void SerialPort::Fail(const char* what, int err, PortFault fault) {
    error_ = std::string(what) + ": " + path_ + ": " + std::strerror(err);
    fault_ = fault;
}

void SerialPort::LoseDevice(const char* what, int err) {
    Fail(what, err);
    Close();
}

bool SerialPort::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    fault_ = PortFault::None;
    int fd;
    do {
        fd = sys_->Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        Fail("cannot open", err, DeviceFaultOf(err));
        return false;
    }
    auto giveUp = [&](const char* what, int err, PortFault fault = PortFault::DeviceError) {
        Fail(what, err, fault);
        sys_->Close(fd);
        return false;
    };
    if (!sys_->IsATty(fd)) return giveUp("not a terminal device", ENOTTY, PortFault::NotSerial);
    int rc;
    do {
        rc = sys_->Flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return giveUp("in use by another program", errno, PortFault::InUse);
        return giveUp("cannot lock", errno, DeviceFaultOf(errno));
    }
    if (sys_->Ioctl(fd, TIOCEXCL, nullptr) != 0) return giveUp("cannot take for exclusive use", errno);
    if (TcGetAttr(*sys_, fd, original_) != 0) {
        int err = errno;
        sys_->Ioctl(fd, TIOCNXCL, nullptr);
        return giveUp("cannot read the line settings", err);
    }
    fd_ = fd;

    termios want = original_;
    want.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    want.c_iflag |= INPCK | PARMRK;
    want.c_oflag &= ~OPOST;
    want.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    want.c_cflag |= CS8 | CLOCAL | CREAD;
    want.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    want.c_cc[VMIN] = 0;
    want.c_cc[VTIME] = 0;
    if (!ApplyChecked(want, "cannot set the line mode")) {
        // Close() restores what could be restored.
        std::string keep = error_;
        Close();
        error_ = keep;
        return false;
    }
    baud_ = BaudOfSpeedCode(cfgetospeed(&current_));

    serial_icounter_struct counts{};
    haveCounters_ = sys_->Ioctl(fd_, TIOCGICOUNT, &counts) == 0;
    overruns_ = haveCounters_ ? static_cast<unsigned long>(counts.overrun) + counts.buf_overrun : 0;
    decoder_.Reset();
    pos_ = len_ = 0;
    overrunPending_ = false;
    expected_ = 0;
    // A device opened afresh may be another line: nothing learnt of the
    // last one holds.
    pacing_ = ReceivePacing(baud_);
    lowLatency_.Request(fd_);
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    lowLatency_.Restore(fd_);
    TcSetAttr(*sys_, fd_, original_);
    sys_->Ioctl(fd_, TIOCNXCL, nullptr);
    sys_->Flock(fd_, LOCK_UN);
    sys_->Close(fd_);
    fd_ = -1;
    baud_ = 0;
    pacing_.SetSpeed(0);
    pos_ = len_ = 0;
    expected_ = 0;
    decoder_.Reset();
}

bool SerialPort::ApplyChecked(const termios& want, const char* what) {
    if (TcSetAttr(*sys_, fd_, want) != 0) {
        Fail(what, errno);
        return false;
    }
    termios got{};
    if (TcGetAttr(*sys_, fd_, got) != 0) {
        Fail("cannot read the line settings back", errno);
        return false;
    }
    if (!SameLineMode(want, got)) {
        error_ = std::string("the device did not take the line settings: ") + path_;
        fault_ = PortFault::DeviceError;
        return false;
    }
    current_ = got;
    return true;
}

bool SerialPort::SetSpeed(int baud) {
    if (fd_ < 0) return false;
    speed_t code = SpeedCode(baud);
    if (code == 0) {
        error_ = "no such line speed: " + std::to_string(baud);
        return false;
    }
    termios want = current_;
    cfsetispeed(&want, code);
    cfsetospeed(&want, code);
    if (!ApplyChecked(want, "cannot set the line speed")) return false;
    baud_ = baud;
    pacing_.SetSpeed(baud);
    return true;
}

int SerialPort::Send(uint8_t b, std::chrono::milliseconds wait) {
    std::size_t sent = 0;
    return Send(std::span<const uint8_t>(&b, 1), wait, sent);
}

int SerialPort::Send(std::span<const uint8_t> bytes, std::chrono::milliseconds wait, std::size_t& sent) {
    sent = 0;
    if (fd_ < 0) return kLineTimeout;
    auto deadline = Clock::now() + wait;
    while (sent < bytes.size()) {
        ssize_t n = sys_->Write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            pacing_.Sent(static_cast<int>(n), Clock::now());
            deadline = Clock::now() + wait;  // the device took some: the wait starts again
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            LoseDevice("write failed", errno);
            return kLineTimeout;
        }
        // The device is full: wait until it takes bytes again.
        pollfd p{fd_, POLLOUT, 0};
        int ms = MsLeft(deadline);
        if (ms == 0) return kLineTimeout;
        int rc = sys_->Poll(&p, 1, ms);
        if (rc < 0 && errno != EINTR) {
            Fail("poll failed", errno);
            return kLineTimeout;
        }
        if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            LoseDevice("device lost", EIO);
            return kLineTimeout;
        }
    }
    return 0;
}

void SerialPort::ReadOverruns(bool* grew) {
    *grew = false;
    if (!haveCounters_) return;
    serial_icounter_struct counts{};
    if (sys_->Ioctl(fd_, TIOCGICOUNT, &counts) != 0) return;
    unsigned long now = static_cast<unsigned long>(counts.overrun) + counts.buf_overrun;
    *grew = now != overruns_;
    overruns_ = now;
}

// A timed sleep that watches no descriptor: nothing arriving on the line
// wakes it. A sleep, not poll(2): the kernel lets a poll time-out end late
// by a thousandth of its length (a third of a millisecond for half a block
// at 57600 baud, longer than the byte after it takes), a sleep only by the
// thread's fixed timer slack.
void SerialPort::SleepUntil(Clock::time_point until) { std::this_thread::sleep_until(until); }

// A block's bytes are on their way: sleep while a batch of them arrives
// (ReceivePacing::GatherUntil), so that one read takes the lot. With no
// speed set no sleep is decided: the look at the queue is spared.
void SerialPort::GatherPause(int gather, Clock::time_point deadline) {
    if (baud_ <= 0) return;
    int have = 0;
    if (sys_->Ioctl(fd_, FIONREAD, &have) != 0) return;
    if (const auto until = pacing_.GatherUntil(gather, have, Clock::now(), deadline)) SleepUntil(*until);
}

// A short answer to bytes just sent, waited for whole when the pacing says
// so (ReceivePacing::PlanAnswer): the driver asked to wake the host once
// that many bytes are there, after a timed sleep on a line that delivers
// answers a byte at a time. True when it was so waited for: the port then
// reads what is there, whole or not.
bool SerialPort::WaitForAnswer(int bytes, Clock::time_point deadline) {
    const auto plan = pacing_.PlanAnswer(bytes, Clock::now(), deadline);
    if (!plan) return false;
    WakeAfterBytes(plan->Bytes);
    bool whole = false;
    if (plan->SleepUntil) {
        SleepUntil(*plan->SleepUntil);
        int have = 0;
        if (sys_->Ioctl(fd_, FIONREAD, &have) != 0) have = 0;
        whole = pacing_.AnswerLooked(plan->Bytes, have);
    }
    // An answer already whole is read at once; else the driver wakes the
    // host when the rest is there (or the bound has passed).
    if (!whole) {
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do {
            rc = sys_->Poll(&p, 1, MsLeft(plan->Bound));
        } while (rc < 0 && errno == EINTR);
    }
    return true;
}

// VMIN: the number of received bytes the driver waits for before it reports
// the device readable. Reads never wait (O_NONBLOCK), so this decides only
// when a poll wakes. Set only when it changes. A device that does not take
// it keeps what it had: a hung-up one is found by the poll that follows.
void SerialPort::WakeAfterBytes(int n) {
    const cc_t want = static_cast<cc_t>(std::clamp(n, 1, 255));
    if (current_.c_cc[VMIN] == want || (want == 1 && current_.c_cc[VMIN] == 0)) return;
    termios t = current_;
    t.c_cc[VMIN] = want;
    int rc;
    do {
        rc = sys_->TcSetAttr(fd_, TCSANOW, &t);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) current_ = t;
}

// Reads what the device holds into the buffer, first waiting up to timeoutMs
// for something to arrive; when gather bytes are expected, lets a batch of
// them arrive first (GatherPause). True when the buffer then holds a byte.
bool SerialPort::FillBuffer(int timeoutMs, int gather) {
    if (pos_ < len_) return true;
    if (fd_ < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // With time to wait, sleep in poll first: one wake-up and one read per
    // arrival. Without, only look.
    bool mayRead = timeoutMs == 0;
    // A short answer to what was just sent is waited for whole.
    if (!mayRead && WaitForAnswer(gather, deadline)) mayRead = true;
    for (;;) {
        // A hung-up device reads as empty (VMIN 0) while poll keeps
        // reporting it: what it still held is taken, then it is lost.
        bool hungUp = false;
        if (!mayRead) {
            WakeAfterBytes(1);
            pollfd p{fd_, POLLIN, 0};
            int rc = sys_->Poll(&p, 1, MsLeft(deadline));
            if (rc < 0) {
                if (errno == EINTR) continue;
                Fail("poll failed", errno);
                return false;
            }
            if (rc == 0) return false;
            hungUp = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!hungUp) GatherPause(gather, deadline);
        }
        uint8_t raw[4096];
        ssize_t n = sys_->Read(fd_, raw, sizeof raw);
        if (n > 0) {
            pacing_.Received(Clock::now());
            bool lost = false;
            ReadOverruns(&lost);
            if (lost) overrunPending_ = true;
            pos_ = len_ = 0;
            for (ssize_t i = 0; i < n; ++i) {
                MarkedByteDecoder::Byte byte;
                if (decoder_.Feed(raw[i], byte)) buf_[len_++] = byte;
            }
            if (len_ > 0) {
                if (overrunPending_) {
                    buf_[0].Errors |= kLineOverrun;
                    overrunPending_ = false;
                }
                return true;
            }
            mayRead = true;  // only the start of a mark came; its end follows at once
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            LoseDevice("read failed", errno);
            return false;
        }
        if (hungUp) {
            LoseDevice("device lost", EIO);
            return false;
        }
        // n == 0 or EAGAIN: nothing waiting.
        if (MsLeft(deadline) == 0) return false;
        mayRead = false;
    }
}

int SerialPort::Receive(uint8_t& b, std::chrono::milliseconds wait) {
    if (!FillBuffer(static_cast<int>(wait.count()), expected_)) return kLineTimeout;
    if (expected_ > 0) --expected_;
    const auto& got = buf_[pos_++];
    b = got.Value;
    return got.Errors;
}

bool SerialPort::Ready() { return FillBuffer(0, 0); }

bool SerialPort::Discard() {
    bool held = pos_ < len_;
    pos_ = len_ = 0;
    decoder_.Reset();
    overrunPending_ = false;
    if (fd_ < 0) return held;
    int queued = 0;
    if (sys_->Ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) held = true;
    int rc;
    do {
        rc = sys_->TcFlush(fd_, TCIFLUSH);
    } while (rc != 0 && errno == EINTR);
    return held;
}

void SerialPort::Drain() {
    if (fd_ < 0) return;
    int rc;
    do {
        rc = sys_->TcDrain(fd_);
    } while (rc != 0 && errno == EINTR);
}

bool SerialPort::Lost() {
    if (fd_ < 0) return false;
    pollfd p{fd_, 0, 0};
    int rc;
    do {
        rc = sys_->Poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) return false;
    LoseDevice("device lost", EIO);
    return true;
}

bool SerialPort::WaitReady(std::chrono::milliseconds wait) { return FillBuffer(static_cast<int>(wait.count()), 0); }
