// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_line.h"

#include <algorithm>
#include <array>

#include "core/app_state.h"
#include "core/operator.h"
#include "core/session_log.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_port.h"
#include "link/unit_waits.h"

namespace {

// The one port of the program; opened by LineInit/ResetLink, closed at exit.
SerialPort& Port() {
    static SerialPort port;
    return port;
}

std::chrono::milliseconds byteWait = kByteWait;
std::chrono::milliseconds longFirstByteWait = kLongFirstByteWait;
std::chrono::milliseconds unitBlockWait = kUnitBlockWait;

// Bytes handed to devices so far (LinkBytesSent).
long bytesSent = 0;

// The byte queued to go out with the next bytes sent; -1: none.
int queuedByte = -1;

// Set when an exchange ended before its last status: the unit may still be
// inside it, waiting for bytes or sending them.
bool outOfStep = false;

// A resynchronisation ends after this many block waits even when the line
// never falls quiet: far longer than a unit sending its largest block three
// times at 9600 baud takes.
constexpr int kResyncWaitsAtMost = 10;

// The session log hears each system error of the port once.
void LogPortError() {
    static std::string logged;
    const std::string& error = Port().LastError();
    if (error.empty() || error == logged) return;
    logged = error;
    LogSystemText(error);
}

// Opens the device of PortIndex unless it is the one already open. A device
// that stays open keeps the bytes it has received.
void OpenPortDevice() {
    const std::string path = PortDevicePath(AppState.PortIndex);
    SerialPort& port = Port();
    if (port.IsOpen() && port.Path() == path) return;
    if (!port.Open(path)) LogPortError();
}

int SendNow(std::span<const uint8_t> bytes) {
    std::size_t sent = 0;
    const int rc = Port().Send(bytes, byteWait, sent);
    bytesSent += static_cast<long>(sent);
    for (std::size_t i = 0; i < sent; ++i) TraceSent(bytes[i]);
    if (rc != 0) LogPortError();
    return rc;
}

// The queued byte, alone, before the line is used otherwise.
void SendQueuedByte() {
    if (queuedByte < 0) return;
    const uint8_t b = static_cast<uint8_t>(queuedByte);
    queuedByte = -1;
    SendNow(std::span<const uint8_t>(&b, 1));
}

}  // namespace

void QueueByteForNextSend(uint8_t b) {
    SendQueuedByte();
    queuedByte = b;
}

void LineInit() {
    SerialPort& port = Port();
    if (!port.IsOpen()) OpenPortDevice();
    if (!port.IsOpen()) return;
    if (port.SetSpeed(kLineSpeeds[AppState.TurboMode == 1 ? 1 : 0].Baud))
        TraceLineSpeed(port.Speed());
    else
        LogPortError();
}

int SendByte(uint8_t b) {
    SendQueuedByte();
    const int rc = Port().Send(b, byteWait);
    if (rc == 0) {
        ++bytesSent;
        TraceSent(b);
    } else {
        LogPortError();
    }
    return rc;
}

int SendBytes(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 512> joined;
    if (queuedByte < 0 || bytes.size() >= joined.size()) {
        SendQueuedByte();
        return SendNow(bytes);
    }
    joined[0] = static_cast<uint8_t>(queuedByte);
    queuedByte = -1;
    std::copy(bytes.begin(), bytes.end(), joined.begin() + 1);
    return SendNow(std::span<const uint8_t>(joined.data(), bytes.size() + 1));
}

int ReceiveByte(uint8_t& b) {
    SendQueuedByte();
    const int rc = Port().Receive(b, byteWait);
    if (rc != kLineTimeout)
        TraceReceived(b, rc);
    else
        LogPortError();
    return rc;
}

void ExpectBytes(int n) { Port().ExpectBytes(n); }

int DataReady() {
    SendQueuedByte();
    return Port().Ready() ? 1 : 0;
}

bool WaitForByte(std::chrono::milliseconds limit) {
    SendQueuedByte();
    return Port().WaitReady(limit);
}

std::chrono::milliseconds ByteWait() { return byteWait; }
std::chrono::milliseconds LongFirstByteWait() { return longFirstByteWait; }

void ResetLink() {
    SendQueuedByte();
    OpenPortDevice();
    LineInit();
    // A kernel queue holds kilobytes of what an earlier exchange (or an
    // earlier run of the program) left on the line. Bytes there say that the
    // unit is, or was until just now, inside an exchange: more may follow.
    if (Port().Discard()) outOfStep = true;
}

void MarkLinkOutOfStep() { outOfStep = true; }

bool LinkOutOfStep() { return outOfStep; }

