// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 and SHA-256 against the published vectors, fed whole and in
// pieces of every awkward size, and against Debian's sha256sum and crc32
// on a file of random bytes.
#include "text/checksums.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks two hash classes through two small helpers that hash a whole string with a fresh object
// and return its hex text. The one-shot results are compared with fixed vectors, then serve as the
// reference for the same bytes added in pieces, and last are compared with what command line tools
// print for a file. The random bytes come from fixed seeds, so a failure repeats with the same
// data.
std::string Crc(const std::string& s) {
    Crc32 c;
    c.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return c.Hex();
}

std::string Sha(const std::string& s) {
    Sha256 h;
    h.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return h.Hex();
}

// The first word a shell command prints.
std::string FirstWordOf(const std::string& command) {
    // The result is empty both when the shell can't be started and when the command prints
    // nothing, so a caller sees a missing tool as an empty word. Without a blank in the output,
    // find_first_of gives npos and substr keeps all of it.
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    std::string out(buf, n);
    return out.substr(0, out.find_first_of(" \t\n"));
}

TEST(Checksums, PublishedVectors) {
    struct Case {
        std::string Data, Crc, Sha;
    } cases[] = {
        {"", "00000000", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "352441c2", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"123456789", "cbf43926", "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "171a3f5f",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "dc25bfbc", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Data.substr(0, 20));
        EXPECT_EQ(Crc(c.Data), c.Crc);
        EXPECT_EQ(Sha(c.Data), c.Sha);
    }
}

TEST(Checksums, PiecesGiveWhatTheWholeGives) {
    std::mt19937 gen(7);
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(gen());
    const std::string whole(data.begin(), data.end());
    // Around the 64-byte block and the 56-byte padding edge.
    for (std::size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 4096u}) {
        SCOPED_TRACE(piece);
        Crc32 c;
        Sha256 h;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            // The last piece is cut to what is left: with pieces of 64, 5000 bytes make 78 full
            // blocks and a rest of 8.
            const std::size_t n = std::min(piece, data.size() - at);
            c.Add(data.data() + at, n);
            h.Add(data.data() + at, n);
        }
        EXPECT_EQ(c.Hex(), Crc(whole));
        EXPECT_EQ(h.Hex(), Sha(whole));
    }
    // SHA-256 padding adds at least 9 bytes, so 55 bytes still fit one block and 56 need a second;
    // 119 and 120 are the same edge one block later. The range 50 to 139 crosses both.
    for (std::size_t length = 50; length < 140; ++length) {
        // Every length across two blocks, against itself fed byte by byte.
        Sha256 h;
        for (std::size_t i = 0; i < length; ++i) h.Add(&data[i], 1);
        EXPECT_EQ(h.Hex(), Sha(whole.substr(0, length))) << length;
    }
}

TEST(Checksums, AgreeWithDebiansTools) {
    char dir[] = "/tmp/vertan-checksums-XXXXXX";
    // mkdtemp writes the final name into the array itself, so the path may be built only after
    // this call.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/data.bin";
    std::mt19937 gen(11);
    // 131072 is a multiple of 64; the 17 extra bytes leave a partial last block.
    std::string data(131072 + 17, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tools read it.
    std::ofstream(path, std::ios::binary) << data;
    EXPECT_EQ(Sha(data), FirstWordOf("sha256sum " + path));
    const std::string tool = FirstWordOf("crc32 " + path + " 2>/dev/null");
    if (tool.empty()) {
        ADD_FAILURE() << "crc32 (Debian package libarchive-zip-perl) is not installed";
    } else {
        EXPECT_EQ(Crc(data), tool);
    }
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
