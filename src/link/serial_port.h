// SPDX-License-Identifier: GPL-3.0-or-later
// Byte access to one serial device through POSIX termios.
//
// How it works. Open() takes the device non-blocking and for exclusive use:
// flock(LOCK_EX | LOCK_NB) keeps out every other program that locks the port
// the same way (and a second SerialPort of our own), TIOCEXCL keeps out other
// opens altogether. The line is then set up deliberately: raw bytes, 8 data
// bits, no parity, 1 stop bit, no hardware or software flow control, receiver
// on, modem status ignored (CLOCAL), VMIN/VTIME 0. Each set-up is applied,
// read back and compared; a mismatch is an error of its own. Close() puts back
// the settings the device had before Open(). While open, the driver is asked
// for low latency where it takes it (link/low_latency.h).
//
// The kernel marks received bytes that came with a framing error or a break
// (PARMRK): FF 00 x is byte x with a framing error, FF 00 00 a break, FF FF a
// plain FF. The decoder below turns that stream back into bytes with the line
// error bits of an 8250 line status register (0x08 framing, 0x10 break). Where
// the driver counts overruns (TIOCGICOUNT, real serial ports), a lost byte
// flags the next byte delivered with 0x02. A pseudo-terminal reports none.
//
// Received bytes are read in bulk into a buffer, as a UART FIFO holds them;
// Ready() and Receive() serve from it. Every wait for the device sleeps in
// poll(2); the pauses that let a block arrive are timed sleeps.
// While a block is being received its caller says how many bytes are still
// to come (ExpectBytes); Receive() then lets them arrive before it reads, up
// to kGatherBytes at a time, instead of waking once per byte, and waits for
// a short answer to bytes just sent whole. How long each sleep lasts and
// when the driver is asked to wake the host only for the whole answer is
// decided by the port's ReceivePacing (link/receive_pacing.h), which learns
// from what the port sends and reads; the port makes the calls it says.
//
// Errors carry the system's reason (errno, strerror) in LastError(), and its
// kind for the operator in LastFault(), apart from the protocol's result
// codes. A device that fails (hang-up, I/O error) is closed, so that every
// later call fails at once until it is opened again; Lost() finds such a
// device before anything is sent to it.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/operator.h"
#include "link/low_latency.h"
#include "link/receive_pacing.h"
#include "link/serial_syscalls.h"

// The two line speeds the programmer knows, and their termios codes. No other
// speed is ever set.
struct LineSpeedEntry {
    int Baud;
    speed_t Code;
};
inline constexpr LineSpeedEntry kLineSpeeds[] = {{9600, B9600}, {57600, B57600}};

// The termios code of a speed of the table; 0 when the speed is not in it.
speed_t SpeedCode(int baud);
// The baud rate of a termios speed code of the table; 0 when it is not in it.
int BaudOfSpeedCode(speed_t code);

// Result bits of Send and Receive, as the 8250 line status register names them.
inline constexpr int kLineOverrun = 0x02;
inline constexpr int kLineParity = 0x04;
inline constexpr int kLineFraming = 0x08;
inline constexpr int kLineBreak = 0x10;
inline constexpr int kLineTimeout = 0x80;

// Device of COM1 (portIndex 0) or COM2 (any other value): /dev/ttyS0 and
// /dev/ttyS1, unless the file "vertan.ports" (in the working folder, else in
// the user's configuration folder: link/ports_file.h) names others (first
// line COM1, second line COM2; blanks and a CR around the name are dropped; a
// missing file, a missing line or an empty line keeps the default). The file
// is found and read on every call.
std::string PortDevicePath(int portIndex);

// Turns the marked byte stream of PARMRK back into bytes with error bits.
class MarkedByteDecoder {
public:
    struct Byte {
        uint8_t Value;
        uint8_t Errors;  // 0, kLineFraming or kLineBreak
    };
    // Feeds one raw byte from the device. Returns true with out filled when
    // it completes a received byte; false while a mark is still open.
    bool Feed(uint8_t raw, Byte& out);
    void Reset() { state_ = 0; }

private:
    int state_ = 0;  // 0 plain, 1 after FF, 2 after FF 00
};

