// SPDX-License-Identifier: GPL-3.0-or-later
// Serial numbers as the bytes of each format, and the digests of the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/digest.h"
#include "production/serial_number.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

TEST(Digest, KnownVectors) {
    Sha256 empty;
    EXPECT_EQ(empty.Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    Sha256 a;
    a.Add(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(a.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Fed in uneven pieces across the 64-byte blocks.
    const std::string long_text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256 b;
    for (std::size_t at = 0; at < long_text.size(); at += 7)
        b.Add(reinterpret_cast<const uint8_t*>(long_text.data()) + at, std::min<std::size_t>(7, long_text.size() - at));
    EXPECT_EQ(b.Hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::string digits = "123456789";
    Crc32 c;
    c.Add(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
    EXPECT_EQ(c.Hex(), "cbf43926");
}

}  // namespace
