// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and unusual Intel HEX files with what the loader must make of
// them, shared by the loader's tests and the interoperability test, which
// feeds each file to srec_cat as well.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using HexBytes = std::vector<uint8_t>;

// A record line of `type` at `address` with its correct checksum, CR LF ended.
inline std::string HexRecord(unsigned type, unsigned address, const HexBytes& data) {
    static const char* digits = "0123456789ABCDEF";
    auto hex = [](unsigned v) { return std::string{digits[(v >> 4) & 15], digits[v & 15]}; };
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line =
        ":" + hex(static_cast<unsigned>(data.size())) + hex(address >> 8) + hex(address & 0xFF) + hex(type);
    for (uint8_t b : data) {
        line += hex(b);
        sum += b;
    }
    return line + hex((256 - sum % 256) % 256) + "\r\n";
}

inline std::string HexData(unsigned address, const HexBytes& data) { return HexRecord(0x00, address, data); }
inline std::string HexSegment(unsigned segment) {
    return HexRecord(0x02, 0, {uint8_t(segment >> 8), uint8_t(segment)});
}
inline std::string HexLinear(unsigned upper) { return HexRecord(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
inline const std::string kHexEnd = ":00000001FF\r\n";

// `line` (a record with its CR LF) with the character at `index` replaced.
inline std::string WithChar(std::string line, std::size_t index, char c) {
    line[index] = c;
    return line;
}

// `line` without its CR LF and its last `n` characters, CR LF again after it.
inline std::string Chopped(std::string line, std::size_t n) {
    line.resize(line.size() - 2 - n);
    return line + "\r\n";
}

inline std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline HexBytes CountingBytes(std::size_t n, uint8_t first = 0) {
    HexBytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// Where srec_cat parts from vertan on purpose.
enum class SrecView {
    Same,           // refused by both, or loaded to the same bytes
    DropsAfterEnd,  // srec_cat drops the data after the end record; vertan loads it
    PlacesBelow,    // srec_cat places data below the first address record; vertan refuses it
};

struct HexCase {
    const char* name;
    std::string text;
    // Refused: the line named and the reason (UTF-8); line 0 means loaded.
    int line;
    const char* reason;
    // Loaded: the page count and bytes at buffer offsets (0xFF elsewhere).
    int pages;
    std::vector<std::pair<std::size_t, HexBytes>> bytes;
    // The address of buffer offset 0 (srec_cat reads absolute addresses).
    uint32_t base;
    SrecView srec;
};

inline std::vector<HexCase> DamagedAndOddHexFiles() {
    const HexBytes d = CountingBytes(16, 0x10);
    const std::string good = HexData(0, {1, 2, 3});
    // The first record of data: ":10" "0010" "00" then 16 bytes and the sum.
    const std::string rec = HexData(0x10, d);
    const std::size_t data = 9, sum = 9 + 32;
    std::vector<HexCase> cases = {
        {"bad checksum",
         good + WithChar(rec, sum + 1, rec[sum + 1] == '0' ? '1' : '0') + kHexEnd,
         2,
         "контр. сумма",
         0,
         {},
         0,
         SrecView::Same},
        {"bad digit in the byte count",
         good + WithChar(rec, 2, 'G') + kHexEnd,
         2,
         "не цифра в длине",
         0,
         {},
         0,
         SrecView::Same},
        {"bad digit in the address",
         good + WithChar(rec, 5, 'x') + kHexEnd,
         2,
         "не цифра в адресе",
         0,
         {},
         0,
         SrecView::Same},
        {"bad digit in the type",
         good + WithChar(rec, 8, ' ') + kHexEnd,
         2,
         "не цифра в типе",
         0,
         {},
         0,
         SrecView::Same},
        {"bad digit in the data",
         good + WithChar(rec, data + 7, 'g') + kHexEnd,
         2,
         "не цифра в данных",
         0,
         {},
         0,
         SrecView::Same},
        {"bad digit in the checksum",
         good + WithChar(rec, sum, 'Z') + kHexEnd,
         2,
         "не цифра в сумме",
         0,
         {},
         0,
         SrecView::Same},
        // A good record of 15 bytes with two more digits after its checksum.
        {"short count",
         good + Chopped(HexData(0x10, CountingBytes(15, 0x10)), 0).insert(43 - 2, "AA") + kHexEnd,
         2,
         "лишние символы",
         0,
         {},
         0,
         SrecView::Same},
        // The count says 17 of the 16 bytes there are.
        {"long count", good + WithChar(rec, 2, '1') + kHexEnd, 2, "строка обрезана", 0, {}, 0, SrecView::Same},
        {"truncated last line", good + HexData(0x10, d).substr(0, 20), 2, "строка обрезана", 0, {}, 0, SrecView::Same},
        {"data below the base",
         HexSegment(0x1000) + good + HexSegment(0x0FFF) + HexData(0, CountingBytes(8)) + kHexEnd,
         4,
         "ниже начала",
         0,
         {},
         0x10000,
         SrecView::PlacesBelow},
        {"record crossing FFFF under type 02 wraps in its segment",
         HexSegment(0x1000) + HexData(0xFFF8, d) + kHexEnd,
         0,
         "",
         16,
         {{0xFFF8, HexBytes(d.begin(), d.begin() + 8)}, {0, HexBytes(d.begin() + 8, d.end())}},
         0x10000,
         SrecView::Same},
        {"record crossing FFFF under type 04 goes on",
         HexLinear(1) + HexData(0xFFF8, d) + kHexEnd,
         0,
         "",
         17,
         {{0xFFF8, d}},
         0x10000,
         SrecView::Same},
        {"record crossing FFFF without address records goes on",
         HexData(0xFFF8, d) + kHexEnd,
         0,
         "",
         17,
         {{0xFFF8, d}},
         0,
         SrecView::Same},
        {"start records 03 and 05 are passed over",
         HexRecord(0x03, 0, {0x12, 0x34, 0x56, 0x78}) + good + HexRecord(0x05, 0, {0, 0, 0x01, 0x00}) + kHexEnd,
         0,
         "",
         1,
         {{0, {1, 2, 3}}},
         0,
         SrecView::Same},
        {"lowercase digits",
         Lower(HexData(0, {0x01, 0xAB, 0xCD}) + HexLinear(0) + kHexEnd),
         0,
         "",
         1,
         {{0, {0x01, 0xAB, 0xCD}}},
         0,
         SrecView::Same},
        {"data after the end record",
         good + kHexEnd + HexData(0x10, d),
         0,
         "",
         1,
         {{0, {1, 2, 3}}, {0x10, d}},
         0,
         SrecView::DropsAfterEnd},
        {"unknown record type",
         good + HexRecord(0x06, 0, {0, 0}) + kHexEnd,
         2,
         "тип записи 06",
         0,
         {},
         0,
         SrecView::Same},
        {"segment record of three bytes",
         HexRecord(0x02, 0, {0x10, 0, 0}) + good + kHexEnd,
         1,
         "длина записи",
         0,
         {},
         0,
         SrecView::Same},
        {"start record of three bytes",
         good + HexRecord(0x05, 0, {0, 1, 0}) + kHexEnd,
         2,
         "длина записи",
         0,
         {},
         0,
         SrecView::Same},
    };
    return cases;
}
