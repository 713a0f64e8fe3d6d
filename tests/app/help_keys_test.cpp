// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of the shared hot letter П as the help topic "Клавиши" and the
// README tell them, tried on the real menu bar: F10 and П open
// "Прочитать"; inside it a plain П chooses "Проверка чистоты"; Alt+П, or
// Esc and П, move on to the next title with П.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/commands.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/menu.h"

namespace {

class HelpKeysTest : public AppFixture {
protected:
    // Row 2 (the first row of an open menu box) after the keys so far.
    void Snap(std::string& row) {
        backend.PushAction([&] { row = backend.RowText(2); });
    }
};

TEST_F(HelpKeysTest, ThePressesOfTheSharedLetterDoWhatTheHelpSays) {
    std::string read, view, help, again;
    backend.PushKey(kbF10);
    backend.PushText("п");
    Snap(read);               // "Прочитать" is open
    backend.PushKey(kbAltG);  // Alt+П (the key of G): the next title with П
    Snap(view);
    backend.PushKey(kbAltG);
    backend.PushAction([&] { help = backend.RowText(2) + backend.RowText(3); });
    backend.PushKey(kbEsc);  // the box closes, the bar stays on "Помощь"
    backend.PushText("п");   // and П moves on, round to "Прочитать"
    Snap(again);
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    Pump();
    EXPECT_NE(read.find("Чтение ПЗУ в буфер"), std::string::npos) << read;
    EXPECT_NE(view.find("Просмотр буфера"), std::string::npos) << view;
    EXPECT_NE(help.find("Аннотация"), std::string::npos) << help;
    EXPECT_NE(again.find("Чтение ПЗУ в буфер"), std::string::npos) << again;
}

TEST_F(HelpKeysTest, InsideTheOpenMenuTheLetterChoosesItsItem) {
    // The chip refuses the blank check, so that its running shows at once on
    // the message line, whatever chip an earlier test left behind.
    TestUnit.OpSupportedBlankCheck = 0;
    std::string read, after;
    backend.PushKey(kbF10);
    backend.PushText("п");
    Snap(read);
    backend.PushText("п");  // "Проверка чистоты", not the next menu
    backend.PushAction([&] {
        for (int y = 0; y < 25; ++y) after += backend.RowText(y) + "\n";
    });
    backend.PushKey(kbEnter);
    backend.PushKey(kbEsc);
    Pump();
    EXPECT_NE(read.find("Чтение ПЗУ в буфер"), std::string::npos) << read;
    // The blank check ran (and was refused, as the message line says)
    // instead of "Просмотреть" opening.
    EXPECT_EQ(after.find("Просмотр буфера"), std::string::npos) << after;
    EXPECT_NE(after.find("Операция \"проверка чистоты\" не поддерживается"), std::string::npos) << after;
}

TEST(HelpFile, TheKeysTopicSaysWhatTheKeysDo) {
    std::ifstream in(std::string(VERTAN_SOURCE_DIR) + "/data/prghelp.HLP", std::ios::binary);
    const std::string text = Utf8FromCp866(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_NE(text.find("(П в Прочитать -\n              Проверка чистоты)"), std::string::npos);
    EXPECT_NE(text.find("Alt+буква  в открытом меню: следующее"), std::string::npos);
    EXPECT_EQ(text.find("снова та же буква"), std::string::npos);
    // Addresses and the file offset take six hex digits, as the dialogs do.
    EXPECT_NE(text.find("не больше шести цифр"), std::string::npos);
    EXPECT_NE(text.find("до шести цифр"), std::string::npos);
    EXPECT_EQ(text.find("пяти цифр"), std::string::npos);
}

}  // namespace
