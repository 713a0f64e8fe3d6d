// SPDX-License-Identifier: GPL-3.0-or-later
// The digests a production record keeps of what went into a chip, and that a
// job keeps of its image: SHA-256 (FIPS 180-4) and CRC-32 (the IEEE 802.3
// polynomial, reflected, as zip and PNG compute it), as lower-case hex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 over data given in pieces.
class Sha256 {
public:
    Sha256();
    void Add(const uint8_t* data, std::size_t size);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string Hex();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    uint64_t length_ = 0;
};

// CRC-32 over data given in pieces.
class Crc32 {
public:
    void Add(const uint8_t* data, std::size_t size);
    uint32_t Value() const { return ~crc_; }
    // 8 lower-case hex digits.
    std::string Hex() const;

private:
    uint32_t crc_ = 0xFFFFFFFFu;
};

// The SHA-256 of a whole file's bytes; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string* hex);