void PrepareForPacket() {
    SendQueuedByte();
    SerialPort& port = Port();
    // A device that hung up (an emulator restarted behind the same path, an
    // adapter plugged in again) is opened afresh; one that is not there
    // fails the command at once.
    if (port.Lost() || !port.IsOpen()) LineInit();
    if (!port.IsOpen()) return;
    if (!outOfStep && !port.Ready()) return;
    // Out of step, or bytes that no exchange asked for: the unit gives up
    // what it is inside once the line has been quiet for its block wait,
    // counted from the moment the last byte sent has left. A line that
    // never falls quiet (a unit babbling, a broken cable) is given up on
    // after many such waits: the packet then goes out and fails as it will,
    // and the next one waits again.
    const WaitingNotice wait;
    port.Drain();
    const auto giveUp = std::chrono::steady_clock::now() + kResyncWaitsAtMost * unitBlockWait;
    do {
        port.Discard();
        if (!port.WaitReady(unitBlockWait)) {
            outOfStep = false;
            return;
        }
    } while (std::chrono::steady_clock::now() < giveUp);
    port.Discard();
}

bool FindUnitAtOtherSpeed() {
    SerialPort& port = Port();
    if (!port.IsOpen()) return false;
    const int here = kLineSpeeds[AppState.TurboMode == 1 ? 1 : 0].Baud;
    const int other = kLineSpeeds[AppState.TurboMode == 1 ? 0 : 1].Baud;
    LogText("no answer from the programmer at " + std::to_string(here) + " baud: the speed toggle goes out at " +
            std::to_string(other));
    // The unit may still be taking the garbled packets for something of its
    // own: it gives up by its block wait.
    MarkLinkOutOfStep();
    PrepareForPacket();
    if (!port.IsOpen()) return false;
    if (!port.SetSpeed(other)) {
        LogPortError();
        LineInit();
        return false;
    }
    TraceLineSpeed(other);
    const uint8_t operation = AppState.OperationCode;
    AppState.OperationCode = opSpeedToggle;
    bool accepted = false;
    for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) accepted = SendPacketOnce() == lrOk;
    AppState.OperationCode = operation;
    // Back to the speed the program expects, where the unit now is when it
    // took the toggle.
    LineInit();
    if (accepted) {
        LogText("the programmer answered at " + std::to_string(other) + " baud and runs at " + std::to_string(here) +
                " again");
    } else {
        MarkLinkOutOfStep();
        LogText("no answer from the programmer at " + std::to_string(other) + " baud either");
    }
    return accepted;
}

bool PortProblem(Report& report) {
    const SerialPort& port = Port();
    if (port.IsOpen() || port.LastFault() == PortFault::None) return false;
    report = Report{};
    report.What = Outcome::PortUnavailable;
    report.Op = Operation::SelectPort;
    report.Port = AppState.PortIndex;
    report.Device = port.LastFault();
    report.Path = port.Path();
    report.Reason = port.LastError();
    return true;
}

void SelectPort(int16_t command) {
    AppState.PortIndex = static_cast<int16_t>(command - 900);
    ResetLink();
    // A device that cannot be opened (missing, in use, no permission) is
    // said at once, with the system's reason; every operation would fail.
    Report problem;
    if (PortProblem(problem))
        TheOperator().Tell(problem);
    else
        TheOperator().Refresh();
}

void SelectSpeed(int16_t command) {
    const int16_t mode = static_cast<int16_t>(command - 800);
    if (mode == AppState.TurboMode) return;
    AppState.OperationCode = opSpeedToggle;
    if (SendCommand() != 0) {
        TellOutcome(Outcome::ExchangeFailed, Operation::SelectSpeed);
    } else {
        AppState.TurboMode = mode;
        TheOperator().Refresh();
    }
    ResetLink();
}

void ExitSpeedToggle() {
    if (AppState.TurboMode != 1) return;
    AppState.TurboMode = 0;
    AppState.OperationCode = opSpeedToggle;
    SendCommand();
}

void CloseLink() {
    SendQueuedByte();
    Port().Close();
    // What is known of the unit's step belongs to the line just closed; the
    // next one opened is emptied and judged afresh (ResetLink).
    outOfStep = false;
}

std::string LastPortError() { return Port().LastError(); }

std::string OpenPortPath() { return Port().IsOpen() ? Port().Path() : std::string(); }

int LineSpeed() { return Port().Speed(); }

long LinkBytesSent() { return bytesSent; }

std::chrono::milliseconds UnitBlockWait() { return unitBlockWait; }

void SetLinkWaitsForTest(std::chrono::milliseconds byte, std::chrono::milliseconds longFirstByte) {
    byteWait = byte;
    longFirstByteWait = longFirstByte;
}

void SetUnitBlockWaitForTest(std::chrono::milliseconds wait) { unitBlockWait = wait; }

void RestoreLinkWaits() {
    byteWait = kByteWait;
    longFirstByteWait = kLongFirstByteWait;
    unitBlockWait = kUnitBlockWait;
}
