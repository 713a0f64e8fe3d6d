// SPDX-License-Identifier: GPL-3.0-or-later
// The prompts of the buffer commands on the running application: address
// range, file offset, buffer offset and the name of a file to save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/buffer_commands.h"
#include "app/messages.h"
#include "buffer/buffer_fixture.h"
#include "buffer/page_buffer.h"
#include "chips/list_readers.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

// The input box (60 x 8, centred on the desktop) has its label and input
// line on screen row 10; the status panel's values stand at screen column
// 1 + their panel column, row 15 + their panel row. The label's text begins
// at column 13, the input's text two cells after it.
constexpr int kPromptRow = 10, kLabelX = 13;

// Drives the commands through a script queued in advance: keys, text and checks go into the
// backend first, then the command is called and its prompts consume them in order. Checks queued
// between keys therefore run while a prompt is still open. An empty backend afterwards shows that
// the command read the whole script, neither ending early nor skipping a prompt.
class BufferCommandsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CreatePageBuffer(TestUnit);
        TestUnit.BufferPages->FreeAll();
    }
    void TearDown() override {
        TestUnit.BufferPages->FreeAll();
        // Reset together with the pages, so that no length remains for pages already freed.
        TestUnit.BufferLength = 0;
        AppFixture::TearDown();
    }

    // Ends with Enter, so scripts that type something and then cancel push the text and Esc
    // themselves.
    void Type(const std::string& text) {
        backend.PushText(text);
        backend.PushKey(kbEnter);
    }
    // The function runs later, inside the command, so anything it captures by reference must live
    // until the command returns.
    void Look(std::function<void()> f) { backend.PushAction(std::move(f)); }
    // The prompt shows the label (UTF-8) and an empty input line.
    void ExpectPrompt(const std::string& label) {
        // Captures by value because the label reference may be dead by the time the check runs.
        Look([=, this] {
            EXPECT_NE(backend.Dump().find(" Введите : "), std::string::npos) << backend.Dump();
            // CP866 has one byte per character, so its size is also the width in screen columns;
            // the UTF-8 label is longer, with two bytes per Cyrillic letter.
            const int len = static_cast<int>(Cp866(label).size());
            EXPECT_EQ(Text(kLabelX, kPromptRow, len), label) << backend.Dump();
            EXPECT_EQ(Text(kLabelX + len + 2, kPromptRow, 5), "     ") << backend.Dump();
        });
    }
    // Panel(20, 2, 5), for example, reads five cells from screen column 21, row 17.
    std::string Panel(int col, int row, int len) { return Text(1 + col, 15 + row, len); }

    // Four pages, page i filled with the byte i + 1.
    void FourPages() {
        for (int i = 0; i < 4; ++i) {
            uint8_t* page = TestUnit.BufferPages->AppendPage();
            std::fill(page, page + kPageSize, static_cast<uint8_t>(i + 1));
        }
        TestUnit.BufferLength = 4 * kPageSize;
        TestUnit.LastChunkLen = kPageSize;
        TestUnit.RunningSum = 0xBEEF;
    }
    // Identifies pages by their first byte: after FourPages the marks are 1, 2, 3, 4, and a
    // missing front page shows as a missing 1.
    std::vector<int> PageMarks() {
        std::vector<int> marks;
        for (int i = 0; i < TestUnit.BufferPages->Count(); ++i) marks.push_back(TestUnit.BufferPages->At(i)[0]);
        return marks;
    }
};

