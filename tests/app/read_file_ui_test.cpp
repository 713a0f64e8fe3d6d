// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a file chosen in the file dialog, on the running application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/buffer_commands.h"
#include "app/messages.h"
#include "buffer/buffer_fixture.h"
#include "buffer/page_buffer.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

// The file dialog stands at screen column 11, row 2: its input text at
// (15, 5), its list's entries from (15, 8) down. The status panel's values
// at screen column 1 + their panel column, row 15 + their panel row.
constexpr int kListX = 15, kListY = 8;

// Runs each test with a fresh temporary directory as the working folder, because the dialog lists
// that folder and names inside it are recorded relative to it.
class ReadFileTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CreatePageBuffer(TestUnit);
        // Starts with no pages, which CancelChangesNothing relies on when it expects a count of 0.
        TestUnit.BufferPages->FreeAll();
        char pattern[] = "/tmp/vertan-read-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // 4097 is 0x1001, the length the status panel shows as "01001".
        data = RandomBytes(4097, 7);
        WriteFileBytes(dir + "/data.bin", data);
        // One data byte, 41, at address 0, then the end record. The checksum BE brings 01 + 41 to
        // a multiple of 256.
        WriteFileBytes(dir + "/data.hex", std::string(":0100000041BE\r\n:00000001FF\r\n"));
        // E9 and E0 are not followed by continuation bytes, so the name is not valid UTF-8 and is
        // listed with question marks.
        WriteFileBytes(dir + "/d\xE9j\xE0.bin", Bytes{1, 2, 3});
        std::filesystem::create_directory(dir + "/sub");
        WriteFileBytes(dir + "/sub/inner.bin", Bytes(5000, 0x11));
        // Entries: 0 "../", 1 "sub/", 2 "data.bin", 3 "data.hex", 4 "d?j?.bin".
    }
    void TearDown() override {
        // Leaves the directory before it is deleted; the next test would otherwise start in a
        // folder that no longer exists.
        EXPECT_EQ(chdir(oldCwd), 0);
        std::filesystem::remove_all(dir);
        TestUnit.BufferPages->FreeAll();
        TestUnit.BufferLength = 0;
        AppFixture::TearDown();
    }

    // The input must be queued before this call, because the dialog consumes it while the command
    // runs. An empty script afterwards shows that the dialog did not close early and leave keys
    // unread.
    void Read() {
        ReadFileCommand(TestUnit, "*.*");
        EXPECT_TRUE(backend.Empty());
    }
    void Type(const std::string& text) {
        backend.PushText(text);
        backend.PushKey(kbEnter);
    }
    // The entry is a row of the list as displayed, so the same number means another file once the
    // folder changes.
    void DoubleClick(int entry) {
        backend.PushMouse(evMouseDown, kListX + 1, kListY + entry, mbLeftButton, true);
        backend.PushMouse(evMouseUp, kListX + 1, kListY + entry);
    }
    std::string Panel(int col, int row, int len) { return Text(1 + col, 15 + row, len); }

    char oldCwd[4096] = {};
    std::string dir;
    Bytes data;
};

TEST_F(ReadFileTest, TheDialogIsTheOpenFileDialog) {
    // Queued ahead of Esc so that it looks at the screen while the dialog is still open.
    backend.PushAction([&] {
        const std::string screen = backend.Dump();
        EXPECT_NE(screen.find(" Открыть файл "), std::string::npos) << screen;
        EXPECT_NE(screen.find(" Имя файла"), std::string::npos);
        EXPECT_NE(screen.find("Open"), std::string::npos);
        EXPECT_NE(screen.find("Cancel"), std::string::npos);
        EXPECT_NE(screen.find("Help"), std::string::npos);
        EXPECT_EQ(Text(15, 5, 3), "*.*");
    });
    backend.PushKey(kbEsc);
    Read();
}

