#include "link/serial_line.h"

#include "core/app_state.h"
#include "core/operator.h"
#include "core/session_log.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_port.h"

namespace {

// The one port of the program; opened by LineInit/ResetLink, closed at exit.
SerialPort& Port() {
    static SerialPort port;
    return port;
}

std::chrono::milliseconds byteWait = kByteWait;
std::chrono::milliseconds longFirstByteWait = kLongFirstByteWait;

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

}  // namespace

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
    const int rc = Port().Send(b, byteWait);
    if (rc == 0) TraceSent(b);
    else LogPortError();
    return rc;
}

int ReceiveByte(uint8_t& b) {
    const int rc = Port().Receive(b, byteWait);
    if (rc != kLineTimeout) TraceReceived(b, rc);
    else LogPortError();
    return rc;
}

void ExpectBytes(int n) { Port().ExpectBytes(n); }

int DataReady() { return Port().Ready() ? 1 : 0; }

bool WaitForByte(std::chrono::milliseconds limit) { return Port().WaitReady(limit); }

std::chrono::milliseconds ByteWait() { return byteWait; }
std::chrono::milliseconds LongFirstByteWait() { return longFirstByteWait; }

void ResetLink() {
    OpenPortDevice();
    if (DataReady() == 1) {
        uint8_t scratch;
        ReceiveByte(scratch);
    }
    LineInit();
}

bool PortProblem(Report& report) {
    if (!OpenPortPath().empty() || LastPortError().empty()) return false;
    report = Report{};
    report.What = Outcome::PortUnavailable;
    report.Op = Operation::SelectPort;
    report.Port = AppState.PortIndex;
    report.Path = PortDevicePath(AppState.PortIndex);
    report.Reason = LastPortError();
    return true;
}

void SelectPort(int16_t command) {
    AppState.PortIndex = static_cast<int16_t>(command - 900);
    ResetLink();
    // A device that cannot be opened (missing, in use, no permission) is
    // said at once, with the system's reason; every operation would fail.
    Report problem;
    if (PortProblem(problem)) TheOperator().Tell(problem);
    else TheOperator().Refresh();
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

void CloseLink() { Port().Close(); }

std::string LastPortError() { return Port().LastError(); }

std::string OpenPortPath() { return Port().IsOpen() ? Port().Path() : std::string(); }

int LineSpeed() { return Port().Speed(); }

void SetLinkWaitsForTest(std::chrono::milliseconds byte, std::chrono::milliseconds longFirstByte) {
    byteWait = byte;
    longFirstByteWait = longFirstByte;
}

void RestoreLinkWaits() {
    byteWait = kByteWait;
    longFirstByteWait = kLongFirstByteWait;
}