// Each refused entry brings the same prompt back with an empty line, which the next ExpectPrompt
// checks. The accepted start is not asked for again when the end is wrong. Start and end may be
// equal, and small hex letters are accepted.
TEST_F(BufferCommandsTest, AddressRangeKeepsInsideTheChipAndInOrder) {
    // The entries below are chosen for this size, whose last address is 7FFF.
    ASSERT_EQ(TestUnit.ChipSize, 0x8000);
    ExpectPrompt(" Начальный адрес  : ");
    Type("8000");  // one past the last address
    ExpectPrompt(" Начальный адрес  : ");
    Type("7FFF");
    ExpectPrompt(" Конечный адрес   : ");
    Type("7FFE");  // below the start
    ExpectPrompt(" Конечный адрес   : ");
    Type("x1");
    ExpectPrompt(" Конечный адрес   : ");
    Type("7fff");
    SetAddressRange(TestUnit);
    EXPECT_TRUE(backend.Empty());
    EXPECT_EQ(TestUnit.RangeStart, 0x7FFF);
    EXPECT_EQ(TestUnit.RangeEnd, 0x7FFF);
    EXPECT_EQ(Panel(20, 2, 5), "07FFF");
    EXPECT_EQ(Panel(28, 2, 5), "07FFF");
    EXPECT_EQ(TestUnit.MessageText, "");
}

