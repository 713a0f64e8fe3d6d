// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "buffer/binary_file.h"
#include "buffer_fixture.h"
#include "failing_stream.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

using BinaryFileTest = BufferTest;

// Goes by the range and not by a terminator, so zero bytes in the data stay in the text.
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The length is always (pages - 1) * 4096 + lastChunk. A file of 8192 bytes read from offset
// 0x1001 leaves 8192 - 4097 = 4095 bytes, so one page with a last chunk of 4095.
TEST_F(BinaryFileTest, PagesLengthsAndPadding) {
    struct LoadCase {
        std::size_t fileSize;
        int32_t offset;
        int pages;
        // Bytes used in the last page. A full page counts as 4096, not 0, so a file of exactly
        // 4096 bytes takes one page and no empty second one.
        uint16_t lastChunk;
        int32_t length;
    };
    const LoadCase cases[] = {
        {1, 0, 1, 1, 1},          {4096, 0, 1, 4096, 4096},      {4097, 0, 2, 1, 4097},
        {8192, 0, 2, 4096, 8192}, {8192, 0x1001, 1, 4095, 4095}, {8192, 0x1000, 1, 4096, 4096},
        {8193, 1, 2, 4096, 8192}, {10000, 9999, 1, 1, 1},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE("file " + std::to_string(c.fileSize) + " offset " + std::to_string(c.offset));
        // The size doubles as the seed, so a failing case can be repeated with the same bytes.
        const Bytes file = RandomBytes(c.fileSize, static_cast<unsigned>(c.fileSize));
        const Bytes data(file.begin() + c.offset, file.end());
        TestUnit.FileOffset = c.offset;
        std::istringstream in(AsText(file));
        LoadBinaryStream(TestUnit, in, "data.bin");

        EXPECT_EQ(TestUnit.OpStatus, 0);
        EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
        EXPECT_EQ(Pages().Count(), c.pages);
        EXPECT_EQ(TestUnit.LastChunkLen, c.lastChunk);
        EXPECT_EQ(TestUnit.BufferLength, c.length);
        // The sum covers the data alone; the padding of the last page must not enter it.
        EXPECT_EQ(TestUnit.RunningSum, Sum16(data, data.size()));
        EXPECT_EQ(TestUnit.InputFileName, "data.bin");
        Bytes expected = data;
        // The unused rest of the last page is 0xFF. For 4097 bytes that is two pages, with 4095
        // filler bytes at the end.
        expected.resize(static_cast<std::size_t>(c.pages) * kPageSize, 0xFF);
        EXPECT_EQ(PageBytes(), expected);
        EXPECT_EQ(TestUnit.NewPage, Pages().At(Pages().Count() - 1));
    }
}

TEST_F(BinaryFileTest, NoDataAtOrAfterTheOffset) {
    struct EmptyCase {
        std::size_t fileSize;
        int32_t offset;
    };
    // An offset equal to the size is already past the data, as in {100, 100}.
    const EmptyCase cases[] = {{0, 0}, {0, 5}, {100, 100}, {100, 0x10000}, {4096, 4096}};
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE("file " + std::to_string(c.fileSize) + " offset " + std::to_string(c.offset));
        // Old data and an old sum are put in first, since a load that finds nothing must still
        // empty the buffer and clear the sum.
        FillBuffer(RandomBytes(5000, 1));
        TestUnit.RunningSum = 0x5555;
        TestUnit.FileOffset = c.offset;
        std::istringstream in(AsText(RandomBytes(c.fileSize, 2)));
        LoadBinaryStream(TestUnit, in, "empty.bin");

        EXPECT_EQ(TestUnit.OpStatus, 1);
        EXPECT_EQ(TestUnit.MessageText, "В файле нет данных"_cp);
        EXPECT_EQ(Pages().Count(), 0);
        EXPECT_EQ(TestUnit.BufferLength, 0);
        EXPECT_EQ(TestUnit.LastChunkLen, 0);
        EXPECT_EQ(TestUnit.RunningSum, 0);
        // The file was opened, so its name is taken over although it gave no data.
        EXPECT_EQ(TestUnit.InputFileName, "empty.bin");
    }
}

TEST_F(BinaryFileTest, PageLimitKeepsThePagesRead) {
    const Bytes file = RandomBytes(3 * kPageSize + 100, 11);
    // Two pages of 4096 bytes make the 8 KB named in the message. The rest of the file is dropped,
    // but the pages read stay in the buffer with a matching length and sum.
    SetPageLimit(TestUnit, 2);
    std::istringstream in(AsText(file));
    LoadBinaryStream(TestUnit, in, "big.bin");

    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Файл больше 8 КБ"_cp);  // the limit in force
    EXPECT_EQ(Pages().Count(), 2);
    EXPECT_EQ(TestUnit.BufferLength, 2 * kPageSize);
    EXPECT_EQ(TestUnit.LastChunkLen, kPageSize);
    EXPECT_EQ(TestUnit.RunningSum, Sum16(file, 2 * kPageSize));
    EXPECT_EQ(TestUnit.InputFileName, "big.bin");
    EXPECT_EQ(PageBytes(), Bytes(file.begin(), file.begin() + 2 * kPageSize));
}

