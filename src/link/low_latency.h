// SPDX-License-Identifier: GPL-3.0-or-later
// The serial driver's low-latency flag while the link holds a port.
//
// A USB serial adapter hands received bytes to the computer when a USB
// packet is full or its latency timer expires (16 ms by default on FTDI
// chips); each short reply of the programmer waits for the timer. Drivers
// that know the serial core's flag ASYNC_LOW_LATENCY take it as "hand bytes
// over at once" (ftdi_sio sets its timer to 1 ms). The link asks for it when
// it opens a port and puts the flag back as it found it when it closes the
// port, so that other programs meet the adapter as they left it.
//
// The flag goes through TIOCGSERIAL and TIOCSSERIAL. A driver without them
// (a pseudo-terminal) or one that refuses or drops the flag leaves the port
// as it is, and the link goes on without it. The session log says
// which: "low latency set" or "low latency not supported: <reason>".
#pragma once

#include <linux/serial.h>

#include <string>

class SessionLog;

// The driver's two requests; a test hands in its own.
struct SerialInfoCalls {
    int (*Get)(int fd, serial_struct* info);        // TIOCGSERIAL: 0, or -1 with errno set
    int (*Set)(int fd, const serial_struct* info);  // TIOCSSERIAL: 0, or -1 with errno set
};

// The kernel's ioctls.
SerialInfoCalls KernelSerialInfo();

class LowLatencyFlag {
public:
    explicit LowLatencyFlag(SerialInfoCalls calls = KernelSerialInfo()) : calls_(calls) {}

    // Asks the driver of `fd` for low latency and logs the outcome. True
    // when the flag is on afterwards (set now, or on already).
    bool Request(int fd);
    // Puts the flag back as Request found it, when Request turned it on;
    // logs a failure. Call before the descriptor is closed.
    void Restore(int fd);

    // "low latency set" or "low latency not supported: <reason>", the
    // outcome of the last Request; empty before one.
    const std::string& Outcome() const { return outcome_; }

    // The session log the outcomes go to (not owned); null: none.
    void LogTo(SessionLog* log) { log_ = log; }

private:
    SerialInfoCalls calls_;
    bool turnedOn_ = false;  // Request set the flag, Restore clears it
    std::string outcome_;
    SessionLog* log_ = nullptr;
};
