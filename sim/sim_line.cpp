// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_line.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "link/wait_time.h"
#include "sim_latency.h"

namespace {

struct BaudCode {
    speed_t Code;
    int Baud;
};
constexpr BaudCode kBauds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

int BaudOf(speed_t code) {
    for (const auto& b : kBauds)
        if (b.Code == code) return b.Baud;
    return 0;
}

speed_t CodeOf(int baud) {
    for (const auto& b : kBauds)
        if (b.Baud == baud) return b.Code;
    return B9600;
}

// What a receiver at rxBaud makes of bytes sent back to back at txBaud:
// the sender's frames (start bit 0, eight data bits from bit 0, stop bit 1)
// are laid out in time and sampled in the middle of each receiver bit from
// every falling edge on. The framing errors a real UART would flag cannot
// travel over a pseudo-terminal; the bytes can.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& in, int txBaud, int rxBaud) {
    std::vector<uint8_t> out;
    if (in.empty() || txBaud <= 0 || rxBaud <= 0) return out;
    std::vector<uint8_t> bits;
    bits.reserve(in.size() * 10);
    for (uint8_t b : in) {
        bits.push_back(0);
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
        bits.push_back(1);
    }
    const double txBit = 1.0 / txBaud;
    const double rxBit = 1.0 / rxBaud;
    auto level = [&](double t) -> int {
        if (t < 0) return 1;
        const size_t i = static_cast<size_t>(t / txBit);
        return i < bits.size() ? bits[i] : 1;  // idle line after the last stop bit
    };
    double t = 0;  // the receiver looks for a start bit from here on
    for (;;) {
        double start;
        if (level(t) == 0) {
            start = t;  // still low after the stop bit: a new frame at once
        } else {
            size_t i = static_cast<size_t>(std::ceil(t / txBit));
            while (i < bits.size() && bits[i] != 0) ++i;
            if (i >= bits.size()) break;
            start = i * txBit;
        }
        if (level(start + 0.5 * rxBit) != 0) {  // a glitch, not a start bit
            t = start + 0.5 * rxBit;
            continue;
        }
        uint8_t byte = 0;
        for (int k = 0; k < 8; ++k)
            if (level(start + (k + 1.5) * rxBit)) byte |= static_cast<uint8_t>(1 << k);
        out.push_back(byte);
        t = start + 9.5 * rxBit;  // the middle of the stop bit
    }
    return out;
}

}  // namespace

SimLine::SimLine(int fd, Kind kind, int baud) : fd_(fd), kind_(kind), baud_(baud) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (kind_ == Kind::Device) SetBaud(baud);
}

SimLine::~SimLine() {
    {
        std::lock_guard<std::mutex> lock(fifoMu_);
        fifoStop_ = true;
    }
    fifoWake_.notify_all();
    if (fifoTimer_.joinable()) fifoTimer_.join();  // it hands bytes over to the line
    adapter_.reset();                              // its thread writes to the line
    if (stopFd_ >= 0) close(stopFd_);
}

void SimLine::SetPacing(bool on, int burst) {
    pace_ = on;
    burst_ = burst < 1 ? 1 : burst;
    if (pace_ && burst_ > 1 && !fifoTimer_.joinable()) fifoTimer_ = std::thread([this] { RunFifoTimer(); });
}

// Hands the FIFO over (fifoMu_ held); timedOut: because the line was quiet
// for the FIFO's timeout, which is then line time the program waited.
void SimLine::HandOverFifo(bool timedOut) {
    if (fifo_.empty()) return;
    Record(WireDir::SimToHost, fifo_.data(), fifo_.size());
    HandOver(fifo_.data(), fifo_.size());
    fifo_.clear();
    if (timedOut) {
        std::lock_guard<std::mutex> lock(mu_);
        fifoHold_ += fifoTimeout_;
    }
}

void SimLine::RunFifoTimer() {
    std::unique_lock<std::mutex> lock(fifoMu_);
    while (!fifoStop_) {
        if (fifo_.empty()) {
            fifoWake_.wait(lock);
        } else if (Clock::now() < fifoDeadline_) {
            fifoWake_.wait_until(lock, fifoDeadline_);
        } else {
            HandOverFifo(true);
        }
    }
}

