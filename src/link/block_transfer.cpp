// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/block_transfer.h"

#include <array>

#include "core/app_state.h"
#include "link/command_packet.h"
#include "link/serial_line.h"

namespace {

// The rest of a block announced to the line for the life of one attempt, so
// that it is received in batches; withdrawn however the attempt ends.
class ExpectedBlock {
public:
    explicit ExpectedBlock(int bytes) { ExpectBytes(bytes); }
    ~ExpectedBlock() { ExpectBytes(0); }
    ExpectedBlock(const ExpectedBlock&) = delete;
    ExpectedBlock& operator=(const ExpectedBlock&) = delete;
};

// Whether the last reply taken was one the unit sends (LastReplyUnderstood).
bool replyUnderstood = false;

// AckWithNextBlock, until the next ReceiveStatus.
bool ackWithNextBlock = false;

}  // namespace

int32_t DataBlockLength() {
    int32_t units = AppState.EndAddress - AppState.StartAddress + 1;
    return IsWordWideDevice(AppState.DeviceCode) ? units * 2 : units;
}

int GetReply() {
    uint8_t b = 0;
    replyUnderstood = false;
    if (ReceiveByte(b) != 0) return lrReceiveFailed;
    replyUnderstood = b == 0x55 || b == kUnitRefusal;
    return b == 0x55 ? lrOk : lrRefused;
}

bool LastReplyUnderstood() { return replyUnderstood; }

int SendAck(uint8_t b) { return SendByte(b) == 0 ? 0 : 1; }

// A retrying routine that gave up leaves the unit where it was: perhaps
// still inside the exchange.
int GiveUp() {
    MarkLinkOutOfStep();
    return 1;
}

int SendPacketOnce() {
    replyUnderstood = false;
    PrepareForPacket();
    const CommandPacket packet = BuildCommandPacket(AppState);
    SetText(AppState.PacketText, PacketTextOf(packet));
    if (SendBytes(packet) != 0) return lrSendFailed;
    return GetReply();
}

namespace {

// The packet's attempts; true at the first accepted. *heard: an attempt was
// understood (an acceptance or a clean refusal came back).
bool SendPacketAttempts(bool& heard) {
    heard = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int rc = SendPacketOnce();
        heard = heard || LastReplyUnderstood();
        if (rc == lrOk) return true;
    }
    return false;
}

}  // namespace

int SendCommand() {
    bool heard = false;
    if (SendPacketAttempts(heard)) return 0;
    // Not a word the unit sends came back: it may be at the other speed.
    if (!heard && FindUnitAtOtherSpeed() && SendPacketAttempts(heard)) return 0;
    return GiveUp();
}

int SendBlockOnce(std::span<const uint8_t> data) {
    const std::size_t count = data.size();
    if (count < 1 || count > kMaxBlockOut) return 1;
    // The whole block in one write: count - 1, the bytes, their sum.
    std::array<uint8_t, kMaxBlockOut + 2> wire;
    wire[0] = static_cast<uint8_t>(count - 1);
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        wire[i + 1] = data[i];
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    wire[count + 1] = sum;
    if (SendBytes(std::span<const uint8_t>(wire.data(), count + 2)) != 0) return 1;
    // The reply comes with the status that follows it (its count, one byte
    // and its sum, as the unit answers a block written): the line takes
    // them in one go.
    const ExpectedBlock answer(4);
    return GetReply() == lrOk ? 0 : 1;
}

int SendBlock(std::span<const uint8_t> data) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (SendBlockOnce(data) == 0) return 0;
    return GiveUp();
}

int ReceiveStatusOnce(std::span<uint8_t> buf, uint16_t& len) {
    const auto limit = AppState.AlgorithmIndex == 0 ? LongFirstByteWait() : ByteWait();
    if (!WaitForByte(limit)) return lrNoFirstByte;
    uint8_t n = 0;
    if (ReceiveByte(n) != 0) return lrReceiveFailed;
    // A status longer than the caller has room for is not taken.
    if (std::size_t{n} + 1 > buf.size()) return lrReceiveFailed;
    const ExpectedBlock rest(n + 2);  // n + 1 bytes and their sum
    uint16_t sum = 0;
    for (int i = 0; i <= n; ++i) {
        if (ReceiveByte(buf[i]) != 0) return lrReceiveFailed;
        sum = static_cast<uint16_t>(sum + buf[i]);
    }
    uint8_t got = 0;
    if (ReceiveByte(got) != 0) return lrReceiveFailed;
    if (got == static_cast<uint8_t>(sum)) {
        len = static_cast<uint16_t>(n + 1);
        if (ackWithNextBlock && n == 0)
            QueueByteForNextSend(0x55);
        else
            SendAck(0x55);
        return lrOk;
    }
    SendAck(0x01);
    return lrRefused;
}

void AckWithNextBlock() { ackWithNextBlock = true; }

int ReceiveStatus(std::span<uint8_t> buf, uint16_t& len) {
    len = 0;
    int rc = 1;
    for (int attempt = 0; attempt < kAttempts && rc != 0; ++attempt)
        if (ReceiveStatusOnce(buf, len) == lrOk) rc = 0;
    ackWithNextBlock = false;
    return rc == 0 ? 0 : GiveUp();
}

int ReceiveBlockOnce(std::span<uint8_t> data, int16_t addToSum, uint16_t& total) {
    const int32_t length = DataBlockLength();
    if (length < 0 || length > kMaxDataBlock || static_cast<std::size_t>(length) > data.size()) return lrReceiveFailed;
    if (!WaitForByte(ByteWait())) return lrNoFirstByte;
    const ExpectedBlock rest(length + 1);  // the bytes and their sum
    uint16_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        // The byte is stored even when it came with a line error.
        int rc = ReceiveByte(data[i]);
        sum = static_cast<uint16_t>(sum + data[i]);
        if (rc != 0) return lrReceiveFailed;
    }
    uint8_t got = 0;
    if (ReceiveByte(got) != 0) return lrReceiveFailed;
    if (got == static_cast<uint8_t>(sum)) {
        if (addToSum == 1) total = static_cast<uint16_t>(total + sum);
        SendAck(0x55);
        return lrOk;
    }
    SendAck(0x01);
    return lrRefused;
}

int ReceiveBlock(std::span<uint8_t> data, int16_t addToSum, uint16_t& total) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (ReceiveBlockOnce(data, addToSum, total) == lrOk) return 0;
    return GiveUp();
}
