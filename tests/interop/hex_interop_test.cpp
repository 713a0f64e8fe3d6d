// SPDX-License-Identifier: GPL-3.0-or-later
// Intel HEX files exchanged with other tools: files made by srec_cat and by
// objcopy load to exactly their bytes, srec_cat (which checks every record's
// checksum) reads back exactly the bytes vertan writes, and damaged or odd
// files meet the same fate in both: refused by both, or loaded to the same
// bytes, but for two cases where vertan parts from srec_cat on purpose.
#include <gtest/gtest.h>

#include <fstream>

#include "buffer/buffer_fixture.h"
#include "buffer/hex_cases.h"
#include "buffer/hex_file.h"
#include "interop/interop_tools.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

class HexInteropTest : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        SrecCat = FindTool("srec_cat");
        Objcopy = FindTool("objcopy");
    }

    void LoadExpecting(const std::string& hexPath, const Bytes& data) {
        LoadHexFile(TestUnit, Cp866(hexPath));
        ASSERT_EQ(TestUnit.OpStatus, 0) << TestUnit.MessageText;
        const int pages = static_cast<int>((data.size() + kPageSize - 1) / kPageSize);
        ASSERT_EQ(Pages().Count(), pages);
        EXPECT_EQ(TestUnit.BufferLength, pages * kPageSize);
        EXPECT_EQ(TestUnit.LastChunkLen, data.size() - static_cast<std::size_t>(pages - 1) * kPageSize);
        Bytes expected = data;
        expected.resize(static_cast<std::size_t>(pages) * kPageSize, 0xFF);
        EXPECT_TRUE(PageBytes() == expected) << "loaded bytes differ from the binary";
        EXPECT_EQ(TestUnit.RunningSum, Sum16(data, data.size()));
    }

    std::string SrecCat, Objcopy;
};

