// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer viewer and hex editor on the running application: row texts,
// cursor steps, paging, hex entry, mouse, closing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/buffer_viewer.h"
#include "app/messages.h"
#include "buffer/page_buffer.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

// The viewer window stands at screen rows 1..18: its text row r at screen
// row 2 + r, text column c at screen column 1 + c.
constexpr int kLeft = 1, kTop = 2;

std::string Glyphs(const std::string& cp866) {
    std::string out;
    for (char c : cp866) AppendUtf8(out, Cp866Glyph(static_cast<uint8_t>(c)));
    return out;
}

class ViewerTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        CreatePageBuffer(TestUnit);
        TestUnit.BufferPages->FreeAll();
    }
    void TearDown() override {
        FreeViewerRows(TestUnit);
        TestUnit.BufferPages->FreeAll();
        TestUnit.BufferLength = 0;
        AppFixture::TearDown();
    }

    // A buffer of `length` bytes as a binary load leaves it: byte i is i mod
    // 256, the rest of the last page 0xFF.
    void Fill(int32_t length) {
        TestUnit.BufferPages->FreeAll();
        for (int32_t at = 0; at < length; at += kPageSize) {
            uint8_t* page = TestUnit.BufferPages->AppendPage();
            for (int32_t i = 0; i < kPageSize && at + i < length; ++i) page[i] = static_cast<uint8_t>(at + i);
        }
        TestUnit.BufferLength = length;
        TestUnit.LastChunkLen = static_cast<uint16_t>(length - (length - 1) / kPageSize * kPageSize);
    }
    uint8_t Byte(int32_t offset) { return TestUnit.BufferPages->At(offset / kPageSize)[offset % kPageSize]; }

    // The text cursor in viewer coordinates.
    TPoint Cur() const {
        const TPoint g = Screen().cursor;
        return {g.x - kLeft, g.y - kTop};
    }
    std::string ViewText(int col, int row, int len) { return Text(kLeft + col, kTop + row, len); }

    // While the viewer is open: keys, then a look.
    void Keys(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) backend.PushKey(k);
    }
    void Look(std::function<void()> f) { backend.PushAction(std::move(f)); }
    void Click(int col, int row) {
        backend.PushMouse(evMouseDown, kLeft + col, kTop + row);
        backend.PushMouse(evMouseUp, kLeft + col, kTop + row);
    }
    void ExpectCursor(int col, int row, int page) {
        Look([=, this] {
            EXPECT_TRUE(Screen().cursorVisible);
            EXPECT_EQ(Cur(), (TPoint{col, row}));
            EXPECT_EQ(TestUnit.ScreenPage, page);
        });
    }
    // Runs the viewer over the script pushed so far, then Esc.
    void RunViewer() {
        backend.PushKey(kbEsc);
        ViewBufferCommand(TestUnit);
        EXPECT_TRUE(backend.Empty());
    }
};

TEST_F(ViewerTest, RowTextOfTheFirstSixteenBytes) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
    std::string chars(reinterpret_cast<const char*>(bytes), 16);
    const std::string expected =
        std::string(" 00000  ") + " 00 01 02 03 04 05 06 07" + " " + " 08 09 0A 0B 0C 0D 0E 0F" + "   " + chars;
    EXPECT_EQ(expected.size(), 76u);
    EXPECT_EQ(ViewerRowText(0, bytes), expected);
    // From 1 MiB on the sixth digit takes the leading blank's column.
    const struct {
        int32_t offset;
        const char* head;
    } heads[] = {{0xFFFF0, " FFFF0  "}, {0x100000, "100000  "}, {0x123450, "123450  "}, {0xFFFFF0, "FFFFF0  "}};
    for (const auto& h : heads) {
        EXPECT_EQ(ViewerRowText(h.offset, bytes).substr(0, 8), h.head);
        EXPECT_EQ(ViewerRowText(h.offset, bytes).substr(8), expected.substr(8));
    }

    Fill(4096);
    Look([&] {
        EXPECT_EQ(ViewText(0, 0, 76), Glyphs(expected)) << backend.Dump();
        EXPECT_EQ(ViewText(0, 15, 8), " 000F0  ");
        EXPECT_EQ(Attr(kLeft, kTop), 0x1E);  // scroller text of the blue window
        EXPECT_NE(Row(1).find("Просмотр содержимого буфера"), std::string::npos);
    });
    RunViewer();
    EXPECT_EQ(TestUnit.MessageText, "Для выхода из окна просмотра нажмите - Esc"_cp);
}

