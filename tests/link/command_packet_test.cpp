// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of the command packet, built from the TestUnit.
#include <gtest/gtest.h>

#include <vector>

#include "core/unit.h"
#include "link/command_packet.h"
#include "support/test_unit.h"

namespace {

// Checks the ten bytes that BuildCommandPacket makes from a unit's chip settings, operation and
// address range. Each packet test hands a ChipFields to Build, which writes it into the shared
// TestUnit and returns the packet. The worked examples compare whole packets and their text, while
// the later tests vary a few inputs and look at single bytes. Two layouts are covered: families 0
// to 3, and families 4 to 6, which fill bytes 1, 2, 3 and 6 by other rules.
struct ChipFields {
    uint8_t Family, Device, Vpp, Vcc, Algorithm;
    // The defaults let a case that gives only the five codes leave every option at zero. The cases
    // fill this struct by position, so reordering fields would silently change their meaning.
    int16_t ChipOption = 0, VppFlag = 0, AlgorithmFlag = 0, VccFlag = 0;
};

// TestUnit outlives each call, so every field of ChipFields, the operation and both addresses are
// written each time; a field skipped here would keep the value of the previous case.
CommandPacket Build(const ChipFields& c, uint8_t op, int32_t start, int32_t end) {
    UnitContext& s = TestUnit;
    s.FamilyCode = c.Family;
    s.DeviceCode = c.Device;
    s.VppIndex = c.Vpp;
    s.VccIndex = c.Vcc;
    s.AlgorithmIndex = c.Algorithm;
    s.ChipOption = c.ChipOption;
    s.VppOptionFlag = c.VppFlag;
    s.AlgorithmOptionFlag = c.AlgorithmFlag;
    s.VccOptionFlag = c.VccFlag;
    s.OperationCode = op;
    s.StartAddress = start;
    s.EndAddress = end;
    return BuildCommandPacket(s);
}

// Copied into a vector so that one comparison covers the length as well as the contents.
std::vector<uint8_t> Bytes(const CommandPacket& p) { return {p.begin(), p.end()}; }

}  // namespace