// A full buffer alone is no error. The reader has to see whether more data follows before it
// reports the limit.
TEST_F(BinaryFileTest, FileThatFillsTheLimitExactlyReadsWhole) {
    SetPageLimit(TestUnit, 2);
    std::istringstream in(AsText(RandomBytes(2 * kPageSize, 12)));
    LoadBinaryStream(TestUnit, in, "two.bin");
    EXPECT_EQ(TestUnit.OpStatus, 0);
    EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
    EXPECT_EQ(TestUnit.BufferLength, 2 * kPageSize);
}

TEST_F(BinaryFileTest, NoRoomForAnyPage) {
    // With no page allowed even ten bytes are too many, and the buffer stays empty.
    SetPageLimit(TestUnit, 0);
    std::istringstream in(AsText(RandomBytes(10, 13)));
    LoadBinaryStream(TestUnit, in, "x.bin");
    EXPECT_EQ(TestUnit.MessageText, "Файл больше 0 КБ"_cp);
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_EQ(TestUnit.BufferLength, 0);
}

TEST_F(BinaryFileTest, ReadErrorKeepsThePagesReadAndSaysSo) {
    const Bytes file = RandomBytes(3 * kPageSize, 14);
    // The medium fails right after the second page.
    FailingStream in(AsText(file), 2 * kPageSize);
    LoadBinaryStream(TestUnit, in, "bad.bin");

    EXPECT_EQ(TestUnit.OpStatus, 1);
    // A stream that breaks must not pass for one that ended, or a cut file would be reported as
    // read successfully.
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при чтении файла"_cp);
    EXPECT_EQ(Pages().Count(), 2);
    EXPECT_EQ(TestUnit.LastChunkLen, kPageSize);
    EXPECT_EQ(TestUnit.BufferLength, 2 * kPageSize);
    EXPECT_EQ(TestUnit.RunningSum, Sum16(file, 2 * kPageSize));
    EXPECT_EQ(TestUnit.InputFileName, "bad.bin");
}

TEST_F(BinaryFileTest, MissingFileLeavesEverything) {
    // Unlike a file without data, a file that cannot be opened must leave the old buffer, sum and
    // name, so the name has to be checked before anything is cleared.
    FillBuffer(RandomBytes(100, 15));
    TestUnit.RunningSum = 0x4321;
    TestUnit.InputFileName = "old.bin";
    const std::string name = PathOf("nothing.bin");
    LoadBinaryFile(TestUnit, name);
    EXPECT_EQ(TestUnit.MessageText, "   Файл  "_cp + name + "  не найден"_cp);
    EXPECT_EQ(Pages().Count(), 1);
    EXPECT_EQ(TestUnit.BufferLength, 100);
    EXPECT_EQ(TestUnit.RunningSum, 0x4321);
    EXPECT_EQ(TestUnit.InputFileName, "old.bin");

    // The folder exists, so it gets its own message, and the buffer is again left alone.
    LoadBinaryFile(TestUnit, Dir);  // a folder is no data file
    EXPECT_EQ(TestUnit.MessageText, Dir + " не является обычным файлом"_cp);
    EXPECT_EQ(TestUnit.BufferLength, 100);
}

TEST_F(BinaryFileTest, LongNameOpensWholeAndIsKeptCut) {
    // A folder path that makes the whole name longer than what is shown.
    std::string folder = Dir;
    while (folder.size() < 90) folder += "/sub-folder";
    std::filesystem::create_directories(folder);
    const std::string name = folder + "/data.bin";
    WriteFileBytes(name, RandomBytes(300, 16));
    LoadBinaryFile(TestUnit, name);
    EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
    EXPECT_EQ(TestUnit.BufferLength, 300);
    // Only the stored name is cut to 79 characters. Opening uses the full one, which is over 90
    // long here; the cut form would not find the file.
    EXPECT_EQ(TestUnit.InputFileName, name.substr(0, 79));
}

TEST_F(BinaryFileTest, CyrillicNamesReachTheFileSystemAsUtf8) {
    const std::string utf8 = PathOf("прошивка.bin");
    WriteFileBytes(utf8, RandomBytes(50, 17));
    // The program takes names in CP866, while the file was created under its UTF-8 name. The load
    // works only if the name is converted on the way.
    LoadBinaryFile(TestUnit, Cp866(utf8));
    EXPECT_EQ(TestUnit.BufferLength, 50);
    // The state keeps the CP866 form, as it was passed in.
    EXPECT_EQ(TestUnit.InputFileName, Cp866(utf8));

    const std::string saved = PathOf("копия.bin");
    SaveBinaryFileAs(TestUnit, Cp866(saved));
    EXPECT_EQ(ReadFileBytes(saved), ReadFileBytes(utf8));
    EXPECT_EQ(TestUnit.OutputFileName, Cp866(saved));
}

