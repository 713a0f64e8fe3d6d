// SPDX-License-Identifier: GPL-3.0-or-later
// S-record files exchanged with srec_cat: every file of the reader's table
// reads in vertan exactly as srec_cat reads it (refused where srec_cat
// refuses it, else to the same bytes at the same addresses), except the
// lines srec_cat passes over without a word, which vertan refuses; files srec_cat
// and objcopy make load whole, and srec_cat reads back what vertan writes
// without a warning.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "buffer/buffer_fixture.h"
#include "buffer/srec_file.h"
#include "interop/interop_tools.h"
#include "support/srec_cases.h"
#include "support/test_unit.h"

namespace {

// Every case's addresses lie below this.
constexpr uint32_t kCaseSpan = 0x20000;

class SrecInteropTest : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        SrecCat = FindTool("srec_cat");
        Objcopy = FindTool("objcopy");
        if (SrecCat.empty()) GTEST_SKIP() << "srec_cat not found (Debian package srecord)";
    }

    // What srec_cat reads from a file: false when it refuses it. The bytes
    // come from two binary images with the holes filled differently: an
    // address holds a byte exactly where both agree.
    bool SrecCatReads(const std::string& path, std::map<uint32_t, uint8_t>* bytes) {
        const std::string a = PathOf("fill-aa.bin"), b = PathOf("fill-55.bin");
        const std::string span = " 0 " + std::to_string(kCaseSpan);
        if (RunTool(SrecCat + " " + path + " -fill 0xAA" + span + " -o " + a + " -binary") != 0) return false;
        if (RunTool(SrecCat + " " + path + " -fill 0x55" + span + " -o " + b + " -binary") != 0) return false;
        const Bytes x = ReadFileBytes(a), y = ReadFileBytes(b);
        bytes->clear();
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (x[i] == y[i]) (*bytes)[static_cast<uint32_t>(i)] = x[i];
        return true;
    }

    // The bytes of a file read by vertan and placed in the buffer.
    Bytes LoadedBytes(const std::string& path, int32_t* length) {
        std::ifstream in(path, std::ios::binary);
        SrecOutcome read;
        EXPECT_EQ(ReadSrecordsInto(in, 0, PageLimit(TestUnit), Pages(), length, &read), SrecPlaceEnd::Placed);
        EXPECT_EQ(read.Problem, SrecProblem::None);
        Bytes out = PageBytes();
        out.resize(static_cast<std::size_t>(*length));
        return out;
    }

    std::string SrecCat, Objcopy;
};

TEST_F(SrecInteropTest, EveryCaseReadsAsSrecCatReadsIt) {
    for (const SrecCase& c : SrecCases()) {
        SCOPED_TRACE(std::string(c.Name) + ":\n" + c.Text);
        const std::string path = PathOf(std::string(c.Name) + ".s19");
        WriteFileBytes(path, c.Text);
        std::map<uint32_t, uint8_t> theirs;
        const bool theyRead = SrecCatReads(path, &theirs);
        std::istringstream in(c.Text);
        SrecImage image;
        const SrecOutcome ours = ReadSrecords(in, image);
        if (c.StricterThanSrecCat) {
            EXPECT_TRUE(theyRead);
            EXPECT_EQ(ours.Problem, c.Problem) << SrecProblemText(ours.Problem);
            continue;
        }
        ASSERT_EQ(ours.Problem == SrecProblem::None, theyRead) << SrecProblemText(ours.Problem);
        if (!theyRead) continue;
        std::map<uint32_t, uint8_t> mine;
        image.ForEach([&](uint32_t a, uint8_t v) { mine[a] = v; });
        EXPECT_EQ(mine, theirs);
    }
}

TEST_F(SrecInteropTest, FilesOfOtherToolsLoad) {
    struct Maker {
        std::string Name, Command;  // IN and OUT stand for the paths
    };
    std::vector<Maker> makers = {
        {"srec_cat", SrecCat + " IN -binary -o OUT"},
        {"srec_cat S3", SrecCat + " IN -binary -o OUT -address-length=4"},
    };
    if (!Objcopy.empty()) makers.push_back({"objcopy", Objcopy + " -I binary -O srec IN OUT"});
    for (const Maker& m : makers) {
        for (std::size_t size : {std::size_t{1000}, std::size_t{70001}, std::size_t{300000}}) {
            SCOPED_TRACE(m.Name + ", size " + std::to_string(size));
            const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
            const std::string bin = PathOf("in.bin"), srec = PathOf("made.srec");
            WriteFileBytes(bin, data);
            std::string command = m.Command;
            command.replace(command.find("IN"), 2, bin);
            command.replace(command.find("OUT"), 3, srec);
            ASSERT_EQ(RunTool(command), 0);
            int32_t length = 0;
            EXPECT_TRUE(LoadedBytes(srec, &length) == data);
            EXPECT_EQ(length, static_cast<int32_t>(size));
        }
    }
}

TEST_F(SrecInteropTest, SrecCatReadsWhatVertanWritesWithoutAWarning) {
    for (std::size_t size : {std::size_t{100}, std::size_t{65536}, std::size_t{65537}, std::size_t{300000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size) + 2);
        FillBuffer(data);
        const std::string srec = PathOf("vertan.s28"), back = PathOf("back.bin"), log = PathOf("srec_cat.log");
        WriteFileBytes(srec, FormatSrecFile(Pages(), TestUnit.BufferLength));
        std::filesystem::remove(back);
        ASSERT_EQ(std::system((SrecCat + " " + srec + " -o " + back + " -binary 2>" + log).c_str()), 0);
        EXPECT_EQ(ReadFileText(log), "");
        EXPECT_TRUE(ReadFileBytes(back) == data) << "srec_cat read other bytes than the buffer's";
    }

    // S3 records, as a file placed past 16 MiB needs them.
    std::string text = SrecHeaderRecord();
    uint32_t records = 0;
    const Bytes data = RandomBytes(100, 9);
    AppendSrecData(0x08000000, data.data(), data.size(), 4, text, &records);
    text += SrecTailRecords(records, 4);
    const std::string srec = PathOf("high.s37"), back = PathOf("high.bin"), log = PathOf("high.log");
    WriteFileBytes(srec, text);
    ASSERT_EQ(std::system((SrecCat + " " + srec + " -offset -0x08000000 -o " + back + " -binary 2>" + log).c_str()), 0);
    EXPECT_EQ(ReadFileText(log), "");
    EXPECT_TRUE(ReadFileBytes(back) == data);
}

}  // namespace