class SerialPort {
public:
    // A port that makes its device calls through `calls` (not owned; it must
    // outlive the port), or through the real system calls when null.
    explicit SerialPort(SerialSyscalls* calls = nullptr) : sys_(calls != nullptr ? calls : &systemCalls_) {}
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens path for exclusive use and sets the raw 8N1 mode, keeping the
    // speed the device has. True on success; false with LastError() set and
    // the port closed (an open port is closed first).
    bool Open(const std::string& path);
    // Puts back the original settings, drops the lock and closes. Bytes in
    // the receive buffer are lost. Does nothing when closed.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The session log the port's own notes go to (not owned); null: none.
    void LogTo(SessionLog* log) { lowLatency_.LogTo(log); }
    const std::string& Path() const { return path_; }

    // Sets the line speed (a speed of kLineSpeeds), reads it back. True on
    // success; false with LastError() set (an unknown speed sets nothing).
    bool SetSpeed(int baud);
    // The speed last set, 0 while closed or not yet set.
    int Speed() const { return IsOpen() ? baud_ : 0; }

    // Sends one byte, waiting up to wait for the device to take it.
    // 0 when sent; kLineTimeout when it was not taken in time, on an error,
    // or at once when the port is closed.
    int Send(uint8_t b, std::chrono::milliseconds wait);
    // Sends bytes in as few writes as the device takes them (one, while its
    // queue has room), waiting up to wait each time it takes none. 0 when all
    // were sent; kLineTimeout as above. sent counts the bytes the device
    // took either way.
    int Send(std::span<const uint8_t> bytes, std::chrono::milliseconds wait, std::size_t& sent);
    // Takes one received byte, waiting up to wait for it to arrive.
    // 0, or line error bits with b set (the byte still came); kLineTimeout
    // when nothing arrived in time (b untouched), at once when closed.
    int Receive(uint8_t& b, std::chrono::milliseconds wait);
    // The number of bytes the caller is about to take with Receive(), 0 when
    // it does not know. Every byte Receive() delivers counts one off. Only a
    // hint of when to read; it changes no result.
    void ExpectBytes(int n) { expected_ = n > 0 ? n : 0; }
    // True when a received byte is waiting; never waits.
    bool Ready();
    // Drops every received byte: the buffer here and the device's receive
    // queue. True when there was one to drop.
    bool Discard();
    // Waits until every byte sent has left the device.
    void Drain();
    // True when the device has hung up or reports an error (a pseudo-terminal
    // whose other side is gone, an unplugged adapter); the port is then
    // closed, with the reason in LastError(). Never waits. False while closed.
    bool Lost();
    // Waits up to wait for a received byte; true when one is waiting. False
    // at once when the port is closed.
    bool WaitReady(std::chrono::milliseconds wait);
    // The file descriptor, for tests and diagnostics (-1 while closed).
    int Fd() const { return fd_; }

    // The last system error, as "<what>: <device>: <strerror>"; empty when
    // none happened since the last successful Open().
    const std::string& LastError() const { return error_; }
    // The kind of that error; PortFault::None when there was none.
    PortFault LastFault() const { return fault_; }

private:
    bool ApplyChecked(const termios& want, const char* what);
    bool FillBuffer(int timeoutMs, int gather);
    void GatherPause(int gather, std::chrono::steady_clock::time_point deadline);
    bool WaitForAnswer(int bytes, std::chrono::steady_clock::time_point deadline);
    void SleepUntil(std::chrono::steady_clock::time_point until);
    void WakeAfterBytes(int n);
    void Fail(const char* what, int err, PortFault fault = PortFault::DeviceError);
    void LoseDevice(const char* what, int err);
    void ReadOverruns(bool* grew);

    SerialSyscalls systemCalls_;
    SerialSyscalls* sys_;
    int fd_ = -1;
    std::string path_;
    std::string error_;
    PortFault fault_ = PortFault::None;
    termios original_{};
    termios current_{};
    int baud_ = 0;
    bool haveCounters_ = false;
    unsigned long overruns_ = 0;

    MarkedByteDecoder decoder_;
    std::array<MarkedByteDecoder::Byte, 4096> buf_{};
    int pos_ = 0;
    int len_ = 0;
    bool overrunPending_ = false;
    int expected_ = 0;
    // The timing of the receive path, learnt from the bytes sent and read.
    ReceivePacing pacing_;
    LowLatencyFlag lowLatency_;  // on while open, where the driver takes it
};
