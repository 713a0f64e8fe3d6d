// SPDX-License-Identifier: GPL-3.0-or-later
// A file larger than what it goes to is refused before the programmer
// hears a byte, naming the first address that holds data past the end,
// unless --truncate says so; bytes of 0xFF there are no data.
#include "cli/cli_fixture.h"

namespace {

// An Intel HEX file of `data` from address 0, records of 16 bytes, with a
// linear address record at every 64 KiB.
std::string HexImage(const Bytes& data) {
    std::string text;
    char line[64];
    for (std::size_t at = 0; at < data.size(); at += 16) {
        if (at % 0x10000 == 0 && at > 0) {
            const unsigned upper = static_cast<unsigned>(at >> 16);
            std::snprintf(line, sizeof line, ":02000004%04X%02X\r\n", upper,
                          (256 - (6 + (upper >> 8) + (upper & 0xFF)) % 256) % 256);
            text += line;
        }
        unsigned sum = 16 + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::snprintf(line, sizeof line, ":10%04X00", static_cast<unsigned>(at & 0xFFFF));
        text += line;
        for (std::size_t i = 0; i < 16; ++i) {
            std::snprintf(line, sizeof line, "%02X", data[at + i]);
            text += line;
            sum += data[at + i];
        }
        std::snprintf(line, sizeof line, "%02X\r\n", (256 - sum % 256) % 256);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// Random bytes without 0xFF, so that every byte is data.
Bytes DataBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    for (auto& b : out) b = b == 0xFF ? 0x00 : b;
    return out;
}

TEST_F(CommandLineTest, AFileWithDataPastTheEndIsRefusedBeforeTheLine) {
    WriteBytes("big.bin", DataBytes(100000, 41));
    link->WriteWorkFile("big.hex", HexImage(DataBytes(65536, 42)));
    // 8 KiB of data, 4 KiB of 0xFF, then one byte that is data.
    Bytes padded = RandomBytes(8192, 43);
    padded.resize(8192 + 4096, 0xFF);
    padded.push_back(0x00);
    WriteBytes("padded.bin", padded);
    // A word-wide chip of 64 K words: a byte at file address 20000 is word 10000.
    Bytes words(0x20010, 0xFF);
    words[0x20000] = 0x12;
    link->WriteWorkFile("words.hex", HexImage(words));
    const Refusal rows[] = {
        {{"program", "-c", "2764", "-f", "big.bin"},
         "big.bin holds more than the 8192 bytes of 2764 00000-01FFF: data at file offset 02000; --truncate leaves "
         "the rest out"},
        {{"verify", "-c", "2764", "-f", "big.bin", "--file-offset", "10"},
         "big.bin holds more than the 8192 bytes of 2764 00000-01FFF: data at file offset 02010"},
        {{"program", "-c", "2764", "-f", "big.bin", "--range", "100-1FF"},
         "big.bin holds more than the 256 bytes of 2764 00100-001FF: data at file offset 00100"},
        {{"program", "-c", "2764", "-f", "big.hex"},
         "big.hex holds data at 02000, past the end of 2764 (00000-01FFF); --truncate leaves it out"},
        {{"verify", "-c", "2764", "-f", "padded.bin"},
         "padded.bin holds more than the 8192 bytes of 2764 00000-01FFF: "
         "data at file offset 03000"},
        {{"program", "-c", "27C1024", "-f", "words.hex"},
         "words.hex holds data at 10000 (file address 20000), past the end of 27C1024 (00000-0FFFF)"},
    };
    ExpectRefusedBeforeTheLine(rows);
}

TEST_F(CommandLineTest, PaddingOfFFAndTruncateLetAFileThrough) {
    const Bytes data = RandomBytes(8192, 44);
    // The screen writes whole 4 KiB pages of HEX: 0xFF past a small chip's end.
    Bytes padded = data;
    padded.resize(16384, 0xFF);
    link->WriteWorkFile("padded.hex", HexImage(padded));
    WriteBytes("padded.bin", padded);
    for (const char* file : {"padded.hex", "padded.bin"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(sim().SetMemory(0, 3, Bytes(8192, 0xFF)));
        const ChildResult r = Run({"program", "-c", "2764", "-f", file});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Out.find(std::string("verify 2764 00000-01FFF: 8192 bytes equal to ") + file), std::string::npos)
            << r.Out;
        EXPECT_TRUE(sim().Memory(0, 3) == data);
    }

    // --truncate: the first 8192 bytes of a larger file, or of the range's.
    const Bytes big = RandomBytes(100000, 45);
    WriteBytes("big.bin", big);
    ASSERT_TRUE(sim().SetMemory(0, 3, Bytes(8192, 0xFF)));
    ChildResult r = Run({"program", "-c", "2764", "-f", "big.bin", "--truncate"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(sim().Memory(0, 3) == Bytes(big.begin(), big.begin() + 8192));
    r = Run({"verify", "-c", "2764", "-f", "big.bin", "--truncate", "--range", "0-FF"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("verify 2764 00000-000FF: 256 bytes equal to big.bin; crc32 ", 0), 0u) << r.Out;
    link->WriteWorkFile("big.hex", HexImage(big));
    r = Run({"verify", "-c", "2764", "-f", "big.hex", "--truncate"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("verify 2764 00000-01FFF: 8192 bytes equal to big.hex; crc32 ", 0), 0u) << r.Out;
}

}  // namespace