TEST_F(BufferCommandsTest, AddressRangeCancelLeavesTheRangeAsItWas) {
    struct Case {
        const char* what;
        // Queues the keys; the prompts read them once SetAddressRange runs.
        std::function<void()> script;
    };
    const Case cases[] = {
        {"cancel at the start", [&] { backend.PushKey(kbEsc); }},
        {"cancel at the end",
         [&] {
             Type("200");
             backend.PushKey(kbEsc);
         }},
        {"bad start, then cancel",
         [&] {
             // 0x12345 lies past the chip's end, so the start prompt returns and takes the Esc.
             Type("12345");
             backend.PushKey(kbEsc);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUnit.RangeStart = 0x10;
        TestUnit.RangeEnd = 0x20;
        // Puts 00010 and 00020 on the panel before the command, so the checks below compare with a
        // known display.
        RefreshStatusPanel(TestUnit);
        c.script();
        SetAddressRange(TestUnit);
        EXPECT_TRUE(backend.Empty());
        EXPECT_EQ(TestUnit.RangeStart, 0x10);
        EXPECT_EQ(TestUnit.RangeEnd, 0x20);
        // The panel shows what is set, not the start typed before the Cancel.
        EXPECT_EQ(Panel(20, 2, 5), "00010");
        EXPECT_EQ(Panel(28, 2, 5), "00020");
    }
}

TEST_F(BufferCommandsTest, AddressesOfTheLargestChipTakeSixDigits) {
    TestUnit.ChipSize = kMaxChipUnits;
    Type("1000000");  // seven digits: the prompt takes six, 100000
    Type("FFFFFF");
    SetAddressRange(TestUnit);
    EXPECT_TRUE(backend.Empty());
    EXPECT_EQ(TestUnit.RangeStart, 0x100000);
    EXPECT_EQ(TestUnit.RangeEnd, 0xFFFFFF);
    // Six-digit addresses keep the columns of the five-digit ones: the start at 20, two blanks,
    // the end at 28.
    EXPECT_EQ(Panel(20, 2, 14), "100000  FFFFFF");
}

// Unlike the buffer offset, this value is kept exactly as typed, with no rounding to a page: 1001
// stays 0x1001. An entry that is not hex repeats the prompt, and Esc keeps the last value.
TEST_F(BufferCommandsTest, FileOffsetTakesAnyHexNumber) {
    ExpectPrompt(" Cмещение в файле : ");
    Type("1G");
    ExpectPrompt(" Cмещение в файле : ");
    Type("1001");
    SetFileOffset(TestUnit);
    EXPECT_EQ(TestUnit.FileOffset, 0x1001);
    EXPECT_EQ(Panel(60, 3, 5), "01001");

    Type("fffff");
    SetFileOffset(TestUnit);
    EXPECT_EQ(TestUnit.FileOffset, 0xFFFFF);

    Type("FFFFFF");
    SetFileOffset(TestUnit);
    EXPECT_EQ(TestUnit.FileOffset, 0xFFFFFF);
    EXPECT_EQ(Panel(60, 3, 6), "FFFFFF");

    backend.PushKey(kbEsc);
    SetFileOffset(TestUnit);
    EXPECT_EQ(TestUnit.FileOffset, 0xFFFFFF);
    EXPECT_TRUE(backend.Empty());
}

// The offset is divided by the page size of 4096 and the remainder is ignored: 0FFF drops nothing,
// while 3fff drops three pages and leaves 16384 - 12288 = 4096 bytes.
TEST_F(BufferCommandsTest, BufferOffsetDropsWholePagesFromTheFront) {
    struct Case {
        const char* typed;
        std::vector<int> pages;
        int32_t length;
        const char* shownLength;
    };
    const Case cases[] = {
        {"0FFF", {1, 2, 3, 4}, 16384, "04000"},
        {"1000", {2, 3, 4}, 12288, "03000"},
        {"2000", {3, 4}, 8192, "02000"},
        {"3fff", {4}, 4096, "01000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The previous case removed pages, so each one starts from a fresh set of four.
        TestUnit.BufferPages->FreeAll();
        FourPages();
        // Changed behind the panel's back: the command's redraw shows it.
        TestUnit.RangeEnd = 0x1234;
        ExpectPrompt(" Cмещение в буфере : ");
        Type(c.typed);
        SetBufferOffset(TestUnit);
        EXPECT_TRUE(backend.Empty());
        EXPECT_EQ(PageMarks(), c.pages);
        EXPECT_EQ(TestUnit.BufferLength, c.length);
        // Pages leave from the front, so the fill of the last page does not change; the sum is not
        // recomputed either.
        EXPECT_EQ(TestUnit.LastChunkLen, kPageSize);
        EXPECT_EQ(TestUnit.RunningSum, 0xBEEF);
        EXPECT_EQ(Panel(60, 4, 5), c.shownLength);
        EXPECT_EQ(Panel(20, 3, 4), "BEEF");
        EXPECT_EQ(Panel(28, 2, 5), "01234");
    }
}

TEST_F(BufferCommandsTest, BufferOffsetReachesPastTheFirstMebibyte) {
    // 2 MiB: page i begins with the byte i mod 256, the page after the
    // first MiB with 0.
    for (int i = 0; i < 512; ++i) TestUnit.BufferPages->AppendPage()[0] = static_cast<uint8_t>(i);
    TestUnit.BufferLength = 0x200000;
    TestUnit.LastChunkLen = kPageSize;
    // Runs while the prompt is open, so it sees the length before anything is dropped.
    Look([&] { EXPECT_EQ(Panel(60, 4, 6), "200000"); });
    Type("100000");
    SetBufferOffset(TestUnit);
    EXPECT_TRUE(backend.Empty());
    // 0x100000 / 4096 = 256 of the 512 pages go. The first bytes repeat every 256 pages, so it is
    // the count that tells the halves apart.
    EXPECT_EQ(TestUnit.BufferPages->Count(), 256);
    EXPECT_EQ(TestUnit.BufferPages->At(0)[0], 0);
    EXPECT_EQ(TestUnit.BufferPages->At(1)[0], 1);
    EXPECT_EQ(TestUnit.BufferLength, 0x100000);
    EXPECT_EQ(Panel(60, 4, 7), "100000 ");
}

// 4000 hex equals the length of 16384, one past the last valid offset 3FFF. The refusal repeats
// the prompt, so the script needs an Esc to get out of the command.
TEST_F(BufferCommandsTest, BufferOffsetRefusesTheEndOfTheBuffer) {
    FourPages();
    Type("4000");
    ExpectPrompt(" Cмещение в буфере : ");
    backend.PushKey(kbEsc);
    SetBufferOffset(TestUnit);
    EXPECT_EQ(PageMarks(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(TestUnit.BufferLength, 16384);

    // An empty buffer takes no offset at all.
    TestUnit.BufferPages->FreeAll();
    TestUnit.BufferLength = 0;
    // Even 0 is not below a length of 0, so it is refused too.
    Type("0");
    ExpectPrompt(" Cмещение в буфере : ");
    backend.PushKey(kbEsc);
    SetBufferOffset(TestUnit);
    EXPECT_TRUE(backend.Empty());
    EXPECT_EQ(TestUnit.BufferPages->Count(), 0);
}

// Adds a temporary directory, made current so that the bare names typed at the prompt land there,
// and a buffer of 100 bytes on a single page.
class SaveCommandsTest : public BufferCommandsTest {
protected:
    void SetUp() override {
        BufferCommandsTest::SetUp();
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/vertan-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        uint8_t* page = TestUnit.BufferPages->AppendPage();
        for (int i = 0; i < 100; ++i) page[i] = static_cast<uint8_t>(i);
        TestUnit.BufferLength = 100;
        TestUnit.LastChunkLen = 100;
    }
    void TearDown() override {
        // Leave the directory before deleting it; otherwise the process would stand in a removed
        // directory and the next getcwd would fail.
        EXPECT_EQ(chdir(oldCwd), 0);
        std::filesystem::remove_all(dir);
        BufferCommandsTest::TearDown();
    }
    // Directory order is unspecified, so compare the result directly only when at most one file is
    // expected.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
    char oldCwd[4096] = {};
    std::string dir;
};

TEST_F(SaveCommandsTest, TheNamePromptTakesFifteenCharacters) {
    TestUnit.FileFormat = 1;
    Look([&] { EXPECT_NE(Row(kPromptRow).find("Имя файла "), std::string::npos) << backend.Dump(); });
    // Twenty characters, of which the prompt keeps the first 15, a to o; the extension is lost
    // with the rest.
    Type("abcdefghijklmnop.bin");
    WriteFileCommand(TestUnit);
    EXPECT_EQ(Files(), std::vector<std::string>{"abcdefghijklmno"});
    EXPECT_EQ(ReadFileBytes(dir + "/abcdefghijklmno").size(), 100u);
    EXPECT_EQ(TestUnit.OutputFileName, "abcdefghijklmno");
    EXPECT_EQ(TestUnit.MessageText, "Файл сохранен успешно"_cp);
}

TEST_F(SaveCommandsTest, TheFormatChoosesTheWriter) {
    TestUnit.FileFormat = 2;
    Type("out.hex");
    WriteFileCommand(TestUnit);
    const std::string text = ReadFileText(dir + "/out.hex");
    // Byte count 10, address 0000, type 00 and the first data byte 00.
    EXPECT_EQ(text.substr(0, 11), ":1000000000");
    // A record of 16 bytes takes 1 + 8 + 32 + 2 characters plus CR LF, 45 in all. 256 of them
    // cover the full 4096-byte page, not just the 100 bytes in use; the end record adds 11 + 2.
    // The binary writer below stops at 100.
    EXPECT_EQ(text.size(), 256u * 45 + 13);  // 256 records and the end record, CR LF each
    EXPECT_EQ(TestUnit.OutputFileName, "out.hex");

    TestUnit.FileFormat = 1;
    Type("out.bin");
    WriteFileCommand(TestUnit);
    EXPECT_EQ(ReadFileBytes(dir + "/out.bin").size(), 100u);
}

TEST_F(SaveCommandsTest, CancelOrAnEmptyNameSavesNothingAndSaysNothing) {
    for (int16_t format : {1, 2}) {
        SCOPED_TRACE(format);
        TestUnit.FileFormat = format;
        TestUnit.MessageText.clear();
        // Text without Enter: the Esc that follows must discard a name already typed.
        backend.PushText("never.bin");
        backend.PushKey(kbEsc);
        WriteFileCommand(TestUnit);
        // Enter on an untouched input line gives the empty name.
        backend.PushKey(kbEnter);
        WriteFileCommand(TestUnit);
        EXPECT_TRUE(backend.Empty());
        EXPECT_TRUE(Files().empty());
        EXPECT_EQ(TestUnit.MessageText, "");
        EXPECT_EQ(TestUnit.OutputFileName, "");
    }
    // The direct routines behave alike.
    backend.PushKey(kbEsc);
    // Called without going through FileFormat; each routine shows its own prompt and takes one
    // Esc.
    SaveBinaryFile(TestUnit);
    backend.PushKey(kbEsc);
    SaveHexFile(TestUnit);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