// Paced bytes into the receiving FIFO, back to back from the first: a burst
// is handed over when the byte that completes it arrives; the rest waits
// for the next answer or for the FIFO's timeout. Returns when the last byte
// has arrived.
bool SimLine::PutThroughFifo(const std::vector<uint8_t>& sent, double ratio) {
    const auto byteTime = ByteTime();
    const auto each = std::chrono::duration_cast<std::chrono::nanoseconds>(byteTime * ratio);
    auto due = std::max(Clock::now(), lastDeparture_);
    size_t i = 0;
    while (i < sent.size()) {
        size_t n;
        {
            std::lock_guard<std::mutex> lock(fifoMu_);
            // The timeout ran out before this byte came: what waits goes
            // first (the timer thread has as good as done it already).
            if (!fifo_.empty() && due + each > fifoDeadline_) HandOverFifo(true);
            n = std::min(sent.size() - i, static_cast<size_t>(burst_) - fifo_.size());
            // The timer holds off while these bytes arrive.
            fifoDeadline_ = due + each * static_cast<long>(n) + 4 * byteTime;
            fifoTimeout_ = 4 * byteTime;
        }
        due += each * static_cast<long>(n);
        lastDeparture_ = due;
        if (!SleepUntil(due)) return false;
        {
            std::lock_guard<std::mutex> lock(fifoMu_);
            fifo_.insert(fifo_.end(), sent.begin() + static_cast<long>(i), sent.begin() + static_cast<long>(i + n));
            if (fifo_.size() >= static_cast<size_t>(burst_)) HandOverFifo(false);
        }
        fifoWake_.notify_all();
        i += n;
    }
    return !Stopping();
}

void SimLine::SetAdapterLatency(std::chrono::milliseconds timer) {
    adapter_.reset();
    if (timer.count() > 0)
        adapter_ = std::make_unique<AdapterLatency>(timer, kAdapterPacketBytes,
                                                    [this](const uint8_t* p, size_t n) { WriteAll(p, n); });
}

void SimLine::SetRecording(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    record_ = on;
}

std::chrono::nanoseconds SimLine::ByteTime() const {
    const int baud = baud_;
    return std::chrono::nanoseconds(10LL * 1000000000LL / (baud > 0 ? baud : 9600));
}

int SimLine::Baud() const { return baud_; }

void SimLine::SetBaud(int baud) {
    baud_ = baud;
    if (kind_ != Kind::Device) return;
    tcdrain(fd_);
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfsetispeed(&t, CodeOf(baud));
    cfsetospeed(&t, CodeOf(baud));
    tcsetattr(fd_, TCSANOW, &t);
}

int SimLine::HostBaud() const {
    if (kind_ == Kind::Device) return baud_;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return 0;
    return BaudOf(cfgetospeed(&t));
}

bool SimLine::Mismatched() const { return kind_ == Kind::PtyMaster && HostBaud() != baud_; }

void SimLine::RequestStop() {
    uint64_t one = 1;
    ssize_t n = write(stopFd_, &one, sizeof one);
    (void)n;
    if (adapter_) adapter_->Stop();
}

bool SimLine::Stopping() const {
    pollfd p{stopFd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void SimLine::Record(WireDir dir, const uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (dir == WireDir::HostToSim)
        bytesIn_ += static_cast<long>(n);
    else
        bytesOut_ += static_cast<long>(n);
    if (!record_) return;
    for (size_t i = 0; i < n; ++i) wire_.push_back({dir, p[i]});
}

std::vector<WireByte> SimLine::Wire() const {
    std::lock_guard<std::mutex> lock(mu_);
    return wire_;
}

void SimLine::ClearWire() {
    std::lock_guard<std::mutex> lock(mu_);
    wire_.clear();
}

long SimLine::BytesIn() const {
    std::lock_guard<std::mutex> lock(mu_);
    return bytesIn_;
}

long SimLine::BytesOut() const {
    std::lock_guard<std::mutex> lock(mu_);
    return bytesOut_;
}

long SimLine::DroppedBytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return dropped_;
}

std::chrono::nanoseconds SimLine::FifoHold() const {
    std::lock_guard<std::mutex> lock(mu_);
    return fifoHold_;
}

bool SimLine::SleepUntil(Clock::time_point t) {
    for (;;) {
        auto now = Clock::now();
        if (now >= t) return !Stopping();
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(t - now);
        const WaitTime ts = ToWaitTime(left);
        pollfd p{stopFd_, POLLIN, 0};
        int rc = ppoll(&p, 1, &ts, nullptr);
        if (rc > 0) return false;
        if (rc < 0 && errno != EINTR) return false;
    }
}

bool SimLine::Sleep(std::chrono::microseconds d) { return SleepUntil(Clock::now() + d); }

// Waits for bytes from the program and queues them with their arrival
// times. False on timeout or stop.
bool SimLine::ReadMore(Clock::time_point deadline, bool forever) {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        WaitTime ts{};
        WaitTime* tsp = nullptr;
        if (!forever) {
            ts = ToWaitTime(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()));
            tsp = &ts;
        }
        int rc = ppoll(p, 2, tsp, nullptr);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (rc == 0) return false;
        if (p[1].revents) return false;
        if (p[0].revents & POLLIN) {
            uint8_t buf[4096];
            std::lock_guard<std::mutex> in(inMu_);
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                Record(WireDir::HostToSim, buf, static_cast<size_t>(n));
                std::vector<uint8_t> heard(buf, buf + n);
                const int host = HostBaud();
                if (kind_ == Kind::PtyMaster && host != baud_) heard = Resample(heard, host, baud_);
                const auto now = Clock::now();
                for (uint8_t b : heard) {
                    Clock::time_point arrival = now;
                    if (pace_) {
                        arrival = std::max(now, lastArrival_) + ByteTime();
                        lastArrival_ = arrival;
                    }
                    rx_.push_back({b, arrival});
                }
                if (!rx_.empty()) return true;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        }
        // Hang-up (no program has the slave side open) or an error: nothing
        // can come for now; look again shortly instead of spinning.
        if (!SleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(20))) && Stopping()) return false;
        if (!forever && Clock::now() >= deadline) return false;
    }
}

