// SPDX-License-Identifier: GPL-3.0-or-later
// A serial number as the bytes written into a chip:
//   le, be  binary, least or most significant byte first, `size` bytes;
//   bcd     packed decimal, two digits a byte, most significant digit first;
//   dec     ASCII decimal digits, zero-padded to `size` characters;
//   hex     ASCII hex digits (upper case), zero-padded to `size` characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class SerialFormat { Le, Be, Bcd, Dec, Hex };

// "le", "be", "bcd", "dec", "hex"; false for any other word.
bool SerialFormatFromWord(const std::string& word, SerialFormat* format);
const char* SerialFormatWord(SerialFormat format);

// The widest field a format takes, in bytes (le/be 8, bcd 9, dec 19, hex 16),
// so that every number of the field fits 64 bits.
int MaxSerialSize(SerialFormat format);

// The largest number a field of `size` bytes holds; 0 when the size is not
// 1 .. MaxSerialSize.
uint64_t MaxSerialNumber(SerialFormat format, int size);

// The bytes of `number` in a field of `size` bytes; empty when it does not
// fit.
std::optional<std::vector<uint8_t>> EncodeSerial(uint64_t number, SerialFormat format, int size);
