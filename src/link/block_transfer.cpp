// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/block_transfer.h"

#include <array>

#include "core/unit.h"
#include "link/command_packet.h"
#include "link/link_state.h"
#include "link/serial_line.h"

namespace {

// The rest of a block announced to the line for the life of one attempt, so
// that it is received in batches; withdrawn however the attempt ends.
class ExpectedBlock {
public:
    ExpectedBlock(UnitContext& u, int bytes) : u_(u) { ExpectBytes(u_, bytes); }
    ~ExpectedBlock() { ExpectBytes(u_, 0); }
    ExpectedBlock(const ExpectedBlock&) = delete;
    ExpectedBlock& operator=(const ExpectedBlock&) = delete;

private:
    UnitContext& u_;
};

}  // namespace

int32_t DataBlockLength(UnitContext& u) {
    int32_t units = u.EndAddress - u.StartAddress + 1;
    return IsWordWideDevice(u.DeviceCode) ? units * 2 : units;
}

int GetReply(UnitContext& u) {
    uint8_t b = 0;
    Link(u).ReplyUnderstood = false;
    if (ReceiveByte(u, b) != 0) return lrReceiveFailed;
    Link(u).ReplyUnderstood = b == 0x55 || b == kUnitRefusal;
    return b == 0x55 ? lrOk : lrRefused;
}

bool LastReplyUnderstood(UnitContext& u) { return Link(u).ReplyUnderstood; }

int SendAck(UnitContext& u, uint8_t b) { return SendByte(u, b) == 0 ? 0 : 1; }

// A retrying routine that gave up leaves the unit where it was: perhaps
// still inside the exchange.
int GiveUp(UnitContext& u) {
    MarkLinkOutOfStep(u);
    return 1;
}

int SendPacketOnce(UnitContext& u) {
    Link(u).ReplyUnderstood = false;
    PrepareForPacket(u);
    const CommandPacket packet = BuildCommandPacket(u);
    SetText(u.PacketText, PacketTextOf(packet));
    if (SendBytes(u, packet) != 0) return lrSendFailed;
    return GetReply(u);
}

namespace {

// The packet's attempts; true at the first accepted. *heard: an attempt was
// understood (an acceptance or a clean refusal came back).
//
// A byte back that the unit does not send as a reply is something else the
// unit is sending: the rest of an exchange that a program killed inside it
// left, which goes on arriving a byte at a time, or bytes garbled on the
// way. The unit is then not waiting for a packet, so the next attempt waits
// for the quiet line first (PrepareForPacket), instead of taking the next of
// those bytes for its reply. And the last attempt of a packet that nothing
// understood so far also goes after the quiet line: a unit that took the
// packets for the rest of a data block has given up by then and hears it,
// at the speed in force, before the other speed is tried.
bool SendPacketAttempts(UnitContext& u, bool& heard) {
    heard = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt == kAttempts - 1 && !heard) MarkLinkOutOfStep(u);
        const int rc = SendPacketOnce(u);
        heard = heard || LastReplyUnderstood(u);
        if (rc == lrOk) return true;
        if (rc == lrRefused && !LastReplyUnderstood(u)) MarkLinkOutOfStep(u);
    }
    return false;
}

}  // namespace

int SendCommand(UnitContext& u) {
    bool heard = false;
    if (SendPacketAttempts(u, heard)) return 0;
    // Not a word the unit sends came back: it may be at the other speed.
    if (!heard && FindUnitAtOtherSpeed(u) && SendPacketAttempts(u, heard)) return 0;
    return GiveUp(u);
}

int SendBlockOnce(UnitContext& u, std::span<const uint8_t> data) {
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
    if (SendBytes(u, std::span<const uint8_t>(wire.data(), count + 2)) != 0) return 1;
    // The reply comes with the status that follows it (its count, one byte
    // and its sum, as the unit answers a block written): the line takes
    // them in one go.
    const ExpectedBlock answer(u, 4);
    return GetReply(u) == lrOk ? 0 : 1;
}

int SendBlock(UnitContext& u, std::span<const uint8_t> data) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (SendBlockOnce(u, data) == 0) return 0;
    return GiveUp(u);
}

int ReceiveStatusOnce(UnitContext& u, std::span<uint8_t> buf, uint16_t& len) {
    const auto limit = u.AlgorithmIndex == 0 ? LongFirstByteWait(u) : ByteWait(u);
    if (!WaitForByte(u, limit)) return lrNoFirstByte;
    uint8_t n = 0;
    if (ReceiveByte(u, n) != 0) return lrReceiveFailed;
    // A status longer than the caller has room for is not taken.
    if (std::size_t{n} + 1 > buf.size()) return lrReceiveFailed;
    const ExpectedBlock rest(u, n + 2);  // n + 1 bytes and their sum
    uint16_t sum = 0;
    for (int i = 0; i <= n; ++i) {
        if (ReceiveByte(u, buf[i]) != 0) return lrReceiveFailed;
        sum = static_cast<uint16_t>(sum + buf[i]);
    }
    uint8_t got = 0;
    if (ReceiveByte(u, got) != 0) return lrReceiveFailed;
    if (got == static_cast<uint8_t>(sum)) {
        len = static_cast<uint16_t>(n + 1);
        if (Link(u).AckWithNextBlock && n == 0)
            QueueByteForNextSend(u, 0x55);
        else
            SendAck(u, 0x55);
        return lrOk;
    }
    SendAck(u, 0x01);
    return lrRefused;
}

void AckWithNextBlock(UnitContext& u) { Link(u).AckWithNextBlock = true; }

int ReceiveStatus(UnitContext& u, std::span<uint8_t> buf, uint16_t& len) {
    len = 0;
    int rc = 1;
    for (int attempt = 0; attempt < kAttempts && rc != 0; ++attempt)
        if (ReceiveStatusOnce(u, buf, len) == lrOk) rc = 0;
    Link(u).AckWithNextBlock = false;
    return rc == 0 ? 0 : GiveUp(u);
}

int ReceiveBlockOnce(UnitContext& u, std::span<uint8_t> data, int16_t addToSum, uint16_t& total) {
    const int32_t length = DataBlockLength(u);
    if (length < 0 || length > kMaxDataBlock || static_cast<std::size_t>(length) > data.size()) return lrReceiveFailed;
    if (!WaitForByte(u, ByteWait(u))) return lrNoFirstByte;
    const ExpectedBlock rest(u, length + 1);  // the bytes and their sum
    uint16_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        // The byte is stored even when it came with a line error.
        int rc = ReceiveByte(u, data[i]);
        sum = static_cast<uint16_t>(sum + data[i]);
        if (rc != 0) return lrReceiveFailed;
    }
    uint8_t got = 0;
    if (ReceiveByte(u, got) != 0) return lrReceiveFailed;
    if (got == static_cast<uint8_t>(sum)) {
        if (addToSum == 1) total = static_cast<uint16_t>(total + sum);
        SendAck(u, 0x55);
        return lrOk;
    }
    SendAck(u, 0x01);
    return lrRefused;
}

int ReceiveBlock(UnitContext& u, std::span<uint8_t> data, int16_t addToSum, uint16_t& total) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (ReceiveBlockOnce(u, data, addToSum, total) == lrOk) return 0;
    return GiveUp(u);
}