TEST_F(ViewerTest, CursorStepsOverBlanksRowsAndScreenPages) {
    Fill(512);              // two screen pages
    ExpectCursor(9, 0, 1);  // where the first drawing puts it
    Keys({kbLeft});
    ExpectCursor(9, 0, 1);  // nothing before the first digit of the buffer
    Keys({kbRight});
    ExpectCursor(10, 0, 1);
    Keys({kbRight});
    ExpectCursor(12, 0, 1);  // over the blank between bytes
    Keys({kbLeft});
    ExpectCursor(10, 0, 1);
    Click(31, 0);
    Keys({kbRight});
    ExpectCursor(34, 0, 1);  // over the double blank
    Keys({kbLeft});
    ExpectCursor(31, 0, 1);
    Keys({kbEnd, kbRight});
    ExpectCursor(9, 1, 1);  // on to the next row
    Keys({kbLeft});
    ExpectCursor(56, 0, 1);
    Keys({kbCtrlEnd, kbEnd, kbRight});
    ExpectCursor(9, 0, 2);  // on to the next screen page
    Look([&] { EXPECT_EQ(ViewText(0, 0, 8), " 00100  "); });
    Keys({kbLeft});
    ExpectCursor(56, 15, 1);  // back to the end of the previous one
    Keys({kbDown});
    ExpectCursor(56, 0, 2);
    Keys({kbUp});
    ExpectCursor(56, 15, 1);
    Keys({kbCtrlPgDn, kbCtrlEnd, kbEnd, kbRight, kbDown});
    ExpectCursor(56, 15, 2);  // the end of the last screen page holds
    Keys({kbHome});
    ExpectCursor(9, 15, 2);
    Keys({kbCtrlHome});
    ExpectCursor(9, 0, 2);
    Keys({kbCtrlPgUp});
    ExpectCursor(9, 0, 1);  // page keys leave the cursor where it is
    Keys({kbUp});
    ExpectCursor(9, 0, 1);
    RunViewer();
}

TEST_F(ViewerTest, HexDigitsOverwriteNibblesAndRunOn) {
    Fill(256);
    TestUnit.RunningSum = 0x1234;
    RefreshStatusPanel(TestUnit);
    backend.PushText("41");
    ExpectCursor(12, 0, 1);
    Look([&] {
        EXPECT_EQ(Byte(0), 0x41);
        EXPECT_EQ(ViewText(9, 0, 2), "41");
        EXPECT_EQ(ViewText(60, 0, 1), "A");
    });
    Click(31, 0);
    backend.PushText("c");  // small letters count as capitals
    ExpectCursor(34, 0, 1);
    Look([&] {
        EXPECT_EQ(Byte(7), 0x0C);
        EXPECT_EQ(ViewText(30, 0, 2), "0C");
    });
    // Typing runs on across rows.
    Click(56, 0);
    backend.PushText("E");
    ExpectCursor(9, 1, 1);
    Look([&] { EXPECT_EQ(Byte(15), 0x0E); });
    // Other keys, and digits off the hex columns, change nothing.
    Click(70, 1);
    backend.PushText("5g");
    Keys({kbF8});
    ExpectCursor(70, 1, 1);
    Look([&] { EXPECT_EQ(Byte(16 + 10), 16 + 10); });
    // The last digit of the last screen page stays where it is.
    Keys({kbCtrlEnd, kbEnd});
    backend.PushText("7");
    ExpectCursor(56, 15, 1);
    Look([&] { EXPECT_EQ(Byte(255), 0xF7); });
    RunViewer();

    // Length and sum stay; the panel still shows the old sum.
    EXPECT_EQ(TestUnit.BufferLength, 256);
    EXPECT_EQ(TestUnit.RunningSum, 0x1234);
    EXPECT_EQ(Text(21, 18, 4), "1234");
}

