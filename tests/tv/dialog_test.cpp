// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes, the input box and dialog focus, on a bare application.
#include <gtest/gtest.h>

#include <memory>

#include "support/bare_app.h"
#include "term/memory_backend.h"
#include "tv/tv.h"

namespace {

using DialogTest = BareAppTest;

TEST_F(DialogTest, InputBoxTakesTypedTextUpToItsLimit) {
    std::string text;
    // The script is queued before the call because InputBox returns only once the dialog has
    // ended. With a limit of 5 the sixth letter, "f", is dropped.
    backend.PushText("abcdef");
    backend.PushKey(kbEnter);
    EXPECT_EQ(InputBox("Введите :"_cp, "Имя файла "_cp, text, 5), cmOK);
    EXPECT_EQ(text, "abcde");
}

TEST_F(DialogTest, InputBoxEditsAndCancelKeepsTheText) {
    std::string text = "keep";
    backend.PushText("xy");
    // The typed letters change only the dialog's own copy; after Esc the caller's string must
    // still hold its old value.
    backend.PushKey(kbEsc);
    EXPECT_EQ(InputBox("T", "L", text, 10), cmCancel);
    EXPECT_EQ(text, "keep");

    text = "12";
    // The start value is selected: typing replaces it; Backspace and Home edit.
    backend.PushText("7F");
    // Backspace turns "7F" into "7", Home moves in front of it, and the "0" is inserted there
    // rather than typed over it: "07".
    backend.PushKey(kbBack);
    backend.PushKey(kbHome);
    backend.PushText("0");
    backend.PushKey(kbEnter);
    EXPECT_EQ(InputBox("T", "L", text, 5), cmOK);
    EXPECT_EQ(text, "07");
}

TEST_F(DialogTest, InputBoxShowsTitleLabelAndButtons) {
    std::string text;
    std::string screen;
    // The action runs when the script reaches it, while the box is still on the screen; a dump
    // after InputBox returns would come too late.
    backend.PushAction([&] { screen = backend.Dump(); });
    backend.PushKey(kbEsc);
    InputBox("Введите :"_cp, " Начальный адрес  : "_cp, text, 5);
    EXPECT_NE(screen.find("Введите :"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" Начальный адрес  : "), std::string::npos) << screen;
    EXPECT_NE(screen.find("OK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Cancel"), std::string::npos) << screen;
}

TEST_F(DialogTest, MessageBoxIsCentredWithItsTitleAndAnswers) {
    std::string top;
    backend.PushAction([&] {
        // 40 x 9 centred on the 80 x 23 desktop (screen rows 1..23): columns 20..59, rows 8..16.
        top = backend.Text(20, 8, 40);
    });
    backend.PushKey(kbEnter);
    EXPECT_EQ(MessageBox("Текст", mfInformation | mfOKButton | mfCancelButton), cmOK);
    EXPECT_NE(top.find(" Information "), std::string::npos) << top;
    // The corner glyph takes three bytes in UTF-8, so three bytes are one screen cell.
    EXPECT_EQ(top.substr(0, 3), "╔");

    // The focus starts on OK, so one Tab reaches Cancel and Enter presses it.
    backend.PushKey(kbTab);
    backend.PushKey(kbEnter);
    EXPECT_EQ(MessageBox("x", mfInformation | mfOKButton | mfCancelButton), cmCancel);
    // Esc answers cmCancel even in a box that has only an OK button.
    backend.PushKey(kbEsc);
    EXPECT_EQ(MessageBox("x", mfError | mfOKButton), cmCancel);
}

TEST_F(DialogTest, MessageBoxButtonsAnswerClicksAndHotKeys) {
    // Cancel stands right of OK on the button row of the box (screen row 14).
    std::string row;
    backend.PushAction([&] { row = backend.RowText(14); });
    int cancelX = -1;
    // The column of Cancel is known only once the box is drawn, so this action finds it and queues
    // the click itself. If the word is missing, cancelX stays -1 and the assertion below reports
    // it.
    backend.PushAction([&] {
        const std::string r = backend.RowText(14);
        const auto p = r.find("Cancel");
        if (p != std::string::npos) {
            // Columns count glyphs; the row is all single-cell glyphs.
            cancelX = 0;
            std::size_t i = 0;
            while (i < p) {
                const unsigned char c = static_cast<unsigned char>(r[i]);
                // The first byte of a UTF-8 glyph tells its length, and i always stands on a first
                // byte. A frame glyph that starts with 0xE2 advances i by three but the column by
                // one.
                i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                ++cancelX;
            }
        }
        backend.PushMouse(evMouseDown, cancelX + 1, 14);
        backend.PushMouse(evMouseUp, cancelX + 1, 14, 0);
    });
    EXPECT_EQ(MessageBox("x", mfConfirmation | mfOKButton | mfCancelButton), cmCancel) << row;
    ASSERT_GE(cancelX, 0) << row;

    backend.PushKey(kbAltK);  // the hot letter of O~K~
    EXPECT_EQ(MessageBox("x", mfConfirmation | mfOKButton | mfCancelButton), cmOK);
}

TEST_F(DialogTest, MessageBoxRectUsesTheGivenRectangleAndBreaksLines) {
    std::string line1, line2;
    backend.PushAction([&] {
        // The box starts at column 15, row 5 of the desktop, which itself begins on screen row 1.
        // The text stands 3 columns and 2 rows inside, so its first line is at column 18, row 8.
        line1 = backend.Text(15 + 3, 1 + 5 + 2, 10);
        line2 = backend.Text(15 + 3, 1 + 5 + 3, 10);
    });
    backend.PushKey(kbEnter);
    TRect r(0, 0, 50, 12);
    r.Move(15, 5);
    MessageBoxRect(r, "первая\r\nвторая\r\n"_cp, mfConfirmation | mfOKButton);
    // Ten cells are read, so the six letters come back with four blanks. The second line stands
    // directly below, which shows that "\r\n" counts as one break.
    EXPECT_EQ(line1, "первая    ");
    EXPECT_EQ(line2, "вторая    ");
}

}  // namespace
