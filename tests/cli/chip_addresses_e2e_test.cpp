// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses on the command line are chip addresses: an Intel HEX or
// S-record file's records land at their own addresses (segment and linear
// address records included), --range chooses which of them an operation
// touches, and read writes exactly the range at its addresses.
#include <sstream>

#include "buffer/srec_file.h"
#include "cli/cli_fixture.h"
#include "support/host_exchanges.h"
#include "support/srec_cases.h"

namespace {

// One Intel HEX record with its checksum.
std::string HexRecord(uint8_t type, uint16_t address, const Bytes& data) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
        sum += b;
    }
    std::snprintf(hex, sizeof hex, "%02X", (256 - sum % 256) % 256);
    return line + hex + "\r\n";
}

// The whole memory as HEX records of 16 bytes from address 0.
std::string WholeImageHex(const Bytes& memory) {
    std::string text;
    for (std::size_t at = 0; at < memory.size(); at += 16)
        text += HexRecord(0, static_cast<uint16_t>(at), Bytes(memory.begin() + at, memory.begin() + at + 16));
    return text + ":00000001FF\r\n";
}

// The start and end addresses of the packets of one operation on the wire.
std::vector<std::pair<int32_t, int32_t>> Packets(const Bytes& sent, uint8_t family, uint8_t device, uint8_t op) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const HostExchange& x : CutHostExchanges(sent, family, device))
        if (x.Op() == op) out.emplace_back(x.Start, x.End);
    return out;
}