TEST_F(ViewerTest, PagingStaysInsideTheBuffer) {
    struct Case {
        int32_t length;
        std::vector<uint16_t> keys;
        int page;
        const char* firstOffset;
    };
    const Case cases[] = {
        {1, {kbPgDn}, 1, " 00000  "},
        {1, {kbCtrlPgDn}, 1, " 00000  "},
        {257, {kbPgDn}, 2, " 00100  "},
        {257, {kbPgDn, kbPgDn}, 2, " 00100  "},
        {257, {kbCtrlPgDn, kbPgUp}, 1, " 00000  "},
        {257, {kbPgUp}, 1, " 00000  "},
        {0x2001, {kbCtrlPgDn}, 33, " 02000  "},
        {0x2001, {kbCtrlPgDn, kbCtrlPgUp}, 1, " 00000  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + " page " + std::to_string(c.page));
        Fill(c.length);
        Keys(c.keys);
        Look([&] {
            EXPECT_EQ(TestUnit.ScreenPage, c.page);
            EXPECT_EQ(ViewText(0, 0, 8), c.firstOffset);
            EXPECT_EQ(ViewText(0, 15, 6), std::string(c.firstOffset).substr(0, 4) + "F0");
        });
        RunViewer();
    }
}

TEST_F(ViewerTest, OffsetsPastOneMebibyteShowSixDigits) {
    struct Case {
        int32_t length;
        int page;
        const char* first;
        const char* last;  // the last row's offset and its first byte
    };
    const Case cases[] = {
        {0x100000, 4096, " FFF00  ", " FFFF0   F0"},
        {0x100001, 4097, "100000  ", "1000F0   FF"},
        {0xFFFFFF, 65536, "FFFF00  ", "FFFFF0   F0"},
        {0x1000000, 65536, "FFFF00  ", "FFFFF0   F0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        Fill(c.length);
        Keys({kbCtrlPgDn});
        Look([&] {
            EXPECT_EQ(TestUnit.ScreenPage, c.page);
            EXPECT_EQ(ViewText(0, 0, 11), std::string(c.first) + " 00");
            EXPECT_EQ(ViewText(0, 15, 11), c.last);
        });
        // A digit typed on the last page goes to its byte.
        Keys({'A'});
        RunViewer();
        EXPECT_EQ(Byte((c.page - 1) * 256), 0xA0);
    }
}

TEST_F(ViewerTest, OneByteBufferShowsTheRestOfItsPage) {
    Fill(1);
    Look([&] {
        EXPECT_EQ(ViewText(8, 0, 6), " 00 FF");
        EXPECT_EQ(ViewText(54, 15, 6), " FF   ");
    });
    RunViewer();
}

TEST_F(ViewerTest, MouseMovesTheCursorOnlyOverTheRows) {
    Fill(256);
    // A drag: each position on the way becomes the cursor.
    backend.PushMouse(evMouseDown, kLeft + 12, kTop + 3);
    backend.PushMouse(evMouseMove, kLeft + 20, kTop + 4);
    Look([&] { EXPECT_EQ(Cur(), (TPoint{20, 4})); });
    backend.PushMouse(evMouseMove, kLeft + 22, kTop + 5);
    backend.PushMouse(evMouseUp, kLeft + 22, kTop + 5);
    ExpectCursor(22, 5, 1);

    // Zoomed to the whole screen, the rows below the 16th stay blank and
    // take no cursor.
    backend.PushMouse(evMouseDown, 76, 1);  // the zoom icon of the frame
    backend.PushMouse(evMouseUp, 76, 1);
    Look([&] {
        EXPECT_EQ(Text(1, 16, 8), " 000F0  ") << backend.Dump();
        EXPECT_EQ(Text(1, 17, 78), std::string(78, ' '));
    });
    backend.PushMouse(evMouseDown, 10, 20);
    backend.PushMouse(evMouseUp, 10, 20);
    Look([&] { EXPECT_EQ(Screen().cursor, (TPoint{1 + 22, 1 + 5})); });
    RunViewer();
}

TEST_F(ViewerTest, EscAndTheCloseIconEndIt) {
    Fill(16);
    RunViewer();
    EXPECT_EQ(Row(1).find("Просмотр"), std::string::npos) << backend.Dump();

    // The close icon of the frame, at columns 2..4 of its top row.
    backend.PushMouse(evMouseDown, 3, 1);
    backend.PushMouse(evMouseUp, 3, 1);
    ViewBufferCommand(TestUnit);
    EXPECT_TRUE(backend.Empty());
    EXPECT_EQ(Row(1).find("Просмотр"), std::string::npos);

    // Every opening starts again at screen page 1, cursor on the first digit.
    Fill(4096);
    Keys({kbPgDn, kbDown, kbRight});
    RunViewer();
    ExpectCursor(9, 0, 1);
    RunViewer();
}

TEST_F(ViewerTest, AnEmptyBufferOpensNothing) {
    TestUnit.BufferLength = 0;
    ViewBufferCommand(TestUnit);
    EXPECT_EQ(TestUnit.MessageText, "Ошибка ! Буфер пуст"_cp);
    EXPECT_NE(Text(21, 22, 19).find("Ошибка ! Буфер пуст"), std::string::npos) << backend.Dump();
    EXPECT_EQ(Row(1).find("Просмотр"), std::string::npos);
}

}  // namespace
