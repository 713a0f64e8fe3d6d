#include "link/block_transfer.h"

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

}  // namespace

int32_t DataBlockLength() {
    int32_t units = AppState.EndAddress - AppState.StartAddress + 1;
    return IsWordWideDevice(AppState.DeviceCode) ? units * 2 : units;
}

int GetReply() {
    uint8_t b = 0;
    if (ReceiveByte(b) != 0) return lrReceiveFailed;
    return b == 0x55 ? lrOk : lrRefused;
}

int SendAck(uint8_t b) { return SendByte(b) == 0 ? 0 : 1; }

int SendPacketOnce() {
    const CommandPacket packet = BuildCommandPacket(AppState);
    SetText(AppState.PacketText, PacketTextOf(packet));
    for (uint8_t b : packet)
        if (SendByte(b) != 0) return lrSendFailed;
    return GetReply();
}

int SendCommand() {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (SendPacketOnce() == lrOk) return 0;
    return 1;
}

int SendBlockOnce(const uint8_t* data, int count) {
    if (SendByte(static_cast<uint8_t>(count - 1)) != 0) return 1;
    uint16_t sum = 0;
    for (int i = 0; i < count; ++i) {
        if (SendByte(data[i]) != 0) return 1;
        sum = static_cast<uint16_t>(sum + data[i]);
    }
    if (SendByte(static_cast<uint8_t>(sum)) != 0) return 1;
    return GetReply() == lrOk ? 0 : 1;
}

int SendBlock(const uint8_t* data, int count) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (SendBlockOnce(data, count) == 0) return 0;
    return 1;
}

int ReceiveStatusOnce(uint8_t* buf, uint16_t& len) {
    const auto limit = AppState.AlgorithmIndex == 0 ? LongFirstByteWait() : ByteWait();
    if (!WaitForByte(limit)) return lrNoFirstByte;
    uint8_t n = 0;
    if (ReceiveByte(n) != 0) return lrReceiveFailed;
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
        SendAck(0x55);
        return lrOk;
    }
    SendAck(0x01);
    return lrRefused;
}

int ReceiveStatus(uint8_t* buf, uint16_t& len) {
    len = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (ReceiveStatusOnce(buf, len) == lrOk) return 0;
    return 1;
}

int ReceiveBlockOnce(uint8_t* data, int16_t addToSum, uint16_t& total) {
    const int32_t length = DataBlockLength();
    if (length < 0 || length > kMaxDataBlock) return lrReceiveFailed;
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

int ReceiveBlock(uint8_t* data, int16_t addToSum, uint16_t& total) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (ReceiveBlockOnce(data, addToSum, total) == lrOk) return 0;
    return 1;
}
