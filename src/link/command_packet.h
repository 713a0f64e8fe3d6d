// SPDX-License-Identifier: GPL-3.0-or-later
// The ten-byte command packet that opens every conversation with the
// programmer, built afresh from the unit for every attempt.
//
// Families 0-3 (EPROM, MICRO, FLASH, SRAM):
//   0  7
//   1  operation | Vpp << 4 | Vcc << 7  (bit 7 kept only for opProgram)
//   2  device code (17 goes as 16) | algorithm << 6
//   3  start bits 16-23, with the option bits for device codes 15, 16, 30
//   4  start bits 8-15     5  start bits 0-7
//   6  end bits 16-23, with bits 4-7 of byte 3 for device codes 15, 16, 30
//   7  end bits 8-15       8  end bits 0-7
//   9  sum of bytes 1-8
// Families 4-6 (*SEEPROM, *PIC, *AVR): byte 1 is operation | 0x30 | Vcc << 7
// (bit 7 for every operation), byte 2 device code | 0xC0, bytes 3 and 6 carry
// a family code (family 4: algorithm | Vpp << 4; family 5: 0x04 to read,
// else 0x02; family 6: 0x20 to read, else 0x40), and the addresses have no
// bits 16-23.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/op_codes.h"

struct UnitContext;

inline constexpr int kPacketSize = 10;
inline constexpr uint8_t kPacketStart = 7;
using CommandPacket = std::array<uint8_t, kPacketSize>;

// Option bits of byte 3 for device codes 15, 16 and 30.
inline constexpr uint8_t kOptVpp = 0x80;
inline constexpr uint8_t kOptAlgorithm = 0x40;
inline constexpr uint8_t kOptVcc = 0x20;
inline constexpr uint8_t kOptChip = 0x10;

// Device codes whose address unit is a 16-bit word: two bytes per unit on
// the wire.
bool IsWordWideDevice(uint8_t deviceCode);

// Device codes that carry option bits in byte 3 (families 0-3).
bool HasPacketOptions(uint8_t deviceCode);

// Builds the packet from OperationCode, DeviceCode, FamilyCode, VppIndex,
// VccIndex, AlgorithmIndex, StartAddress, EndAddress and the option fields.
CommandPacket BuildCommandPacket(const UnitContext& state);

// Each byte as two upper-case hex digits and a blank: 30 characters.
std::string PacketTextOf(const CommandPacket& packet);

// Sum of bytes 1-8, the value of byte 9.
uint8_t PacketSum(const CommandPacket& packet);