TEST_F(CommandLineTest, ARangeTouchesTheFilesBytesAtTheirOwnAddresses) {
    const Bytes image = RandomBytes(32768, 31);
    link->WriteWorkFile("fw.hex", WholeImageHex(image));
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));

    ChildResult r = Run({"program", "-c", "27C256", "--range", "1000-1FFF", "-f", "fw.hex"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    Bytes expected(32768, 0xFF);
    std::copy(image.begin() + 0x1000, image.begin() + 0x2000, expected.begin() + 0x1000);
    EXPECT_TRUE(Eprom() == expected);
    EXPECT_NE(r.Out.find("verify 27C256 01000-01FFF: 4096 bytes equal to fw.hex"), std::string::npos) << r.Out;
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(Packets(link->HostSent(), 0, 5, opProgram), (std::vector<std::pair<int32_t, int32_t>>{{0x1000, 0x1FFF}}));

    // A file of one record at 2000: the range compares its 16 bytes there.
    link->WriteWorkFile("part.hex", HexRecord(0, 0x2000, Bytes(16, 0x5A)) + ":00000001FF\r\n");
    r = Run({"verify", "-c", "27C256", "--range", "2000-200F", "-f", "part.hex"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "verify 27C256 02000-0200F: 16 of 16 bytes differ from part.hex");
    Bytes memory = Eprom();
    std::fill_n(memory.begin() + 0x2000, 16, 0x5A);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    r = Run({"verify", "-c", "27C256", "--range", "2000-2FFF", "-f", "part.hex"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("verify 27C256 02000-02FFF: 16 bytes equal to part.hex; crc32 ", 0), 0u) << r.Out;

    // S-records the same way: the record at 0000 lies outside the range.
    link->WriteWorkFile(
        "part.s19", SrecLine('1', {0x30, 0x00, 1, 2, 3, 4}) + "\n" + SrecLine('1', {0x00, 0x00, 0x00, 0x00}) + "\n");
    r = Run({"program", "-c", "27C256", "--range", "3000-3FFF", "-f", "part.s19", "--no-verify"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    memory = Eprom();
    EXPECT_EQ(Bytes(memory.begin() + 0x3000, memory.begin() + 0x3005), (Bytes{1, 2, 3, 4, 0xFF}));
    EXPECT_EQ(memory[0], expected[0]);

    // No data within the range: refused before a byte goes out.
    const std::size_t sent = link->HostSent().size();
    r = Run({"program", "-c", "27C256", "--range", "4000-4FFF", "-f", "part.hex"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("part.hex holds no data within 04000-04FFF"), std::string::npos) << r.Err;
    EXPECT_EQ(link->HostSent().size(), sent);
}

TEST_F(CommandLineTest, SegmentAndLinearRecordsGiveFullChipAddresses) {
    // Segment 0100 and offset 0010: chip address 01010; on a 128 KiB chip,
    // linear 0001 and offset 0020: chip address 10020.
    const Bytes data = RandomBytes(16, 32);
    link->WriteWorkFile("seg.hex", HexRecord(2, 0, {0x01, 0x00}) + HexRecord(0, 0x0010, data) + ":00000001FF\r\n");
    link->WriteWorkFile("lin.hex", HexRecord(4, 0, {0x00, 0x01}) + HexRecord(0, 0x0020, data) + ":00000001FF\r\n");
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    ChildResult r = Run({"program", "-c", "27C256", "-f", "seg.hex"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    Bytes expected(32768, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 0x1010);
    EXPECT_TRUE(Eprom() == expected);

    Bytes flash(131072, 0xFF);
    std::copy(data.begin(), data.end(), flash.begin() + 0x10020);
    ASSERT_TRUE(sim().SetMemory(2, 30, flash));
    ASSERT_TRUE(link->Settle());
    const std::size_t before = link->HostSent().size();
    r = Run({"verify", "-c", "W29EE011", "--range", "10000-1FFFF", "-f", "lin.hex"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("verify W29EE011 10000-1FFFF: 48 bytes equal to lin.hex; crc32 ", 0), 0u) << r.Out;
    ASSERT_TRUE(link->Settle());
    const Bytes sent = link->HostSent();
    EXPECT_EQ(Packets(Bytes(sent.begin() + static_cast<long>(before), sent.end()), 2, 30, opRead),
              (std::vector<std::pair<int32_t, int32_t>>{{0x10000, 0x1002F}}));
}

TEST_F(CommandLineTest, ReadWritesExactlyTheRangeAtItsAddresses) {
    const Bytes memory = RandomBytes(32768, 33);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    ChildResult r = Run({"read", "-c", "27C256", "--range", "2008-201F", "-f", "back.hex"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // 2008-200F up to the next 16-byte boundary, then 2010-201F.
    EXPECT_EQ(ReadText("back.hex"), HexRecord(0, 0x2008, Bytes(memory.begin() + 0x2008, memory.begin() + 0x2010)) +
                                        HexRecord(0, 0x2010, Bytes(memory.begin() + 0x2010, memory.begin() + 0x2020)) +
                                        ":00000001FF\r\n");

    r = Run({"read", "-c", "27C256", "--range", "7FF0-7FFF", "-f", "back.s19"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::istringstream text(ReadText("back.s19"));
    SrecImage image;
    ASSERT_EQ(ReadSrecords(text, image).Problem, SrecProblem::None);
    EXPECT_EQ(image.Size(), 16u);
    image.ForEach([&](uint32_t a, uint8_t v) {
        ASSERT_GE(a, 0x7FF0u);
        ASSERT_LE(a, 0x7FFFu);
        EXPECT_EQ(v, memory[a]);
    });

    // On a 16-bit chip the file counts bytes: words 10-17 are bytes 20-2F.
    const Bytes words = RandomBytes(131072, 35);
    ASSERT_TRUE(sim().SetMemory(0, 19, words));
    r = Run({"read", "-c", "27C1024", "--range", "10-17", "-f", "words.hex"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadText("words.hex"),
              HexRecord(0, 0x0020, Bytes(words.begin() + 0x20, words.begin() + 0x30)) + ":00000001FF\r\n");
    ASSERT_TRUE(sim().SetMemory(0, 19, Bytes(131072, 0xFF)));
    r = Run({"program", "-c", "27C1024", "-f", "words.hex", "--range", "10-1F"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    Bytes wordsBack(131072, 0xFF);
    std::copy(words.begin() + 0x20, words.begin() + 0x30, wordsBack.begin() + 0x20);
    EXPECT_TRUE(sim().Memory(0, 19) == wordsBack);

    // Past 64 KiB a linear address record leads the data; what read wrote
    // programs back to the same addresses.
    const Bytes flash = RandomBytes(131072, 34);
    ASSERT_TRUE(sim().SetMemory(2, 30, flash));
    r = Run({"read", "-c", "W29EE011", "--range", "FFF8-10007", "-f", "edge.hex"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadText("edge.hex"), HexRecord(0, 0xFFF8, Bytes(flash.begin() + 0xFFF8, flash.begin() + 0x10000)) +
                                        HexRecord(4, 0, {0x00, 0x01}) +
                                        HexRecord(0, 0x0000, Bytes(flash.begin() + 0x10000, flash.begin() + 0x10008)) +
                                        ":00000001FF\r\n");
    ASSERT_TRUE(sim().SetMemory(2, 30, Bytes(131072, 0xFF)));
    r = Run({"program", "-c", "W29EE011", "-f", "edge.hex", "--range", "FFF0-1000F"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    Bytes expected(131072, 0xFF);
    std::copy(flash.begin() + 0xFFF8, flash.begin() + 0x10008, expected.begin() + 0xFFF8);
    EXPECT_TRUE(sim().Memory(2, 30) == expected);
}

}  // namespace
