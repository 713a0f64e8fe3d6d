// SPDX-License-Identifier: GPL-3.0-or-later
// Serial numbers as the bytes of each format, and the digests of the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/serial_number.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns serial numbers into field bytes and compares them with bytes written out by hand. A table
// of number, format and size goes through EncodeSerial, which returns an optional, so has_value is
// asserted before the bytes are read. The second test covers the other outcome, numbers too large
// for their field, along with the limits MaxSerialNumber gives for the same formats.
TEST(SerialNumber, EachFormatLaysOutItsBytes) {
    struct Case {
        uint64_t Number;
        SerialFormat Format;
        int Size;
        Bytes Expected;
    };
    const Case cases[] = {
        {0x1234, SerialFormat::Le, 4, {0x34, 0x12, 0x00, 0x00}},
        {0x1234, SerialFormat::Be, 4, {0x00, 0x00, 0x12, 0x34}},
        {1042, SerialFormat::Bcd, 3, {0x00, 0x10, 0x42}},
        {1042, SerialFormat::Dec, 6, {'0', '0', '1', '0', '4', '2'}},
        {0xBEEF, SerialFormat::Hex, 6, {'0', '0', 'B', 'E', 'E', 'F'}},
        {255, SerialFormat::Le, 1, {0xFF}},
        {99, SerialFormat::Bcd, 1, {0x99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SerialFormatWord(c.Format)) + " " + std::to_string(c.Number));
        const auto bytes = EncodeSerial(c.Number, c.Format, c.Size);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.Expected);
    }
}

// The refused numbers are the smallest that no longer fit: one Le byte ends at 255, one Bcd byte
// at 99.
TEST(SerialNumber, ANumberPastItsFieldIsNotEncoded) {
    EXPECT_FALSE(EncodeSerial(256, SerialFormat::Le, 1));
    EXPECT_FALSE(EncodeSerial(100, SerialFormat::Bcd, 1));
    EXPECT_FALSE(EncodeSerial(1000, SerialFormat::Dec, 3));
    EXPECT_FALSE(EncodeSerial(0x1000, SerialFormat::Hex, 3));
    EXPECT_EQ(MaxSerialNumber(SerialFormat::Dec, 3), 999u);
    EXPECT_EQ(MaxSerialNumber(SerialFormat::Le, 8), UINT64_MAX);
    // Wider than the format allows: no number fits.
    EXPECT_EQ(MaxSerialNumber(SerialFormat::Le, 9), 0u);
    EXPECT_EQ(MaxSerialNumber(SerialFormat::Dec, 20), 0u);
}

}  // namespace
