// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_chips.h"

#include <fstream>
#include <memory>
#include <random>

#include "chips/list_readers.h"

bool SimWordWide(uint8_t deviceCode) {
    return deviceCode == 19 || deviceCode == 20 || deviceCode == 24 || deviceCode == 25 || deviceCode == 26;
}

namespace {

int Log2Floor(int32_t v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Identification bytes in the style of the real parts: a maker code and a
// device code that follows the size, so that different types differ.
void MakeId(SimChipType& t) {
    const int32_t kib = t.Bytes() / 1024;
    const uint8_t sizeCode = static_cast<uint8_t>(Log2Floor(kib > 0 ? kib : 1));
    switch (t.Family) {
    case 0:  // EPROM: maker, device at addresses 0 and 1
        t.Id[0] = 0x89;
        t.Id[1] = static_cast<uint8_t>(0x80 + t.PacketCode);
        break;
    case 2:  // FLASH
        t.Id[0] = 0x01;
        t.Id[1] = static_cast<uint8_t>(0xA0 + sizeCode);
        break;
    case 1:  // 89Cxx: maker, 0x51/0x52... by size, programming voltage code
        t.Id[0] = 0x1E;
        t.Id[1] = static_cast<uint8_t>(0x4F + sizeCode);
        t.Id[2] = 0xFF;
        break;
    case 6:  // AVR signature: maker, flash size, part
        t.Id[0] = 0x1E;
        t.Id[1] = static_cast<uint8_t>(0x90 + sizeCode);
        t.Id[2] = static_cast<uint8_t>(0x01 + t.PacketCode);
        break;
    case 5:  // PIC device id
        t.Id[0] = 0x29;
        t.Id[1] = static_cast<uint8_t>(0x40 + t.PacketCode);
        t.Id[2] = 0x3F;
        break;
    default:  // serial EEPROM, SRAM: no identification, the bus floats high
        t.Id[0] = t.Id[1] = t.Id[2] = 0xFF;
        break;
    }
}

}  // namespace

bool SimChipSet::Load(std::istream& in, std::string* error) {
    auto entries = std::make_unique<ChipEntry[]>(kMaxChips);
    ListError err;
    const int count = ReadChipList(in, entries.get(), kMaxChips, &err);
    types_.clear();
    for (int i = 0; i < count; ++i) {
        const ChipEntry& e = entries[i];
        const bool high = e.Family >= 4;
        const uint8_t code = (!high && e.DeviceCode == 17) ? 16 : static_cast<uint8_t>(e.DeviceCode & 0x3F);
        const int bpu = SimWordWide(e.DeviceCode) ? 2 : 1;
        int32_t units = e.Family == 4 ? static_cast<int32_t>(static_cast<uint32_t>(e.SizeK) >> 3) : e.SizeK;
        if (units <= 0) units = 1;
        SimChipType* t = Lookup(code, GroupOf(e.Family));
        if (t == nullptr) {
            types_.push_back(SimChipType{});
            t = &types_.back();
            t->Name = e.Name;
            t->Family = e.Family;
            t->PacketCode = code;
            t->HighLayout = high;
        }
        if (bpu > t->BytesPerUnit) t->BytesPerUnit = bpu;
        if (units > t->Units) t->Units = units;
    }
    for (auto& t : types_) MakeId(t);
    if (types_.empty()) {
        if (error) *error = err.line != 0 ? err.text : std::string("no chip in the list");
        return false;
    }
    return true;
}

bool SimChipSet::LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    return Load(in, error);
}

void SimChipSet::SetInitialPattern(bool pattern, uint32_t seed) {
    pattern_ = pattern;
    seed_ = seed;
}

void SimChipSet::NewChip(bool pattern, uint32_t seed) {
    SetInitialPattern(pattern, seed);
    for (auto& t : types_) {
        t.Memory.clear();
        t.Memory.shrink_to_fit();
        t.Locked = false;
    }
}

SimChipType* SimChipSet::Lookup(uint8_t packetCode, uint8_t group) {
    for (auto& t : types_)
        if (t.PacketCode == packetCode && GroupOf(t.Family) == group) return &t;
    return nullptr;
}

SimChipType* SimChipSet::Find(uint8_t family, uint8_t deviceCode) {
    const bool high = family >= 4;
    const uint8_t code = (!high && deviceCode == 17) ? 16 : static_cast<uint8_t>(deviceCode & 0x3F);
    return Lookup(code, GroupOf(family));
}

SimChipType* SimChipSet::ForPacket(const uint8_t packet[10]) {
    const uint8_t code = packet[2] & 0x3F;
    SimChipType* low = Lookup(code, kLowGroup);
    // Among families 4-6 the family byte (byte 3, copied in byte 6) tells
    // *PIC (02/04) and *AVR (20/40) from *SEEPROM (algorithm and Vpp codes).
    SimChipType* high = nullptr;
    const uint8_t b3 = packet[3];
    SimChipType* pic = Lookup(code, 5);
    SimChipType* avr = Lookup(code, 6);
    SimChipType* seeprom = Lookup(code, 4);
    if (pic && (b3 == 0x02 || b3 == 0x04))
        high = pic;
    else if (avr && (b3 == 0x20 || b3 == 0x40))
        high = avr;
    else if (seeprom)
        high = seeprom;
    else
        high = pic ? pic : avr;
    if (high == nullptr) {
        for (auto& t : types_)
            if (t.PacketCode == code && t.HighLayout) high = &t;  // families 7-9
    }
    if (low == nullptr) return high;
    if (high == nullptr) return low;
    const bool marks = (packet[1] & 0x30) == 0x30 && (packet[2] & 0xC0) == 0xC0;
    if (!marks) return low;
    // Device codes 15, 16 and 30 of families 0-3 carry the marks as well;
    // there the copy of byte 3 in byte 6 tells the layouts apart.
    if (code == 15 || code == 16 || code == 30) return packet[3] == packet[6] ? high : low;
    return high;
}

std::vector<uint8_t>& SimChipSet::MemoryOf(SimChipType& type) {
    if (type.Memory.empty()) {
        type.Memory.assign(static_cast<size_t>(type.Bytes()), 0xFF);
        if (pattern_) {
            std::mt19937 rng(seed_ ^ (type.PacketCode * 2654435761u) ^ (type.HighLayout ? 0x5A5A5A5Au : 0));
            for (auto& b : type.Memory) b = static_cast<uint8_t>(rng());
        }
    }
    return type.Memory;
}
