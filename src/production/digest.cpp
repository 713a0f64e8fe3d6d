// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/digest.h"

#include <fstream>
#include <vector>

// Hashes a file in 64 KiB pieces, so its size does not matter for memory.
bool Sha256OfFile(const std::string& path, std::string* hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Sha256 sha;
    std::vector<char> buf(65536);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last, short read ends the loop but its gcount bytes still count.
        sha.Add(reinterpret_cast<const uint8_t*>(buf.data()), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return false;
    *hex = sha.Hex();
    return true;
}
