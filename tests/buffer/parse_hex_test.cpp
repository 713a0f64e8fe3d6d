// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "buffer/parse_hex.h"

namespace {

struct ParseCase {
    const char* text;
    int32_t value;
    int error;
};

TEST(ParseHex, ReadsFiveDigitFields) {
    const ParseCase cases[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"1a", 0x1A, 0},
        {"1A", 0x1A, 0},
        {"7FFF", 0x7FFF, 0},
        {"fffff", 0xFFFFF, 0},
        {"abcde", 0xABCDE, 0},
        {"00010", 0x10, 0},
        {"123456", 0x12345, 0},  // the sixth character is not read
        {"12345G", 0x12345, 0},  // nor when it is no digit
        {" 12", 0, 1},           // a blank is no digit
        {"1G", 0x10, 1},         // the digit before the bad one keeps its weight
        {"1234G", 0x12340, 1},
        {"G", 0, 1},
        {"zz", 0, 1},  // capitalised, still no digit
        {"-1", 0, 1},
        {"12 ", 0x120, 1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const HexNumber n = ParseHex(c.text);
        EXPECT_EQ(n.Value, c.value);
        EXPECT_EQ(n.Error, c.error);
    }
}

}  // namespace
