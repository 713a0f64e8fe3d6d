// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_line.h"

#include <algorithm>
#include <array>

#include "core/operator.h"
#include "core/session_log.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/link_state.h"
#include "link/serial_port.h"
#include "link/unit_waits.h"

namespace {

void ReleaseLinkState(LinkState* link) { delete link; }

SerialPort& Port(UnitContext& u) { return Link(u).Port; }

// A resynchronisation ends after this many block waits even when the line
// never falls quiet: far longer than a unit sending its largest block three
// times at 9600 baud takes.
constexpr int kResyncWaitsAtMost = 10;

// The session log hears each system error of the port once.
void LogPortError(UnitContext& u) {
    LinkState& link = Link(u);
    const std::string& error = link.Port.LastError();
    if (error.empty() || error == link.Logged) return;
    link.Logged = error;
    LogSystemText(u.Log, error);
}

// Opens the device of PortIndex unless it is the one already open. A device
// that stays open keeps the bytes it has received.
void OpenPortDevice(UnitContext& u) {
    const std::string path = DevicePathOf(u);
    SerialPort& port = Port(u);
    if (port.IsOpen() && port.Path() == path) return;
    port.LogTo(u.Log);
    if (!port.Open(path)) {
        LogPortError(u);
        return;
    }
    // The receive queue is emptied at once: what is there was sent to an
    // earlier user of the port (a program killed inside an exchange), none
    // of it to us. Bytes there say that the unit may still be inside that
    // exchange.
    if (port.Discard()) Link(u).OutOfStep = true;
}

int SendNow(UnitContext& u, std::span<const uint8_t> bytes) {
    std::size_t sent = 0;
    const int rc = Port(u).Send(bytes, ByteWait(u), sent);
    Link(u).BytesSent += static_cast<long>(sent);
    for (std::size_t i = 0; i < sent; ++i) TraceSent(u.Log, bytes[i]);
    if (rc != 0) LogPortError(u);
    return rc;
}

// The queued byte, alone, before the line is used otherwise.
void SendQueuedByte(UnitContext& u) {
    LinkState& link = Link(u);
    if (link.QueuedByte < 0) return;
    const uint8_t b = static_cast<uint8_t>(link.QueuedByte);
    link.QueuedByte = -1;
    SendNow(u, std::span<const uint8_t>(&b, 1));
}

}  // namespace

LinkState& Link(UnitContext& u) {
    if (!u.Link) u.Link = LinkStateOwner(new LinkState, {&ReleaseLinkState});
    return *u.Link;
}

void QueueByteForNextSend(UnitContext& u, uint8_t b) {
    SendQueuedByte(u);
    Link(u).QueuedByte = b;
}

std::string DevicePathOf(const UnitContext& u) {
    return u.PortDevice.empty() ? PortDevicePath(u.PortIndex) : u.PortDevice;
}

void LineInit(UnitContext& u) {
    SerialPort& port = Port(u);
    if (!port.IsOpen()) OpenPortDevice(u);
    if (!port.IsOpen()) return;
    if (port.SetSpeed(kLineSpeeds[u.TurboMode == 1 ? 1 : 0].Baud))
        TraceLineSpeed(u.Log, port.Speed());
    else
        LogPortError(u);
}

int SendByte(UnitContext& u, uint8_t b) {
    SendQueuedByte(u);
    const int rc = Port(u).Send(b, ByteWait(u));
    if (rc == 0) {
        ++Link(u).BytesSent;
        TraceSent(u.Log, b);
    } else {
        LogPortError(u);
    }
    return rc;
}

int SendBytes(UnitContext& u, std::span<const uint8_t> bytes) {
    LinkState& link = Link(u);
    std::array<uint8_t, 512> joined;
    if (link.QueuedByte < 0 || bytes.size() >= joined.size()) {
        SendQueuedByte(u);
        return SendNow(u, bytes);
    }
    joined[0] = static_cast<uint8_t>(link.QueuedByte);
    link.QueuedByte = -1;
    std::copy(bytes.begin(), bytes.end(), joined.begin() + 1);
    return SendNow(u, std::span<const uint8_t>(joined.data(), bytes.size() + 1));
}

int ReceiveByte(UnitContext& u, uint8_t& b) {
    SendQueuedByte(u);
    const int rc = Port(u).Receive(b, ByteWait(u));
    if (rc != kLineTimeout)
        TraceReceived(u.Log, b, rc);
    else
        LogPortError(u);
    return rc;
}

void ExpectBytes(UnitContext& u, int n) { Port(u).ExpectBytes(n); }

int DataReady(UnitContext& u) {
    SendQueuedByte(u);
    return Port(u).Ready() ? 1 : 0;
}

bool WaitForByte(UnitContext& u, std::chrono::milliseconds limit) {
    SendQueuedByte(u);
    return Port(u).WaitReady(limit);
}

std::chrono::milliseconds ByteWait(const UnitContext& u) {
    return u.Settings.ByteWait.count() > 0 ? u.Settings.ByteWait : kByteWait;
}
std::chrono::milliseconds LongFirstByteWait(const UnitContext& u) {
    return u.Settings.LongFirstByteWait.count() > 0 ? u.Settings.LongFirstByteWait : kLongFirstByteWait;
}
std::chrono::milliseconds UnitBlockWait(const UnitContext& u) {
    return u.Settings.UnitBlockWait.count() > 0 ? u.Settings.UnitBlockWait : kUnitBlockWait;
}