// In the EPROM read, byte 1 is Vpp 1 in the high nibble and the operation in the low one, 0x11.
// Byte 2 is algorithm 1 shifted left by six, plus device 5, 0x45. The sum 0x11 + 0x45 + 0x0F +
// 0xFF is 0x164, sent as 0x64.
TEST(CommandPacket, WorkedExamples) {
    struct Case {
        const char* name;
        ChipFields chip;
        uint8_t op;
        int32_t start, end;
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {"EPROM read",
         {0, 5, 1, 1, 1},
         opRead,
         0x000000,
         0x000FFF,
         {0x07, 0x11, 0x45, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0x64},
         "07 11 45 00 00 00 00 0F FF 64 "},
        {"EPROM program",
         {0, 5, 1, 1, 1},
         opProgram,
         0x001000,
         0x001FFF,
         {0x07, 0x92, 0x45, 0x00, 0x10, 0x00, 0x00, 0x1F, 0xFF, 0x05},
         "07 92 45 00 10 00 00 1F FF 05 "},
        {"PIC read",
         {5, 3, 0, 0, 0},
         opRead,
         0x0000,
         0x07FF,
         {0x07, 0x31, 0xC3, 0x04, 0x00, 0x00, 0x04, 0x07, 0xFF, 0x02},
         "07 31 C3 04 00 00 04 07 FF 02 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandPacket p = Build(c.chip, c.op, c.start, c.end);
        EXPECT_EQ(Bytes(p), c.bytes);
        EXPECT_EQ(PacketTextOf(p), c.text);
        // Ten bytes at two digits and a space each, the trailing space included.
        EXPECT_EQ(PacketTextOf(p).size(), 30u);
    }
}

TEST(CommandPacket, VccBitOfFamiliesZeroToThreeOnlyWhenProgramming) {
    for (uint8_t family = 0; family <= 3; ++family)
        for (uint8_t op = 0; op <= 8; ++op)
            for (uint8_t vcc = 0; vcc <= 1; ++vcc) {
                SCOPED_TRACE(testing::Message()
                             << "family " << int(family) << " op " << int(op) << " vcc " << int(vcc));
                // Vpp is fixed at 2, which is where the 0x20 expected in byte 1 comes from.
                const CommandPacket p = Build({family, 5, 2, vcc, 1}, op, 0, 0xFF);
                const bool bit7 = (p[1] & 0x80) != 0;
                EXPECT_EQ(bit7, op == opProgram && vcc == 1);
                EXPECT_EQ(p[1] & 0x7F, op | 0x20);
            }
}

// Here bit 7 follows Vcc even for a read, and 0x30 is present although Vpp is 0.
TEST(CommandPacket, VccBitOfFamiliesFourToSixForEveryOperation) {
    for (uint8_t family = 4; family <= 6; ++family)
        for (uint8_t op : {opSelectChip, opRead, opProgram, opErase, opReadId}) {
            SCOPED_TRACE(testing::Message() << "family " << int(family) << " op " << int(op));
            EXPECT_EQ(Build({family, 3, 0, 1, 0}, op, 0, 0xFF)[1], 0x80 | 0x30 | op);
            EXPECT_EQ(Build({family, 3, 0, 0, 0}, op, 0, 0xFF)[1], 0x30 | op);
        }
}

TEST(CommandPacket, DeviceCodeByte) {
    struct Case {
        uint8_t family, device, algorithm, byte2;
    } cases[] = {
        {0, 17, 1, 0x40 | 16},  // 17 goes as 16
        {2, 17, 3, 0xC0 | 16}, {2, 16, 3, 0xC0 | 16},
        {0, 19, 0, 19},        {4, 17, 0, 0xC0 | 17},  // unchanged for families 4-6
        {5, 17, 0, 0xC0 | 17}, {6, 4, 2, 0xC0 | 4},    // the algorithm does not reach byte 2 there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << int(c.family) << " device " << int(c.device));
        // Vpp, Vcc and the options stay zero, so only family, device and algorithm vary. For
        // family 2, devices 16 and 17 both give 0xD0.
        EXPECT_EQ(Build({c.family, c.device, 0, 0, c.algorithm}, opRead, 0, 0)[2], c.byte2);
    }
}

// The 0x10 bit has opposite senses: device 15 sets it for option 0, device 30 for option 1.
TEST(CommandPacket, OptionBitsOfByteThree) {
    struct Case {
        const char* name;
        ChipFields chip;
        uint8_t byte3, byte6;
    } cases[] = {
        {"15, option 0", {2, 15, 3, 0, 3, 0, 0, 0, 0}, 0x10, 0x10},
        {"15, option 1", {2, 15, 3, 0, 3, 1, 0, 0, 0}, 0x00, 0x00},
        {"30, option 1", {2, 30, 3, 0, 3, 1, 0, 0, 0}, 0x10, 0x10},
        {"30, option 0", {2, 30, 3, 0, 3, 0, 0, 0, 0}, 0x00, 0x00},
        {"16, option 0", {2, 16, 3, 0, 3, 0, 0, 0, 0}, 0x00, 0x00},
        {"16, Vpp flag", {2, 16, 3, 0, 3, 0, 1, 0, 0}, 0x80, 0x80},
        {"16, algorithm flag", {2, 16, 3, 0, 3, 0, 0, 1, 0}, 0x40, 0x40},
        {"16, Vcc flag", {2, 16, 3, 0, 3, 0, 0, 0, 1}, 0x20, 0x20},
        {"15, all", {2, 15, 3, 0, 3, 0, 1, 1, 1}, 0xF0, 0xF0},
        {"5, flags ignored", {0, 5, 1, 0, 1, 0, 1, 1, 1}, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both addresses have zero in bits 16 to 23, so bytes 3 and 6 show the option bits alone.
        const CommandPacket p = Build(c.chip, opRead, 0x000000, 0x00FFFF);
        EXPECT_EQ(p[3], c.byte3);
        EXPECT_EQ(p[6], c.byte6);
        EXPECT_EQ(p[9], PacketSum(p));
    }
}

TEST(CommandPacket, OptionBitsJoinTheAddressBits) {
    // Start 0x01xxxx, end 0x03xxxx: byte 3 holds 0x01 and the options, byte 6
    // the end's 0x03 and the option nibble of byte 3.
    const CommandPacket p = Build({2, 15, 3, 0, 3, 0, 1, 0, 0}, opRead, 0x010000, 0x030FFF);
    EXPECT_EQ(p[3], 0x80 | 0x10 | 0x01);
    EXPECT_EQ(p[6], 0x80 | 0x10 | 0x03);
}

// Family 4 packs Vpp and algorithm into this byte, so 2 and 3 give 0x23; families 5 and 6 choose
// it by operation, with read differing from the others tried.
TEST(CommandPacket, FamilyBytesOfFamiliesFourToSix) {
    struct Case {
        uint8_t family, vpp, algorithm, op, byte;
    } cases[] = {
        {5, 0, 0, opRead, 0x04},       {5, 0, 0, opProgram, 0x02},    {5, 0, 0, opErase, 0x02},
        {5, 0, 0, opSelectChip, 0x02}, {5, 0, 0, opReadId, 0x02},     {6, 0, 0, opRead, 0x20},
        {6, 0, 0, opProgram, 0x40},    {6, 0, 0, opBlankCheck, 0x40}, {4, 2, 3, opRead, 0x23},
        {4, 0, 5, opProgram, 0x05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << int(c.family) << " op " << int(c.op));
        // Both addresses have bit 16 set, so an address bit leaking into bytes 3 or 6 would show
        // up wherever the expected byte has bit 0 clear.
        const CommandPacket p = Build({c.family, 3, c.vpp, 0, c.algorithm}, c.op, 0x12345, 0x1ABCD);
        EXPECT_EQ(p[3], c.byte);
        EXPECT_EQ(p[6], c.byte);
        // No address bits 16-23 for these families.
        EXPECT_EQ(p[4], 0x23);
        EXPECT_EQ(p[5], 0x45);
        EXPECT_EQ(p[7], 0xAB);
        EXPECT_EQ(p[8], 0xCD);
    }
}

TEST(CommandPacket, SumIsTheLowByteOfBytesOneToEight) {
    // Large values make the total overflow a byte, so the test would catch a sum that was not cut
    // to its low eight bits.
    const CommandPacket p = Build({0, 63, 3, 1, 3}, opProgram, 0xFFFFFF, 0xFFFFFF);
    unsigned sum = 0;
    for (int i = 1; i <= 8; ++i) sum += p[i];
    EXPECT_EQ(p[9], sum & 0xFF);
    EXPECT_EQ(p[0], 7);
}

TEST(CommandPacket, WordWideDeviceCodes) {
    // Covers all 64 values that fit the six device bits of byte 2.
    for (int code = 0; code < 64; ++code) {
        const bool word = code == 19 || code == 20 || code == 24 || code == 25 || code == 26;
        EXPECT_EQ(IsWordWideDevice(static_cast<uint8_t>(code)), word) << code;
    }
}