// A save writes full pages and then LastChunkLen bytes of the last one. For 12289 = 3 * 4096 + 1
// that is three pages and a single byte; writing the whole fourth page would add 4095 filler
// bytes.
TEST_F(BinaryFileTest, SaveWritesTheLastPageToLastChunkLen) {
    for (std::size_t size :
         {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{8192}, std::size_t{12289}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
        const std::string source = PathOf("in.bin"), target = PathOf("out.bin");
        WriteFileBytes(source, data);
        LoadBinaryFile(TestUnit, source);
        // Drops the message of the load, so the text checked below comes from the save.
        TestUnit.MessageText.clear();
        SaveBinaryFileAs(TestUnit, target);
        EXPECT_EQ(TestUnit.OpStatus, 0);
        EXPECT_EQ(TestUnit.MessageText, "Файл сохранен успешно"_cp);
        EXPECT_EQ(TestUnit.OutputFileName, target);
        EXPECT_EQ(ReadFileBytes(target), data);
    }
}

TEST_F(BinaryFileTest, SavingAnEmptyBufferMakesAnEmptyFile) {
    const std::string target = PathOf("empty.bin");
    // The old contents show that an empty buffer still replaces the file and is not treated as
    // nothing to save.
    WriteFileBytes(target, std::string("old contents"));
    SaveBinaryFileAs(TestUnit, target);
    EXPECT_EQ(TestUnit.MessageText, "Файл сохранен успешно"_cp);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST_F(BinaryFileTest, EmptyNameDoesNothing) {
    TestUnit.MessageText = "before";
    SaveBinaryFileAs(TestUnit, "");
    EXPECT_EQ(TestUnit.MessageText, "before");
}

TEST_F(BinaryFileTest, FileThatCannotBeCreated) {
    FillBuffer(RandomBytes(10, 18));
    // The output name changes only after a successful save, so a failed one must leave this value.
    TestUnit.OutputFileName = "old.bin";
    SaveBinaryFileAs(TestUnit, PathOf("no-such-folder/out.bin"));
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при записи файла"_cp);
    EXPECT_EQ(TestUnit.OutputFileName, "old.bin");
    SaveBinaryFileAs(TestUnit, Dir);  // a folder cannot be replaced by a file
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при записи файла"_cp);
    EXPECT_TRUE(std::filesystem::is_directory(Dir));
}

TEST_F(BinaryFileTest, FailedSaveKeepsTheOldFileWhole) {
    const std::string target = PathOf("keep.bin");
    const Bytes old = RandomBytes(1000, 19);
    WriteFileBytes(target, old);
    // Five pages against a limit of two: the save starts well and fails on the way, when part of
    // the data is already written.
    FillBuffer(RandomBytes(5 * kPageSize, 20));
    TestUnit.OutputFileName = "earlier.bin";
    {
        // The block keeps the limit to the save alone, so it is lifted before the results are read
        // and reported.
        FileSizeLimit limit(2 * kPageSize);
        SaveBinaryFileAs(TestUnit, target);
    }
    EXPECT_EQ(TestUnit.OpStatus, 1);
    EXPECT_EQ(TestUnit.MessageText, "Ошибка при записи файла"_cp);
    EXPECT_EQ(TestUnit.OutputFileName, "earlier.bin");
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"keep.bin"});  // no temporary file left
}

TEST_F(BinaryFileTest, SaveReplacesAFileKeepingItsPermissions) {
    const std::string target = PathOf("mode.bin");
    WriteFileBytes(target, std::string("x"));
    // Mode 0640. The new file takes the old one's place, so its mode has to be carried over
    // explicitly.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
    FillBuffer(RandomBytes(10, 21));
    SaveBinaryFileAs(TestUnit, target);
    EXPECT_EQ(ReadFileBytes(target).size(), 10u);
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write |
                                                                 std::filesystem::perms::group_read);
}

TEST_F(BinaryFileTest, SaveThroughASymbolicLinkReplacesItsTarget) {
    const std::string real = PathOf("real.bin"), link = PathOf("link.bin");
    WriteFileBytes(real, std::string("old"));
    // A relative link target is resolved from the link's own folder, so "real.bin" is found
    // whatever the working directory is.
    std::filesystem::create_symlink("real.bin", link);
    const Bytes data = RandomBytes(20, 22);
    FillBuffer(data);
    SaveBinaryFileAs(TestUnit, link);
    // The link must survive and the data must land in the file behind it, so the save has to
    // resolve the link before it replaces anything.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), data);
}

}  // namespace
