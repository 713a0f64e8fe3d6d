// Intel HEX files exchanged with other tools: files made by srec_cat and by
// objcopy load to exactly their bytes, and srec_cat (which checks every
// record's checksum) reads back exactly the bytes vertan writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "buffer/buffer_fixture.h"
#include "buffer/hex_file.h"
#include "text/cp866.h"

namespace {

// Full path of a program on PATH, or "" when it is not there.
std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs a command line; its exit code (output goes to the test's log).
int RunTool(const std::string& command) {
    const int status = std::system((command + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HexInteropTest : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        SrecCat = FindTool("srec_cat");
        Objcopy = FindTool("objcopy");
    }

    void LoadExpecting(const std::string& hexPath, const Bytes& data) {
        LoadHexFile(Cp866(hexPath));
        ASSERT_EQ(AppState.OpStatus, 0) << AppState.MessageText;
        const int pages = static_cast<int>((data.size() + kPageSize - 1) / kPageSize);
        ASSERT_EQ(Pages().Count(), pages);
        EXPECT_EQ(AppState.BufferLength, pages * kPageSize);
        EXPECT_EQ(AppState.LastChunkLen, data.size() - static_cast<std::size_t>(pages - 1) * kPageSize);
        Bytes expected = data;
        expected.resize(static_cast<std::size_t>(pages) * kPageSize, 0xFF);
        EXPECT_TRUE(PageBytes() == expected) << "loaded bytes differ from the binary";
        EXPECT_EQ(AppState.RunningSum, Sum16(data, data.size()));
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
        SaveHexFileAs(Cp866(hex));
        ASSERT_EQ(AppState.OpStatus, 0);
        std::filesystem::remove(back);
        ASSERT_EQ(RunTool(SrecCat + " " + hex + " -intel -o " + back + " -binary"), 0);
        // Every page goes out whole, 0xFF past the data of the last one.
        EXPECT_TRUE(ReadFileBytes(back) == PageBytes()) << "srec_cat read other bytes than the buffer's";
    }
}

}  // namespace