SimLine::Io SimLine::Get(uint8_t& b, std::chrono::milliseconds timeout, bool idle) {
    const bool forever = timeout.count() < 0;
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
    auto leave = [this](Io io) {
        std::lock_guard<std::mutex> in(inMu_);
        idle_ = false;
        return io;
    };
    {
        std::lock_guard<std::mutex> in(inMu_);
        idle_ = idle;
    }
    for (;;) {
        std::unique_lock<std::mutex> in(inMu_);
        if (!rx_.empty()) {
            const Rx front = rx_.front();
            if (front.Arrival > Clock::now()) {
                in.unlock();
                if (!forever && front.Arrival > deadline) {
                    if (!SleepUntil(deadline)) return leave(Io::Stop);
                    return leave(Io::Timeout);
                }
                if (!SleepUntil(front.Arrival)) return leave(Io::Stop);
                continue;
            }
            rx_.pop_front();
            idle_ = false;
            b = front.Byte;
            return Io::Ok;
        }
        in.unlock();
        if (!ReadMore(deadline, forever)) return leave(Stopping() ? Io::Stop : Io::Timeout);
    }
}

void SimLine::Unget(uint8_t b) {
    std::lock_guard<std::mutex> in(inMu_);
    rx_.push_front({b, Clock::now()});
}

bool SimLine::Idle() const {
    std::lock_guard<std::mutex> in(inMu_);
    if (!idle_ || !rx_.empty()) return false;
    int n = 0;
    return ioctl(fd_, FIONREAD, &n) != 0 || n == 0;
}

// Hands bytes to the device; what it does not take at once is lost, as a
// UART's bytes are when the other end does not read them.
bool SimLine::WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd_, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return false;
        std::lock_guard<std::mutex> lock(mu_);
        dropped_ += static_cast<long>(n);
        return true;
    }
    return true;
}

// Bytes for the program leave the line here: into the adapter model when
// there is one, else straight into the device.
bool SimLine::HandOver(const uint8_t* p, size_t n) {
    if (!adapter_) return WriteAll(p, n);
    adapter_->Arrive(p, n);
    return true;
}

bool SimLine::Put(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(putMu_);
    std::vector<uint8_t> sent = bytes;
    const int host = HostBaud();
    if (kind_ == Kind::PtyMaster && host != baud_) sent = Resample(bytes, baud_, host);
    if (!pace_) {
        // Recorded first: once handed over, the program may act on the bytes
        // before this thread runs again.
        Record(WireDir::SimToHost, sent.data(), sent.size());
        return HandOver(sent.data(), sent.size()) && !Stopping();
    }
    // Paced: the line carries one byte per byte time of the emulator's
    // speed. The bytes of one send follow each other back to back, so their
    // times are counted from the first, not from each wake-up. With a burst
    // above 1 they go through the receiving FIFO (see the top of sim_line.h).
    const double ratio = sent.empty() ? 1.0 : static_cast<double>(bytes.size()) / sent.size();
    if (burst_ > 1) return PutThroughFifo(sent, ratio);
    const auto byteTime = ByteTime();
    auto due = std::max(Clock::now(), lastDeparture_);
    for (size_t i = 0; i < sent.size(); ++i) {
        due += std::chrono::duration_cast<std::chrono::nanoseconds>(byteTime * ratio);
        lastDeparture_ = due;
        if (!SleepUntil(due)) return false;
        Record(WireDir::SimToHost, sent.data() + i, 1);
        if (!HandOver(sent.data() + i, 1)) return false;
    }
    return true;
}
