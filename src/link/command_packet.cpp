// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/command_packet.h"

#include "core/unit.h"

// Packs a unit's settings into the ten bytes that open an exchange and renders such a packet as
// text. BuildCommandPacket chooses one of two layouts by FamilyCode, fills bytes 0 to 8, and only
// then has PacketSum work out byte 9, since the sum needs the finished bytes. Nothing here keeps
// state or touches the line, so an unchanged unit gives the same packet again.
bool IsWordWideDevice(uint8_t deviceCode) {
    switch (deviceCode) {
    case 19:
    case 20:
    case 24:
    case 25:
    case 26: return true;
    default: return false;
    }
}

bool HasPacketOptions(uint8_t deviceCode) { return deviceCode == 15 || deviceCode == 16 || deviceCode == 30; }

uint8_t PacketSum(const CommandPacket& packet) {
    uint16_t sum = 0;
    // Eight bytes add up to at most 2040, so the 16-bit sum cannot wrap; a total of 0x1F4 is sent
    // as 0xF4.
    for (int i = 1; i <= 8; ++i) sum = static_cast<uint16_t>(sum + packet[i]);
    return static_cast<uint8_t>(sum);
}

CommandPacket BuildCommandPacket(const UnitContext& s) {
    CommandPacket p{};
    const uint32_t start = static_cast<uint32_t>(s.StartAddress);
    const uint32_t end = static_cast<uint32_t>(s.EndAddress);
    p[0] = kPacketStart;
    if (s.FamilyCode <= 3) {
        // The fields are ORed in unmasked and the result kept to 8 bits, so a
        // Vpp index of 4 reaches bit 6, as the programmer has always seen it.
        uint8_t b1 = static_cast<uint8_t>(s.OperationCode | (s.VppIndex << 4) | (s.VccIndex << 7));
        // With both indexes 1, opProgram (2) gives 0x92, while opRead (1) gives 0x91 and is cut to
        // 0x11.
        if (s.OperationCode != opProgram) b1 &= 0x7F;
        p[1] = b1;
        const uint8_t code = s.DeviceCode == 17 ? 16 : s.DeviceCode;
        p[2] = static_cast<uint8_t>(code | (s.AlgorithmIndex << 6));
        uint8_t b3 = static_cast<uint8_t>(start >> 16);
        uint8_t b6 = static_cast<uint8_t>(end >> 16);
        // The unit's own code is tested, not the one sent: 17 goes out as 16 but gets no option
        // bits.
        if (HasPacketOptions(s.DeviceCode)) {
            uint8_t opt = 0;
            if (s.VppOptionFlag == 1) opt |= kOptVpp;
            if (s.AlgorithmOptionFlag == 1) opt |= kOptAlgorithm;
            if (s.VccOptionFlag == 1) opt |= kOptVcc;
            // The two codes read ChipOption with opposite sense: 15 sets the bit on 0, 30 sets it
            // on 1.
            if ((s.DeviceCode == 15 && s.ChipOption == 0) || (s.DeviceCode == 30 && s.ChipOption == 1)) opt |= kOptChip;
            b3 |= opt;
            b6 |= static_cast<uint8_t>(b3 & 0xF0);
        }
        p[3] = b3;
        p[6] = b6;
    } else {
        p[1] = static_cast<uint8_t>(s.OperationCode | 0x30 | (s.VccIndex << 7));
        p[2] = static_cast<uint8_t>(s.DeviceCode | 0xC0);
        uint8_t b3;
        if (s.FamilyCode == 4)
            b3 = static_cast<uint8_t>(s.AlgorithmIndex | (s.VppIndex << 4));
        else if (s.FamilyCode == 5)
            b3 = s.OperationCode == opRead ? 0x04 : 0x02;
        else if (s.FamilyCode == 6)
            b3 = s.OperationCode == opRead ? 0x20 : 0x40;
        else
            b3 = 0;  // families 7-9 have no layout of their own
        p[3] = b3;
        p[6] = b3;
    }
    p[4] = static_cast<uint8_t>(start >> 8);
    p[5] = static_cast<uint8_t>(start);
    p[7] = static_cast<uint8_t>(end >> 8);
    p[8] = static_cast<uint8_t>(end);
    p[9] = PacketSum(p);
    return p;
}

std::string PacketTextOf(const CommandPacket& packet) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kPacketSize * 3);
    for (uint8_t b : packet) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
        text += ' ';
    }
    return text;
}
