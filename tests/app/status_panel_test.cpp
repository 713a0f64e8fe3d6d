// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel's layout, read back from the screen cells.
#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/status_panel.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/program.h"

namespace {

// Panel cell (column, row) on the screen: the window stands at desktop row 13
// (screen row 14), the panel one cell inside its frame.
constexpr int kPanelX = 1, kPanelY = 15;

// Tests give positions inside the panel, and the helpers add the panel's origin on the screen.
// Panel cell (20, 1), the chip name, is screen column 21, row 16.
class StatusPanelTest : public AppFixture {
protected:
    std::string At(int col, int row, int len) { return Text(kPanelX + col, kPanelY + row, len); }
    uint8_t AttrAt(int col, int row) { return Attr(kPanelX + col, kPanelY + row); }
    // The tests change fields of TestUnit directly and then call this to bring the panel in line
    // with them.
    void Refresh() { RefreshStatusPanel(TestUnit); }
};

TEST_F(StatusPanelTest, ItemsStandAtTheirColumnsRowsAndColours) {
    TestUnit.PacketText = "07 11 45 00 00 00 00 0F FF 64 ";
    // Texts in the state are held as CP866, one byte per character, while the expected texts of
    // the table are UTF-8.
    TestUnit.MessageText = "Ждите ..."_cp;
    TestUnit.InputFileName = "in.bin";
    TestUnit.OutputFileName = "out.hex";
    Refresh();
    struct Item {
        int col, row;
        const char* text;
        uint8_t attr;
    };
    const Item items[] = {
        {12, 0, "<  Устройство  >", 0x1A},
        {33, 0, " < ВЕРТАН > ", 0x31},
        {4, 1, "Микросхема", 0x1F},
        {20, 1, "27C256", 0x1E},
        {4, 2, "Адрес (нач,кон)", 0x1F},
        {4, 3, "Контр.сумма/ид.", 0x1F},
        {20, 2, "00000", 0x1E},
        {28, 2, "07FFF", 0x1E},
        {20, 3, "0000", 0x1E},
        {4, 5, "Напр. прогр.", 0x1F},
        {4, 4, "Алгоритм ", 0x1F},
        {20, 5, "Vpp=12.50V, Vcc=5.00V", 0x1E},
        {20, 4, "QUICK PULSE", 0x1E},
        {50, 0, "<   Файл   >", 0x1A},
        {44, 1, "Входной ", 0x1F},
        {44, 2, "Выходной", 0x1F},
        {60, 1, "in.bin", 0x1E},
        {60, 2, "out.hex", 0x1E},
        {44, 3, "Начало/Формат ", 0x1F},
        {68, 3, "BIN", 0x1E},
        {60, 3, "00000", 0x1E},
        {44, 4, "Размер буфера", 0x1F},
        {60, 4, "00000", 0x1E},
        {14, 6, "07 11 45 00 00 00 00 0F FF 64 ", 0x1A},
        {44, 5, "Посл. порт", 0x1F},
        {60, 5, "COM1", 0x1E},
        {4, 7, "Cообщение >>>", 0x1A},
        {20, 7, "Ждите ...", 0x71},
    };
    for (const Item& it : items) {
        SCOPED_TRACE(it.text);
        const std::string text = it.text;
        // The length must be in screen cells, so it is taken from the CP866 form. "Выходной" is 8
        // cells but 16 bytes in UTF-8.
        const int len = static_cast<int>(Cp866(text).size());
        EXPECT_EQ(At(it.col, it.row, len), text);
        // Only the colour of the item's first cell is compared.
        EXPECT_EQ(AttrAt(it.col, it.row), it.attr);
    }
    // The background between the items is light grey on blue.
    EXPECT_EQ(At(0, 0, 4), "    ");
    EXPECT_EQ(AttrAt(0, 0), 0x17);
    // The first letter of the message heading is the Latin C.
    EXPECT_EQ(Screen().cells[kPanelY + 7][kPanelX + 4].ch, 'C');
}

TEST_F(StatusPanelTest, NumbersShowZeroFilled) {
    TestUnit.RangeStart = 0;
    TestUnit.RangeEnd = 0x1FFFF;
    TestUnit.RunningSum = 0xA5;
    TestUnit.BufferLength = 0x4000;
    TestUnit.FileOffset = 0x1001;
    TestUnit.IdBytes[0] = 0x1F;
    // An identification byte of 0 shows as two blanks, not as "00", while its neighbours keep
    // their columns.
    TestUnit.IdBytes[1] = 0x00;
    TestUnit.IdBytes[2] = 0x51;
    Refresh();
    EXPECT_EQ(At(20, 2, 5), "00000");
    EXPECT_EQ(At(28, 2, 5), "1FFFF");
    EXPECT_EQ(At(20, 3, 4), "00A5");
    EXPECT_EQ(At(28, 3, 2), "1F");
    EXPECT_EQ(At(31, 3, 2), "  ");
    EXPECT_EQ(At(34, 3, 2), "51");
    EXPECT_EQ(At(60, 4, 5), "04000");
    EXPECT_EQ(At(60, 3, 5), "01001");
}

TEST_F(StatusPanelTest, NumbersPastFiveDigitsShowWhole) {
    // Up to FFFFF the five-digit fields as ever; past them every digit,
    // the items after them staying where they are.
    const struct {
        int32_t value;
        const char* shown;
    } cases[] = {{0xFFFFF, "FFFFF  "}, {0x100000, "100000 "}, {0xFFFFFF, "FFFFFF "}, {0x1000000, "1000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TestUnit.BufferLength = c.value;
        TestUnit.FileOffset = c.value;
        // One less than the end keeps the range in order and tests the start field with different
        // widths: for 0x100000 the start is FFFFF, still five digits.
        TestUnit.RangeStart = c.value - 1;
        TestUnit.RangeEnd = c.value;
        TestUnit.FormatText = "HEX";
        Refresh();
        // Seven cells are read so that the blanks after a shorter number are checked too.
        EXPECT_EQ(At(60, 4, 7), c.shown);
        EXPECT_EQ(At(60, 3, 7), c.shown);
        // Seven digits from column 60 end at column 66, so the format at column 68 must stay
        // untouched.
        EXPECT_EQ(At(68, 3, 3), "HEX");
        EXPECT_EQ(At(28, 2, 7), c.shown);
        EXPECT_EQ(At(44, 2, 8), "Выходной");
    }
    TestUnit.RangeStart = 0x100000;
    Refresh();
    // Six digits fill columns 20 to 25; the two blanks up to the range end at column 28 must
    // remain.
    EXPECT_EQ(At(20, 2, 8), "100000  ");
}

// The last address is the length rounded up to a whole 256 bytes, less one. For 257 that is 512 -
// 1 = 0x1FF, for 0x10000 it is 0xFFFF, and an empty buffer gives -1.
TEST_F(StatusPanelTest, ViewerLastFollowsTheBufferLength) {
    const struct {
        int32_t length, last;
    } cases[] = {{0x10001, 0x100FF}, {0x10000, 0xFFFF}, {0, -1}, {1, 0xFF}, {257, 0x1FF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TestUnit.BufferLength = c.length;
        Refresh();
        EXPECT_EQ(TestUnit.ViewerLast, c.last);
    }
}

TEST_F(StatusPanelTest, PortTextCarriesTurbo) {
    TestUnit.PortIndex = 1;
    TestUnit.TurboMode = 1;
    Refresh();
    EXPECT_EQ(At(60, 5, 10), "COM2-TURBO");
    TestUnit.PortIndex = 0;
    TestUnit.TurboMode = 0;
    Refresh();
    // All ten cells are compared, because the shorter text must also wipe the "-TURBO" shown
    // before.
    EXPECT_EQ(At(60, 5, 10), "COM1      ");
}

TEST_F(StatusPanelTest, LongTextsAreCutAtThePanelEdge) {
    std::string msg;
    // The letters run in order, so a text cut at the wrong end or shifted by a cell does not
    // match.
    for (int i = 0; i < 70; ++i) msg += static_cast<char>('A' + i % 26);
    ShowStatusMessage(TestUnit, msg);
    // The panel is 78 cells wide and the message starts at column 20, which leaves 78 - 20 = 58.
    EXPECT_EQ(At(20, 7, 58), msg.substr(0, 58));
    // The frame of the (active) window is still there right after the 58th character.
    EXPECT_EQ(Screen().cells[kPanelY + 7][kPanelX + 78].ch, 0xBA);

    TestUnit.InputFileName = "abcdefghijklmnopqrstuvwxyz0123";
    Refresh();
    // From column 60 the same edge leaves 18 characters; the name in the state is longer.
    EXPECT_EQ(At(60, 1, 18), "abcdefghijklmnopqr");
}

TEST_F(StatusPanelTest, ClicksOnThePanelAndAltF3ChangeNothing) {
    ShowStatusMessage(TestUnit, "keep");
    const std::string before = backend.Dump();
    // Screen cell (30, 17) is column 29, row 2 of the panel, so the click does fall on it.
    backend.PushMouse(evMouseDown, 30, 17, mbLeftButton);
    backend.PushMouse(evMouseUp, 30, 17, 0);
    // Alt-F3 is the usual Turbo Vision key for closing a window; this one must ignore it.
    backend.PushKey(kbAltF3);
    Pump();
    EXPECT_EQ(backend.Dump(), before);
    EXPECT_EQ(TestUnit.MessageText, "keep");
    ASSERT_NE(TestUnit.ParamWindow, nullptr);
    EXPECT_EQ(TestUnit.ParamWindow->owner, TProgram::deskTop);
    EXPECT_EQ(TestUnit.ParamWindow->flags, 0);
}

TEST_F(StatusPanelTest, ConfirmationAnswers) {
    // The key is queued first because the question waits for its answer and does not return to the
    // test before that.
    backend.PushKey(kbEsc);
    AskConfirmation(TestUnit, "?");
    EXPECT_EQ(TestUnit.AskAnswer, cmCancel);
    backend.PushKey(kbEnter);
    AskConfirmation(TestUnit, "?");
    EXPECT_EQ(TestUnit.AskAnswer, cmOK);
}

TEST_F(StatusPanelTest, OperationWindowShowsNameAndTrack) {
    TestUnit.OperationName = "\"Чтение\""_cp;
    OpenProgressWindow(TestUnit);
    ASSERT_NE(TestUnit.ProgressWindow, nullptr);
    // Window at desktop (20,8): screen (20,9); the view one cell inside.
    EXPECT_EQ(Text(21 + 2, 10 + 2, 30), " Выполняется операция \"Чтение\"");
    EXPECT_EQ(Attr(23, 12), 0x1E);
    // The track: 32 cells of ▒ from screen column 25, row 16 (1-based).
    std::string track;
    // Each ▒ is three bytes in UTF-8 but one cell on the screen, hence the length of 32 below.
    for (int i = 0; i < 32; ++i) track += "▒";
    EXPECT_EQ(Text(24, 15, 32), track);
    EXPECT_EQ(Attr(24, 15), 0x71);
    // The cells just before and after the track, 23 and 24 + 32 = 56, must be blank, so the track
    // is exactly 32 long.
    EXPECT_EQ(Screen().cells[15][23].ch, ' ');
    EXPECT_EQ(Screen().cells[15][56].ch, ' ');
    CloseProgressWindow(TestUnit);
    EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
    // Clearing the pointer is not enough: the window's text must also be gone from the screen.
    EXPECT_NE(Text(23, 12, 11), " Выполняетс");
}

}  // namespace
