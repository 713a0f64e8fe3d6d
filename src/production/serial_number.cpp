// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/serial_number.h"

#include <limits>

// Turns serial numbers into the bytes of a chip's field and maps the format words to the enum and
// back. The limits build on each other: MaxSerialSize bounds the width, MaxSerialNumber derives
// the largest value from it, and EncodeSerial checks a number against that value before it writes
// digits or bytes. A new format needs an entry in the word table and a case in each switch.
// Matching a word is exact and case-sensitive, and an unknown word leaves *format unchanged.
bool SerialFormatFromWord(const std::string& word, SerialFormat* format) {
    static const struct {
        const char* Word;
        SerialFormat Format;
    } kWords[] = {{"le", SerialFormat::Le},
                  {"be", SerialFormat::Be},
                  {"bcd", SerialFormat::Bcd},
                  {"dec", SerialFormat::Dec},
                  {"hex", SerialFormat::Hex}};
    for (const auto& w : kWords) {
        if (word == w.Word) {
            *format = w.Format;
            return true;
        }
    }
    return false;
}

const char* SerialFormatWord(SerialFormat format) {
    switch (format) {
    case SerialFormat::Le: return "le";
    case SerialFormat::Be: return "be";
    case SerialFormat::Bcd: return "bcd";
    case SerialFormat::Dec: return "dec";
    case SerialFormat::Hex: return "hex";
    }
    return "le";
}

int MaxSerialSize(SerialFormat format) {
    switch (format) {
    case SerialFormat::Le:
    case SerialFormat::Be: return 8;
    case SerialFormat::Bcd: return 9;   // 18 digits
    case SerialFormat::Dec: return 19;  // 10^19 - 1 < 2^64
    case SerialFormat::Hex: return 16;
    }
    // Reached only by a value outside the enum; 0 makes MaxSerialNumber refuse every size.
    return 0;
}

uint64_t MaxSerialNumber(SerialFormat format, int size) {
    if (size < 1 || size > MaxSerialSize(format)) return 0;
    // A packed byte holds two digits, so 4 bytes reach 99999999 in bcd but 9999 in dec.
    const int digits = format == SerialFormat::Bcd ? 2 * size : size;
    uint64_t base = 10;
    if (format == SerialFormat::Le || format == SerialFormat::Be) {
        // Shifting a 64-bit value by 64 is undefined, so the full width is answered apart. Size 2
        // gives (1 << 16) - 1 = 65535.
        if (size == 8) return std::numeric_limits<uint64_t>::max();
        return (uint64_t{1} << (8 * size)) - 1;
    }
    if (format == SerialFormat::Hex) {
        if (size == 16) return std::numeric_limits<uint64_t>::max();
        return (uint64_t{1} << (4 * size)) - 1;
    }
    // The product peaks at 10^19 for 19 digits, which still fits 64 bits.
    uint64_t max = 1;
    for (int i = 0; i < digits; ++i) max *= base;
    return max - 1;
}

std::optional<std::vector<uint8_t>> EncodeSerial(uint64_t number, SerialFormat format, int size) {
    const uint64_t max = MaxSerialNumber(format, size);
    if (size < 1 || number > max) return std::nullopt;
    std::vector<uint8_t> out(static_cast<std::size_t>(size));
    switch (format) {
    case SerialFormat::Le:
        // 0x1234 in 2 bytes becomes 34 12; the be case below gives 12 34.
        for (int i = 0; i < size; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(number >> (8 * i));
        break;
    case SerialFormat::Be:
        for (int i = 0; i < size; ++i)
            out[static_cast<std::size_t>(size - 1 - i)] = static_cast<uint8_t>(number >> (8 * i));
        break;
    case SerialFormat::Bcd:
        // Filled from the last byte, since % 10 yields the lowest digit first. 1234 in 2 bytes: 4
        // and 3 make 0x34, then 2 and 1 make 0x12.
        for (int i = size - 1; i >= 0; --i) {
            const uint8_t low = static_cast<uint8_t>(number % 10);
            number /= 10;
            const uint8_t high = static_cast<uint8_t>(number % 10);
            number /= 10;
            out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(high << 4 | low);
        }
        break;
    case SerialFormat::Dec:
        // Once the number is used up, the remaining places get '0': 42 in 4 bytes is "0042".
        for (int i = size - 1; i >= 0; --i) {
            out[static_cast<std::size_t>(i)] = static_cast<uint8_t>('0' + number % 10);
            number /= 10;
        }
        break;
    case SerialFormat::Hex:
        for (int i = size - 1; i >= 0; --i) {
            out[static_cast<std::size_t>(i)] = static_cast<uint8_t>("0123456789ABCDEF"[number % 16]);
            number /= 16;
        }
        break;
    }
    return out;
}
