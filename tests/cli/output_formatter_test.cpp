// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a written file made a piece at a time, as a read hands its
// chunks over: whatever the pieces, the same text as the bytes given at
// once, the records as each format wants them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "buffer/page_buffer.h"
#include "buffer/srec_file.h"
#include "cli/file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

// The text of `data` handed over in pieces of the given sizes, the last
// piece taking what is left.
std::string InPieces(DataFormat format, uint32_t address, const Bytes& data, const std::vector<std::size_t>& sizes) {
    OutputFormatter f(format, address, static_cast<int64_t>(data.size()));
    std::string text;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        const std::size_t n = std::min(size, data.size() - at);
        text += f.Take(data.data() + at, n);
        at += n;
    }
    text += f.Take(data.data() + at, data.size() - at);
    return text + f.Finish();
}

TEST(OutputFormatter, ThePiecesMakeTheSameTextAsTheWhole) {
    const Bytes data = RandomBytes(3 * 4096 + 100, 7);
    struct Case {
        const char* name;
        uint32_t address;
    };
    // At 0, at an odd address (records cut at 16-byte boundaries), and
    // across 64 KiB (a linear address record in the middle, 3-byte
    // S-record addresses).
    const Case addresses[] = {{"at 0", 0}, {"odd", 0x1235}, {"across 64 KiB", 0xF003}};
    const std::vector<std::vector<std::size_t>> cuts = {
        {4096, 4096, 4096},  // the chunks of a read
        {1, 15, 16, 17, 31, 33, 4000},
        {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 5000},
        {0, 0, 12288},
    };
    for (const DataFormat format : {DataFormat::Binary, DataFormat::IntelHex, DataFormat::Srecord}) {
        for (const Case& c : addresses) {
            SCOPED_TRACE(std::string(FormatWord(format)) + " " + c.name);
            const std::string whole = InPieces(format, c.address, data, {});
            for (const auto& sizes : cuts) EXPECT_EQ(InPieces(format, c.address, data, sizes), whole);
        }
    }
}

TEST(OutputFormatter, EachFormatHasItsRecords) {
    const Bytes data{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    // Binary: the bytes as they are.
    EXPECT_EQ(InPieces(DataFormat::Binary, 0x100, data, {3, 3}), std::string(data.begin(), data.end()));
    // Intel HEX from FFFC: four bytes up to the 64 KiB boundary, the linear
    // address 0001, the rest at 0000, the end record.
    EXPECT_EQ(InPieces(DataFormat::IntelHex, 0xFFFC, data, {2, 5}),
              ":04FFFC0000010203FB\r\n"
              ":020000040001F9\r\n"
              ":070000000405060708090AC8\r\n"
              ":00000001FF\r\n");
    // S-records from 0: the file the buffer's own writer makes.
    PageCollection pages;
    const Bytes chip = RandomBytes(5000, 9);
    for (std::size_t at = 0; at < chip.size(); at += kPageSize) {
        uint8_t* page = pages.AppendPage();
        std::copy(chip.begin() + static_cast<long>(at),
                  chip.begin() + static_cast<long>(std::min(chip.size(), at + kPageSize)), page);
    }
    EXPECT_EQ(InPieces(DataFormat::Srecord, 0, chip, {4096}), FormatSrecFile(pages, static_cast<int32_t>(chip.size())));
}

}  // namespace
