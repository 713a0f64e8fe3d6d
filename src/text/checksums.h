// SPDX-License-Identifier: GPL-3.0-or-later
// Strong checksums of data read from or programmed into a chip, beside the
// programmer's own 16-bit sum: CRC-32 (the ISO-HDLC one of zip, gzip and
// crc32(1): reflected polynomial EDB88320, initial and final value
// FFFFFFFF) and SHA-256 (FIPS 180-4), as the usual tools print them, so
// that a dump compares with a file by more than an additive sum.
//
// Both take the data in pieces (a paged buffer hands it over page by page).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Crc32 {
public:
    void Add(const uint8_t* data, std::size_t size);
    uint32_t Value() const { return ~state_; }
    // Eight lower-case hex digits.
    std::string Hex() const;

private:
    uint32_t state_ = 0xFFFFFFFFu;
};

class Sha256 {
public:
    Sha256();
    void Add(const uint8_t* data, std::size_t size);
    // The digest of all added; the object takes no more data after it.
    std::array<uint8_t, 32> Digest();
    // 64 lower-case hex digits of Digest().
    std::string Hex();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    uint64_t length_ = 0;  // bytes added
};
