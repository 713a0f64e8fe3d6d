// The reader of typed and stored hexadecimal numbers.
//
// Every address and offset the operator types, every field of an Intel HEX
// record and every digit pair of the hex editor goes through ParseHex, so all
// of them read numbers the same way: at most five hex digits, right-aligned.
#pragma once

#include <cstdint>
#include <string_view>

struct HexNumber {
    int32_t Value = 0;  // 0 .. 0xFFFFF
    int Error = 0;      // 0 = number read, 1 = a character that is not a hex digit was met
};

// Reads Text as a five-digit field: a shorter text is taken with zero digits
// in front of it (the empty text reads as 00000), a longer one by its first
// five characters only. Small letters count as capitals. At the first
// character that is not a hex digit, Error is 1 and Value keeps the digits
// before it at their weights.
HexNumber ParseHex(std::string_view text);