void ResetLink(UnitContext& u) {
    SendQueuedByte(u);
    OpenPortDevice(u);
    LineInit(u);
    // A kernel queue holds kilobytes of what an earlier exchange (or an
    // earlier run of the program) left on the line. Bytes there say that the
    // unit is, or was until just now, inside an exchange: more may follow.
    if (Port(u).Discard()) Link(u).OutOfStep = true;
}

void MarkLinkOutOfStep(UnitContext& u) { Link(u).OutOfStep = true; }

bool LinkOutOfStep(UnitContext& u) { return Link(u).OutOfStep; }

void PrepareForPacket(UnitContext& u) {
    SendQueuedByte(u);
    SerialPort& port = Port(u);
    // A device that hung up (an emulator restarted behind the same path, an
    // adapter plugged in again) is opened afresh; one that is not there
    // fails the command at once.
    if (port.Lost() || !port.IsOpen()) LineInit(u);
    if (!port.IsOpen()) return;
    if (!Link(u).OutOfStep && !port.Ready()) return;
    // Out of step, or bytes that no exchange asked for: the unit gives up
    // what it is inside once the line has been quiet for its block wait,
    // counted from the moment the last byte sent has left. A line that
    // never falls quiet (a unit babbling, a broken cable) is given up on
    // after many such waits: the packet then goes out and fails as it will,
    // and the next one waits again.
    const WaitingNotice wait(u.Op());
    port.Drain();
    const auto giveUp = std::chrono::steady_clock::now() + kResyncWaitsAtMost * UnitBlockWait(u);
    do {
        port.Discard();
        if (!port.WaitReady(UnitBlockWait(u))) {
            Link(u).OutOfStep = false;
            return;
        }
    } while (std::chrono::steady_clock::now() < giveUp);
    port.Discard();
}

bool FindUnitAtOtherSpeed(UnitContext& u) {
    SerialPort& port = Port(u);
    if (!port.IsOpen()) return false;
    const int here = kLineSpeeds[u.TurboMode == 1 ? 1 : 0].Baud;
    const int other = kLineSpeeds[u.TurboMode == 1 ? 0 : 1].Baud;
    LogText(u.Log, "no answer from the programmer at " + std::to_string(here) + " baud: the speed toggle goes out at " +
                       std::to_string(other));
    // The unit may still be taking the garbled packets for something of its
    // own: it gives up by its block wait.
    MarkLinkOutOfStep(u);
    PrepareForPacket(u);
    if (!port.IsOpen()) return false;
    if (!port.SetSpeed(other)) {
        LogPortError(u);
        LineInit(u);
        return false;
    }
    TraceLineSpeed(u.Log, other);
    const uint8_t operation = u.OperationCode;
    u.OperationCode = opSpeedToggle;
    bool accepted = false;
    for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) accepted = SendPacketOnce(u) == lrOk;
    u.OperationCode = operation;
    // Back to the speed the program expects, where the unit now is when it
    // took the toggle.
    LineInit(u);
    if (accepted) {
        LogText(u.Log, "the programmer answered at " + std::to_string(other) + " baud and runs at " +
                           std::to_string(here) + " again");
    } else {
        MarkLinkOutOfStep(u);
        LogText(u.Log, "no answer from the programmer at " + std::to_string(other) + " baud either");
    }
    return accepted;
}

bool PortProblem(UnitContext& u, Report& report) {
    const SerialPort& port = Port(u);
    if (port.IsOpen() || port.LastFault() == PortFault::None) return false;
    report = Report{};
    report.What = Outcome::PortUnavailable;
    report.Op = Operation::SelectPort;
    report.Port = u.PortIndex;
    report.Device = port.LastFault();
    report.Path = port.Path();
    report.Reason = port.LastError();
    return true;
}

void SelectPort(UnitContext& u, int16_t portIndex) {
    u.PortIndex = portIndex == 0 ? 0 : 1;
    ResetLink(u);
    // A device that cannot be opened (missing, in use, no permission) is
    // said at once, with the system's reason; every operation would fail.
    Report problem;
    if (PortProblem(u, problem))
        u.Op().Tell(problem);
    else
        u.Op().Refresh();
}

void SelectSpeed(UnitContext& u, LinkSpeed speed) {
    const int16_t mode = speed == LinkSpeed::Baud57600 ? 1 : 0;
    if (mode == u.TurboMode) return;
    u.OperationCode = opSpeedToggle;
    if (SendCommand(u) != 0) {
        TellOutcome(u.Op(), Outcome::ExchangeFailed, Operation::SelectSpeed);
    } else {
        u.TurboMode = mode;
        u.Op().Refresh();
    }
    ResetLink(u);
}

LinkSpeed SpeedOf(const UnitContext& u) { return u.TurboMode == 1 ? LinkSpeed::Baud57600 : LinkSpeed::Baud9600; }

void ExitSpeedToggle(UnitContext& u) {
    if (u.TurboMode != 1) return;
    u.TurboMode = 0;
    u.OperationCode = opSpeedToggle;
    SendCommand(u);
}

SpeedBackGuard::~SpeedBackGuard() {
    if (unit_) ExitSpeedToggle(*unit_);
}

void CloseLink(UnitContext& u) {
    SendQueuedByte(u);
    Port(u).Close();
    // What is known of the unit's step belongs to the line just closed; the
    // next one opened is emptied and judged afresh (ResetLink).
    Link(u).OutOfStep = false;
}

std::string LastPortError(UnitContext& u) { return Port(u).LastError(); }

std::string OpenPortPath(UnitContext& u) { return Port(u).IsOpen() ? Port(u).Path() : std::string(); }

int LineSpeed(UnitContext& u) { return Port(u).Speed(); }

long LinkBytesSent(UnitContext& u) { return Link(u).BytesSent; }
