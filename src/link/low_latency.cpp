// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/low_latency.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "core/session_log.h"

namespace {

// Turns on a serial driver's low-latency flag through a replaceable pair of calls, and takes it
// back later. Request reads the settings, adds the flag if it is off and reads them again to
// confirm; turnedOn_ then tells Restore that there is something to undo. The two ioctl wrappers
// repeat a call that a signal interrupted, so that EINTR is not taken for a refusal.
int GetSerial(int fd, serial_struct* info) {
    int rc;
    do {
        rc = ioctl(fd, TIOCGSERIAL, info);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int SetSerial(int fd, const serial_struct* info) {
    int rc;
    do {
        rc = ioctl(fd, TIOCSSERIAL, info);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

SerialInfoCalls KernelSerialInfo() { return {GetSerial, SetSerial}; }

bool LowLatencyFlag::Request(int fd) {
    turnedOn_ = false;
    auto notSupported = [&](const std::string& reason) {
        outcome_ = "low latency not supported: " + reason;
        LogText(log_, outcome_);
        return false;
    };
    serial_struct info{};
    if (calls_.Get(fd, &info) != 0) return notSupported(std::strerror(errno));
    if ((info.flags & ASYNC_LOW_LATENCY) == 0) {
        // The copy keeps the driver's other settings, because the request hands over the whole
        // structure and not just the flag.
        serial_struct want = info;
        want.flags |= ASYNC_LOW_LATENCY;
        if (calls_.Set(fd, &want) != 0) return notSupported(std::strerror(errno));
        // A driver may take the request and keep its own flags; only the
        // flag read back counts.
        serial_struct got{};
        if (calls_.Get(fd, &got) != 0) return notSupported(std::strerror(errno));
        if ((got.flags & ASYNC_LOW_LATENCY) == 0) return notSupported("the driver did not keep the flag");
        // A flag that was on already never gets here, so Restore leaves it on.
        turnedOn_ = true;
    }
    outcome_ = "low latency set";
    LogText(log_, outcome_);
    return true;
}

void LowLatencyFlag::Restore(int fd) {
    if (!turnedOn_) return;
    turnedOn_ = false;
    // Only the flag this link set goes back; whatever else the driver holds
    // now stays.
    serial_struct info{};
    if (calls_.Get(fd, &info) == 0) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        if (calls_.Set(fd, &info) == 0) return;
    }
    LogText(log_, std::string("low latency not restored: ") + std::strerror(errno));
}