TEST_F(HexInteropTest, SrecCatFilesLoad) {
    if (SrecCat.empty()) GTEST_SKIP() << "srec_cat not found (Debian package srecord)";
    for (std::size_t size : {std::size_t{1000}, std::size_t{70001}, std::size_t{300000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
        const std::string bin = PathOf("in.bin"), hex = PathOf("srec.hex");
        WriteFileBytes(bin, data);
        ASSERT_EQ(RunTool(SrecCat + " " + bin + " -binary -o " + hex + " -intel"), 0);
        if (size > 0x10000) {
            EXPECT_NE(ReadFileText(hex).find(":02000004"), std::string::npos);
        }
        LoadExpecting(hex, data);
    }
}

TEST_F(HexInteropTest, SrecCatFileLinkedHighLandsAtOffsetZero) {
    if (SrecCat.empty()) GTEST_SKIP() << "srec_cat not found (Debian package srecord)";
    const Bytes data = RandomBytes(90000, 5);
    const std::string bin = PathOf("in.bin"), hex = PathOf("high.hex");
    WriteFileBytes(bin, data);
    ASSERT_EQ(RunTool(SrecCat + " " + bin + " -binary -offset 0x08000000 -o " + hex + " -intel"), 0);
    LoadExpecting(hex, data);
}

TEST_F(HexInteropTest, ObjcopyFilesLoad) {
    if (Objcopy.empty()) GTEST_SKIP() << "objcopy not found (Debian package binutils)";
    for (std::size_t size : {std::size_t{1000}, std::size_t{70001}, std::size_t{300000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size) + 1);
        const std::string bin = PathOf("in.bin"), hex = PathOf("objcopy.hex");
        WriteFileBytes(bin, data);
        ASSERT_EQ(RunTool(Objcopy + " -I binary -O ihex " + bin + " " + hex), 0);
        if (size > 0x10000) {
            EXPECT_NE(ReadFileText(hex).find(":02000002"), std::string::npos);
        }
        LoadExpecting(hex, data);
    }
}

TEST_F(HexInteropTest, SrecCatReadsWhatVertanWrites) {
    if (SrecCat.empty()) GTEST_SKIP() << "srec_cat not found (Debian package srecord)";
    // Up to 64 KiB plain records, then segment records, then above 1 MiB
    // linear address records.
    for (std::size_t size : {std::size_t{100}, std::size_t{65536}, std::size_t{200000}, std::size_t{0x100000 + 3000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        FillBuffer(RandomBytes(size, static_cast<unsigned>(size) + 2));
        const std::string hex = PathOf("vertan.hex"), back = PathOf("back.bin");
        SaveHexFileAs(TestUnit, Cp866(hex));
        ASSERT_EQ(TestUnit.OpStatus, 0);
        std::filesystem::remove(back);
        ASSERT_EQ(RunTool(SrecCat + " " + hex + " -intel -o " + back + " -binary"), 0);
        // Every page goes out whole, 0xFF past the data of the last one.
        EXPECT_TRUE(ReadFileBytes(back) == PageBytes()) << "srec_cat read other bytes than the buffer's";
    }
}

// Every file of the table: refused by both tools, or loaded by both to the
// same bytes. Two rows part on purpose, and the test says how: data after
// the end record (vertan loads it, srec_cat drops it) and data below the
// file's first address record (vertan refuses it, srec_cat places it there).
TEST_F(HexInteropTest, DamagedAndOddFilesFareAsInSrecCat) {
    if (SrecCat.empty()) GTEST_SKIP() << "srec_cat not found (Debian package srecord)";
    for (const HexCase& c : DamagedAndOddHexFiles()) {
        SCOPED_TRACE(c.name);
        const std::string hex = PathOf("case.hex"), bin = PathOf("case.bin");
        WriteFileBytes(hex, c.text);
        std::filesystem::remove(bin);
        LoadHexFile(TestUnit, Cp866(hex));
        const bool vertanLoads = TestUnit.OpStatus == 0;
        ASSERT_EQ(vertanLoads, c.line == 0) << TestUnit.MessageText;
        const Bytes loaded = PageBytes();

        if (c.srec == SrecView::PlacesBelow) {
            // vertan refuses data below the file's first address record;
            // srec_cat places it there, 16 bytes below the rest.
            EXPECT_FALSE(vertanLoads);
            ASSERT_EQ(RunTool(SrecCat + " " + hex + " -intel -o " + bin + " -binary"), 0);
            const Bytes srec = ReadFileBytes(bin);
            ASSERT_EQ(srec.size(), 0x10003u);
            EXPECT_EQ(Bytes(srec.begin() + 0xFFF0, srec.end()),
                      (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
            continue;
        }

        // srec_cat reads absolute addresses: shifted by the file's base and
        // filled with 0xFF over vertan's pages, it gives the buffer's image.
        char shift[64];
        std::snprintf(shift, sizeof shift, " -offset -0x%X -fill 0xFF 0 0x%zX", c.base,
                      std::max<std::size_t>(loaded.size(), kPageSize));
        const bool srecLoads = RunTool(SrecCat + " " + hex + " -intel" + shift + " -o " + bin + " -binary") == 0;
        const Bytes srec = srecLoads ? ReadFileBytes(bin) : Bytes();

        switch (c.srec) {
        case SrecView::Same:
            EXPECT_EQ(srecLoads, vertanLoads) << "srec_cat " << (srecLoads ? "loads" : "refuses") << " it";
            if (vertanLoads && srecLoads) {
                EXPECT_TRUE(srec == loaded) << "srec_cat reads other bytes";
            }
            break;
        case SrecView::DropsAfterEnd: {
            // vertan loads the data after the end record; srec_cat reads
            // up to the end record only.
            ASSERT_TRUE(vertanLoads && srecLoads);
            Bytes before = loaded;
            std::fill(before.begin() + 0x10, before.begin() + 0x20, 0xFF);
            EXPECT_TRUE(srec == before) << "srec_cat does not just drop the data after the end record";
            EXPECT_FALSE(srec == loaded);
            break;
        }
        case SrecView::PlacesBelow: break;
        }
    }
}

// Two values for one byte: srec_cat refuses the file, and so does the
// command line's rule; the same value twice both take.
TEST_F(HexInteropTest, TwoValuesForOneByteAreRefusedAsSrecCatRefusesThem) {
    if (SrecCat.empty()) GTEST_SKIP() << "srec_cat not found (Debian package srecord)";
    const struct {
        const char* Name;
        std::string Text;
        bool Loads;
    } rows[] = {
        {"same value twice", HexData(0, {1, 2, 3}) + HexData(2, {3, 4}) + kHexEnd, true},
        {"two values", HexData(0, {1, 2, 3}) + HexData(2, {9, 4}) + kHexEnd, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string hex = PathOf("case.hex");
        WriteFileBytes(hex, row.Text);
        EXPECT_EQ(RunTool(SrecCat + " " + hex + " -intel -o " + PathOf("case.bin") + " -binary") == 0, row.Loads);
        std::ifstream in(hex, std::ios::binary);
        LoadHexStream(TestUnit, in, "case.hex", hex, HexConflicts::Refuse);
        EXPECT_EQ(TestUnit.OpStatus == 0, row.Loads);
    }
}

}  // namespace