TEST_F(ReadFileTest, ATypedNameLoadsAsTheFormatSays) {
    TestUnit.FileFormat = 1;
    Type("data.bin");
    Read();
    EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
    EXPECT_EQ(TestUnit.BufferLength, 4097);
    EXPECT_EQ(TestUnit.RunningSum, Sum16(data, data.size()));
    EXPECT_EQ(TestUnit.InputFileName, "data.bin");
    EXPECT_EQ(Panel(60, 1, 8), "data.bin");
    EXPECT_EQ(Panel(60, 4, 5), "01001");

    // The Intel HEX loader takes whatever name it is given.
    TestUnit.FileFormat = 2;
    Type("data.bin");
    Read();
    EXPECT_EQ(TestUnit.MessageText.rfind("Некорректный формат файла, строка 1: "_cp, 0), 0u) << TestUnit.MessageText;
    EXPECT_EQ(TestUnit.BufferLength, 0);
}

TEST_F(ReadFileTest, KeyboardAndMouseChooseFromTheList) {
    TestUnit.FileFormat = 2;
    // Moves from the input line to the list, where three steps down from entry 0 reach entry 3,
    // "data.hex".
    backend.PushKey(kbTab);
    for (int i = 0; i < 3; ++i) backend.PushKey(kbDown);
    backend.PushKey(kbEnter);
    Read();
    EXPECT_EQ(TestUnit.InputFileName, "data.hex");
    // The length is not the count of data bytes: one byte gives 4096, while the sum stays 0x41, so
    // the rest adds nothing to it.
    EXPECT_EQ(TestUnit.BufferLength, 4096);
    EXPECT_EQ(TestUnit.RunningSum, 0x41);

    TestUnit.FileFormat = 1;
    // The first double click opens the folder and keeps the dialog up; in the new list entry 0 is
    // "../" and entry 1 the file.
    DoubleClick(1);  // into "sub/"
    DoubleClick(1);  // "inner.bin"
    Read();
    EXPECT_EQ(TestUnit.InputFileName, "sub/inner.bin");
    EXPECT_EQ(TestUnit.BufferLength, 5000);
}

TEST_F(ReadFileTest, ANameThatIsNotUtf8OnDiskLoads) {
    TestUnit.FileFormat = 1;
    DoubleClick(4);
    Read();
    EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
    EXPECT_EQ(TestUnit.BufferLength, 3);
    EXPECT_EQ(TestUnit.RunningSum, 6);
    // The file opens by its real bytes, but the recorded name has a question mark for each
    // undecodable one.
    EXPECT_EQ(TestUnit.InputFileName, "d?j?.bin");
}

TEST_F(ReadFileTest, AMissingFileGetsTheLoadersMessageAndTouchesNothing) {
    // Loads a good file first, so there is a length and a name that the failed loads could
    // disturb.
    TestUnit.FileFormat = 1;
    Type("data.bin");
    Read();
    // Both loaders must report a missing file in the same words and keep the buffer, unlike a file
    // with bad contents.
    for (int16_t format : {1, 2}) {
        SCOPED_TRACE(format);
        TestUnit.FileFormat = format;
        Type("nosuch.bin");
        Read();
        EXPECT_EQ(TestUnit.MessageText, "   Файл  nosuch.bin  не найден"_cp);
        EXPECT_EQ(TestUnit.BufferLength, 4097);
        EXPECT_EQ(TestUnit.InputFileName, "data.bin");
    }
}

TEST_F(ReadFileTest, CancelChangesNothing) {
    TestUnit.FileFormat = 1;
    TestUnit.MessageText = "before";
    // Types a valid name without Enter, so only Esc keeps it from loading.
    backend.PushText("data.bin");
    backend.PushKey(kbEsc);
    Read();
    EXPECT_EQ(TestUnit.MessageText, "before");
    EXPECT_EQ(TestUnit.BufferPages->Count(), 0);
    EXPECT_EQ(TestUnit.InputFileName, "");
}

TEST_F(ReadFileTest, AFileOutsideTheWorkingFolderKeepsItsWholeName) {
    // A sibling of the temporary directory, not a file in it. It therefore keeps its full path,
    // and TearDown would not delete it, so the test does.
    const std::string other = dir + "-other.bin";
    WriteFileBytes(other, Bytes{9});
    TestUnit.FileFormat = 1;
    Type(other);
    Read();
    std::filesystem::remove(other);
    EXPECT_EQ(TestUnit.InputFileName, other);
    EXPECT_EQ(TestUnit.BufferLength, 1);
}

}  // namespace
