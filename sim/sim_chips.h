// SPDX-License-Identifier: GPL-3.0-or-later
// The chips the emulated programmer knows, and one memory per chip type.
//
// The types come from the same "prgplus.lst" the program reads. A type is
// what the programmer can tell apart on the wire: the device code as packet
// byte 2 carries it (device code 17 travels as 16 for families 0-3, so the
// two share one memory), and for families 4-6, whose packets have a layout
// of their own and a family byte, the family. Families 0-3 look alike on the
// wire, so their lines of one device code share one type. Catalogue lines
// that land on the same type share its memory, sized for the largest.
//
// Memory is held in bytes: a unit of a word-wide device code (19, 20, 24,
// 25, 26) takes two bytes, in the order they travel on the wire. A memory is
// allocated on first use and starts erased (all 0xFF) or with a seeded
// pattern.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct SimChipType {
    std::string Name;         // name of the first catalogue line of the type (CP866)
    uint8_t Family = 0;       // 0 EPROM, 1 MICRO, 2 FLASH, 3 SRAM, 4 *SEEPROM, 5 *PIC, 6 *AVR
    uint8_t PacketCode = 0;   // device code as packet byte 2 carries it (bits 0-5)
    bool HighLayout = false;  // families 4-6: their own packet layout, 16-bit addresses
    int BytesPerUnit = 1;
    int32_t Units = 0;            // address units
    uint8_t Id[3] = {};           // identification bytes at the family's id addresses
    bool Locked = false;          // security bit set
    std::vector<uint8_t> Memory;  // empty until first used

    int32_t Bytes() const { return Units * BytesPerUnit; }
    // Programming a UV EPROM can only clear bits; a bit that must go from 0
    // to 1 needs the part erased under UV light. The other families are
    // taken to erase what they write over (EEPROM cells, the page-erasing
    // flash parts, the programmer's own erase before it writes a
    // microcontroller), so they take any value.
    bool BitsOnlyClear() const { return Family == 0; }
    // Erasable electrically: every family but UV EPROM and SRAM.
    bool Erasable() const { return Family != 0 && Family != 3; }
    bool HasSecurityBit() const { return Family == 1 || Family == 5 || Family == 6; }
};

class SimChipSet {
public:
    // Reads the chip list. False with *error set when nothing usable came.
    bool Load(std::istream& in, std::string* error);
    bool LoadFile(const std::string& path, std::string* error);

    // How memories start: erased, or a pattern from a seed.
    void SetInitialPattern(bool pattern, uint32_t seed);
    // Another chip in the socket: every memory starts again (erased, or
    // with the pattern of seed) and no security bit is set.
    void NewChip(bool pattern, uint32_t seed);

    // The type a packet names: its device code bits and whether its marks
    // (0x30 in byte 1, 0xC0 in byte 2) call for the layout of families 4-6.
    // Null when the catalogue has no such type.
    SimChipType* ForPacket(const uint8_t packet[10]);
    // The type of a catalogue line's family and device code, as the program
    // would send them; null when none.
    SimChipType* Find(uint8_t family, uint8_t deviceCode);
    const std::vector<SimChipType>& Types() const { return types_; }

    // The memory of a type, allocated on first use.
    std::vector<uint8_t>& MemoryOf(SimChipType& type);

private:
    // group: the family for families 4-6, kLowGroup for families 0-3.
    static constexpr uint8_t kLowGroup = 0xFF;
    static uint8_t GroupOf(uint8_t family) { return family >= 4 ? family : kLowGroup; }
    SimChipType* Lookup(uint8_t packetCode, uint8_t group);

    std::vector<SimChipType> types_;
    bool pattern_ = false;
    uint32_t seed_ = 0;
};

// True for the device codes whose units are 16-bit words on the wire.
bool SimWordWide(uint8_t deviceCode);
