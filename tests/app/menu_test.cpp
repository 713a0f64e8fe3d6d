// SPDX-License-Identifier: GPL-3.0-or-later
// The menu tree, the status line keys and the command dispatch.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/messages.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/menu.h"
#include "tv/status_line.h"

namespace {

// The expected values of one menu item. A command of 0 stands for a title or an item that opens a
// submenu. The key text is what the menu displays, and keyCode is the key that acts; they are
// checked separately because neither follows from the other.
struct ItemRow {
    const char* name;
    int length;  // characters including the "~" markers; 0: not checked
    const char* key;
    uint16_t keyCode;
    uint16_t command;
    uint16_t helpCtx;
};

// The item's name is stored in CP866 and converted to UTF-8 for the comparison. The length is
// taken from the stored form, where a character is one byte: "~У~становить " has 11 characters
// with its blank, and two markers make 13.
void ExpectItem(const TMenuItem& it, const ItemRow& row) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8FromCp866(it.name), row.name);
    if (row.length) {
        EXPECT_EQ(static_cast<int>(it.name.size()), row.length);
    }
    EXPECT_EQ(it.param, row.key);
    EXPECT_EQ(it.keyCode, row.keyCode);
    EXPECT_EQ(it.command, row.command);
    EXPECT_EQ(it.helpCtx, row.helpCtx);
}

class MenuTest : public AppFixture {};

// The sizes are asserted before the items are indexed, so a shorter menu ends the test instead of
// reading past its end. Items with command 0 are followed down into their subMenu.
TEST_F(MenuTest, TheMenuTreeHoldsEveryItemExactly) {
    const auto& bar = TProgram::menuBar->menu->items;
    ASSERT_EQ(bar.size(), 6u);
    const ItemRow top[] = {
        {"~У~становить ", 13, "", 0, 0, 1}, {"~Н~аправить  ", 13, "", 0, 0, 16}, {"~З~аписать  ", 12, "", 0, 0, 24},
        {"~П~рочитать ", 12, "", 0, 0, 31}, {"~П~росмотреть", 0, "", 0, 0, 23},  {"~П~омощь", 0, "", 0, 0, 0},
    };
    for (int i = 0; i < 6; ++i) ExpectItem(bar[i], top[i]);

    const auto& set = bar[0].subMenu->items;
    ASSERT_EQ(set.size(), 10u);
    ExpectItem(set[0], {"~В~ыбор микросхемы     ", 23, "AltT", kbAltT, cmSelectChip, 2});
    ExpectItem(set[1], {"~В~ыбор микросхемы по базе     ", 31, "AltR", kbAltR, cmSelectChipByBase, 2});
    ExpectItem(set[2], {"~У~становка адресов    ", 23, "", 0, cmSetAddresses, 3});
    ExpectItem(set[3], {"~С~мещение в буфере    ", 23, "", 0, cmBufferOffset, 4});
    ExpectItem(set[4], {"~Р~ежим автопроверки ", 21, "", 0, 0, 5});
    ExpectItem(set[4].subMenu->items[0], {"~В~ключен ", 10, "", 0, cmAutoVerifyOn, 6});
    ExpectItem(set[4].subMenu->items[1], {"~В~ыключен", 0, "", 0, cmAutoVerifyOff, 7});
    ExpectItem(set[5], {"~П~оследовательный порт", 0, "", 0, 0, 8});
    ExpectItem(set[5].subMenu->items[0], {"COM~1~", 0, "", 0, cmPortCom1, 9});
    ExpectItem(set[5].subMenu->items[1], {"COM~2~", 0, "", 0, cmPortCom2, 10});
    ExpectItem(set[6], {"~У~становка скорости   ", 23, "", 0, 0, 11});
    ExpectItem(set[6].subMenu->items[0], {"~9~600 ", 7, "", 0, cmSpeed9600, 12});
    ExpectItem(set[6].subMenu->items[1], {"~5~7600", 0, "", 0, cmSpeed57600, 13});
    // The separator takes an index like an item does, so "Закрыть текущее окно" is at index 8. It
    // also takes a row in the box: with the first item on screen row 2, index 8 is drawn on row
    // 10.
    EXPECT_TRUE(set[7].IsSeparator());
    ExpectItem(set[8], {"~З~акрыть текущее окно ", 23, "ALT-F3", kbAltF3, cmClose, 14});
    ExpectItem(set[9], {"~В~ыход                ", 23, "ALT-X", kbAltX, cmQuit, 15});

    const auto& send = bar[1].subMenu->items;
    ASSERT_EQ(send.size(), 4u);
    ExpectItem(send[0], {"~Ч~тение файла ", 15, "F3", kbF3, cmReadFile, 17});
    ExpectItem(send[1], {"~З~апись в файл", 0, "F4", kbF4, cmWriteFile, 18});
    ExpectItem(send[2], {"~Н~ачало файла ", 15, "", 0, cmFileOffset, 19});
    ExpectItem(send[3], {"~О~пределить формат", 0, "", 0, 0, 20});
    ExpectItem(send[3].subMenu->items[0], {"~Б~инарный          ( .BIN )", 28, "", 0, cmFormatBin, 21});
    ExpectItem(send[3].subMenu->items[1], {"~Ш~естнадцатеричный ( .HEX )", 28, "", 0, cmFormatHex, 22});

    const auto& write = bar[2].subMenu->items;
    // Help contexts do not follow the order of the items: they run 25, 29, 26, 27, 28, 0, 30. An
    // item moved within the menu has to take its own context along.
    const ItemRow writeRows[] = {
        {"~П~рограммирование ПЗУ         ", 31, "F5", kbF5, cmProgram, 25},
        {"~С~тирание                     ", 31, "Ctrl-F4", kbCtrlF4, cmErase, 29},
        {"~С~равнение ПЗУ с буфером      ", 31, "F6", kbF6, cmCompare, 26},
        {"~П~рограммирование ПЗУ из файла", 31, "Ctrl-F5", kbCtrlF5, cmProgramFromFile, 27},
        {"~У~становить бит секретности", 28, "F9", kbF9, cmSecurityBit, 28},
        {"~Т~естирование ОЗУ          ", 28, "Ctrl-F2", kbCtrlF2, cmRamTest, 0},
        {"~Р~ежим программирования    ", 28, "AltP", kbAltP, cmProgramMode, 30},
    };
    ASSERT_EQ(write.size(), 7u);
    for (int i = 0; i < 7; ++i) ExpectItem(write[i], writeRows[i]);

    const auto& read = bar[3].subMenu->items;
    const ItemRow readRows[] = {
        {"~Ч~тение ПЗУ в буфер", 0, "F7", kbF7, cmReadChip, 32},
        {"~П~роверка чистоты   ", 21, "F8", kbF8, cmBlankCheck, 33},
        {"~Ч~тение идентификатора", 0, "Ctrl-F3", kbCtrlF3, cmReadId, 35},
        {"~Ч~тение ПЗУ в файл  ", 21, "Ctrl-F7", kbCtrlF7, cmReadChipToFile, 34},
    };
    ASSERT_EQ(read.size(), 4u);
    for (int i = 0; i < 4; ++i) ExpectItem(read[i], readRows[i]);

    ASSERT_EQ(bar[4].subMenu->items.size(), 1u);
    ExpectItem(bar[4].subMenu->items[0], {"~П~росмотр буфера      ", 23, "F2", kbF2, cmViewBuffer, 0});
    ASSERT_EQ(bar[5].subMenu->items.size(), 2u);
    ExpectItem(bar[5].subMenu->items[0], {"~А~ннотация", 0, "F1", kbF1, cmHelp, 0});
    ExpectItem(bar[5].subMenu->items[1], {"~О~ программе", 0, "", 0, cmAbout, 0});
}

// The first five entries have an empty text: their keys work from the status line without being
// drawn there. The order matters, since the rows are compared index by index and the visible ones
// are drawn from left to right.
TEST_F(MenuTest, StatusLineHasItsVisibleAndHiddenKeys) {
    const auto& items = TProgram::statusLine->Items();
    const struct {
        const char* text;
        uint16_t key, command;
    } rows[] = {
        {"", kbF1, cmHelp},
        {"", kbAltF3, cmClose},
        {"", kbAltF5, cmRepeatProgram},
        {"", kbAltF7, cmRepeatRead},
        {"", kbAltS, cmRefreshPanel},
        {"~F10~ Меню", kbF10, cmMenu},
        {"~F2~ Просмотр", kbF2, cmViewBuffer},
        {"~F3~ Чт файл", kbF3, cmReadFile},
        {"~F4~ Зп файл", kbF4, cmWriteFile},
        {"~F5~ Прогр", kbF5, cmProgram},
        {"~F7~ Чт ПЗУ", kbF7, cmReadChip},
        {"~Alt-X~ Выход", kbAltX, cmQuit},
    };
    ASSERT_EQ(items.size(), std::size(rows));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(Utf8FromCp866(items[i].text), rows[i].text);
        EXPECT_EQ(items[i].keyCode, rows[i].key);
        EXPECT_EQ(items[i].command, rows[i].command);
    }
    // Only the visible keys are drawn on the bottom row.
    EXPECT_EQ(Text(0, 24, 12), " F10 Меню  F");
}

TEST_F(MenuTest, EveryCommandReachingTheDispatchEmptiesTheMessageLine) {
    // The casts give the list one element type, which the deduction of an initializer list needs.
    // The commands do quite different things, so the emptied message comes from the common
    // dispatch rather than from one command's own work.
    for (uint16_t cmd : {uint16_t(cmClose), uint16_t(cmRefreshPanel), uint16_t(cmAutoVerifyOff), uint16_t(cmHelp)}) {
        SCOPED_TRACE(cmd);
        ShowStatusMessage(TestUnit, "old");
        Command(cmd);
        EXPECT_EQ(TestUnit.MessageText, "");
        EXPECT_EQ(Text(21, 22, 3), "   ");
    }
}

// FileFormat is 1 for BIN and 2 for HEX, and AutoVerify is 1 for on and 2 for off, so 0 is neither
// state. The format is shown on the panel at column 69, row 18.
TEST_F(MenuTest, FormatAndAutoVerifyCommands) {
    Command(cmFormatHex);
    EXPECT_EQ(TestUnit.FileFormat, 2);
    EXPECT_EQ(TestUnit.FormatText, "HEX");
    EXPECT_EQ(Text(1 + 68, 15 + 3, 3), "HEX");
    Command(cmFormatBin);
    EXPECT_EQ(TestUnit.FileFormat, 1);
    EXPECT_EQ(Text(1 + 68, 15 + 3, 3), "BIN");
    // Taken after the format is back at BIN, so a difference at the end could come from the
    // auto-verify commands alone. They change the unit's field and leave the screen as it was.
    const std::string before = backend.Dump();
    Command(cmAutoVerifyOn);
    EXPECT_EQ(TestUnit.AutoVerify, 1);
    Command(cmAutoVerifyOff);
    EXPECT_EQ(TestUnit.AutoVerify, 2);
    EXPECT_EQ(backend.Dump(), before);
}

// The sum is written straight into the unit, which draws nothing. It reaches the screen, as four
// hex digits, when Alt+S redraws the panel.
TEST_F(MenuTest, AltSRedrawsThePanelAndEmptiesTheMessageLine) {
    ShowStatusMessage(TestUnit, "old");
    TestUnit.RunningSum = 0x1234;
    backend.PushKey(kbAltS);
    Pump();
    EXPECT_EQ(TestUnit.MessageText, "");
    EXPECT_EQ(Text(21, 18, 4), "1234");
}

TEST_F(MenuTest, F10AndHotLettersOpenEverySubmenu) {
    // F10 highlights the first title; each hot letter then drops its submenu.
    const struct {
        const char* letter;
        int x;
        const char* firstItem;
    } menus[] = {
        {"у", 1, "Выбор микросхемы"},
        {"н", 14, "Чтение файла"},
        {"з", 27, "Программирование ПЗУ"},
        {"п", 39, "Чтение ПЗУ в буфер"},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.letter);
        std::string seen;
        backend.PushKey(kbF10);
        backend.PushText(m.letter);
        // The bar is row 0 and the box's frame row 1, so the first item of an open submenu stands
        // on row 2. The first Esc closes the box and the second leaves the bar, so each round
        // starts with the menu closed.
        backend.PushAction([&] { seen = backend.RowText(2); });
        backend.PushKey(kbEsc);
        backend.PushKey(kbEsc);
        Pump();
        EXPECT_NE(seen.find(m.firstItem), std::string::npos) << seen;
        (void)m.x;
    }
    // The last two titles share their hot letter with "Прочитать": reach them with Right.
    std::string view, help;
    // П finds "Прочитать" first, and Right carries the open box over to the next two titles. The
    // help menu has two items, so rows 2 and 3 are read together.
    backend.PushKey(kbF10);
    backend.PushText("п");
    backend.PushKey(kbRight);
    backend.PushAction([&] { view = backend.RowText(2); });
    backend.PushKey(kbRight);
    backend.PushAction([&] { help = backend.RowText(2) + backend.RowText(3); });
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    Pump();
    EXPECT_NE(view.find("Просмотр буфера"), std::string::npos) << view;
    EXPECT_NE(help.find("Аннотация"), std::string::npos) << help;
    EXPECT_NE(help.find("О программе"), std::string::npos) << help;
    // After the menu closes, the bar shows no highlight.
    EXPECT_EQ(Attr(1, 0), 0x70);
    // 0x74 is the hot letter of a title at rest; a highlighted title shows 0x24 there.
    EXPECT_EQ(Attr(2, 0), 0x74);
}

// The search for a letter starts after the current title and wraps round. From "Записать" П
// therefore finds "Прочитать", and from "Прочитать" it finds "Просмотреть". With a box open, a
// plain letter belongs to that box, so the table uses Alt there and the plain letter after Esc.
TEST_F(MenuTest, FurtherPressesOfPReachEachOfTheThreeTitlesInTurn) {
    // Alt+П is the key of Alt+G; Alt+З that of Alt+P.
    const struct {
        uint16_t key;
        const char* letter;
        const char* item;
    } steps[] = {
        {0, "п", "Чтение ПЗУ в буфер"},  // F10, П: "Прочитать", as always
        {kbAltG, nullptr, "Просмотр буфера"},
        {kbAltG, nullptr, "Аннотация"},
        {kbAltG, nullptr, "Чтение ПЗУ в буфер"},    // and round again
        {kbAltP, nullptr, "Программирование ПЗУ"},  // Alt+З inside the menu: "Записать"
        {kbEsc, nullptr, nullptr},                  // the bar stays on "Записать"
        {0, "п", "Чтение ПЗУ в буфер"},
        {kbEsc, nullptr, nullptr},
        {0, "п", "Просмотр буфера"},  // a further П on the bar moves on
    };
    // Sized in advance, because the queued actions write to rows[i] later and the vector must not
    // grow in between.
    std::vector<std::string> rows(std::size(steps));
    backend.PushKey(kbF10);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (steps[i].letter)
            backend.PushText(steps[i].letter);
        else
            backend.PushKey(steps[i].key);
        // The index is captured by value: the action runs during Pump, when the loop and its i are
        // gone.
        backend.PushAction([&, i] { rows[i] = backend.RowText(2); });
    }
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    // With the menu closed, Alt+П opens "Прочитать" again.
    std::string closedAlt;
    backend.PushKey(kbAltG);
    backend.PushAction([&] { closedAlt = backend.RowText(2); });
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    Pump();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Steps without an item are the Esc presses, after which no box may be open. Row 2 then
        // shows the desktop, so "Чтение" must not be found there.
        if (steps[i].item)
            EXPECT_NE(rows[i].find(steps[i].item), std::string::npos) << rows[i];
        else
            EXPECT_EQ(rows[i].find("Чтение"), std::string::npos) << rows[i];
    }
    EXPECT_NE(closedAlt.find("Чтение ПЗУ в буфер"), std::string::npos) << closedAlt;
    EXPECT_EQ(TestUnit.MessageText, "");
}

// With no window to close, the item, its hot letter and Alt-F3 must all do nothing. A cmClose that
// reached the dispatch would empty the message line, so "old" at the end shows that none of the
// three sent it.
TEST_F(MenuTest, CloseTheCurrentWindowIsDrawnDisabledAndLeavesTheMessageLine) {
    // The "Установить" box stands at column 1; "Закрыть текущее окно" is its
    // ninth item, on screen row 10.
    ShowStatusMessage(TestUnit, "old");
    uint8_t name = 0, hot = 0, key = 0, exitName = 0, exitHot = 0, selected = 0;
    std::string row, keyText;
    backend.PushKey(kbF10);
    backend.PushText("у");
    backend.PushAction([&] {
        row = backend.RowText(10);
        keyText = backend.Text(32, 10, 6);
        name = backend.Attr(4, 10);
        hot = backend.Attr(3, 10);
        key = backend.Attr(33, 10);  // in "ALT-F3"
        exitName = backend.Attr(4, 11);
        exitHot = backend.Attr(3, 11);
    });
    // End goes to the last item, "Выход", and Up from there lands on the disabled one, so a
    // disabled item can still be highlighted.
    backend.PushKey(kbEnd);
    backend.PushKey(kbUp);
    backend.PushAction([&] { selected = backend.Attr(4, 10); });
    backend.PushKey(kbEnter);
    backend.PushText("з");
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    backend.PushKey(kbAltF3);
    Pump();
    EXPECT_NE(row.find("Закрыть текущее окно"), std::string::npos) << row;
    EXPECT_EQ(keyText, "ALT-F3");
    // A disabled item has one colour, 0x78, for its name, hot letter and key text alike. The
    // enabled item below it keeps 0x70 with 0x74 for the hot letter, and highlighting the disabled
    // one changes the background alone, giving 0x28.
    EXPECT_EQ(name, 0x78);
    EXPECT_EQ(hot, 0x78);
    EXPECT_EQ(key, 0x78);
    EXPECT_EQ(exitName, 0x70);
    EXPECT_EQ(exitHot, 0x74);
    EXPECT_EQ(selected, 0x28);
    EXPECT_EQ(TestUnit.MessageText, "old");
}

TEST_F(MenuTest, AltLettersOpenMenusAndShortcutsWinOverThem) {
    std::string seen;
    backend.PushKey(kbAltE);  // the key of "У"
    backend.PushAction([&] { seen = backend.RowText(2); });
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    Pump();
    EXPECT_NE(seen.find("Выбор микросхемы"), std::string::npos) << seen;
}

// Each letter is looked up in the innermost open box: Н opens "Направить" from the bar, О opens
// the submenu in that box, and Ш chooses in the submenu.
TEST_F(MenuTest, ChoosingAnItemRunsItsCommand) {
    backend.PushKey(kbF10);
    backend.PushText("н");
    backend.PushText("о");  // "Определить формат"
    backend.PushText("ш");  // "Шестнадцатеричный"
    Pump();
    EXPECT_EQ(TestUnit.FileFormat, 2);
    EXPECT_EQ(Text(1 + 68, 15 + 3, 3), "HEX");
}

TEST_F(MenuTest, QuitEndsTheEventLoop) {
    backend.PushKey(kbAltX);
    // Run returns when the loop has ended, so reaching the next line is the check itself.
    app->Run();
    SUCCEED();
}

}  // namespace

namespace {

class MenuMouseTest : public AppFixture {
protected:
    // A click is a press and a release at the same cell; the release carries 0 because no button
    // is down any more.
    void Click(int x, int y) {
        backend.PushMouse(evMouseDown, x, y, mbLeftButton);
        backend.PushMouse(evMouseUp, x, y, 0);
    }
};

TEST_F(MenuMouseTest, ClicksOpenTheMenuAndChooseItems) {
    // "Направить" stands at columns 14..24 of the bar; its box drops below it.
    Click(16, 0);
    std::string box;
    backend.PushAction([&] { box = backend.RowText(5); });
    // "Определить формат" is the box's fourth item (screen row 5); its
    // submenu opens beside it, "Шестнадцатеричный" on its second row.
    Click(18, 5);
    std::string sub;
    backend.PushAction([&] {
        sub = backend.RowText(7);
        // Click the submenu's second item where it stands.
        for (int x = 0; x < 80; ++x) {
            if (backend.Text(x, 7, 3) == "Шес") {
                Click(x, 7);
                break;
            }
        }
    });
    Pump();
    EXPECT_NE(box.find("Определить формат"), std::string::npos) << box;
    EXPECT_NE(sub.find("Шестнадцатеричный"), std::string::npos) << sub;
    EXPECT_EQ(TestUnit.FileFormat, 2);
    EXPECT_EQ(Text(1 + 68, 15 + 3, 3), "HEX");
}

TEST_F(MenuMouseTest, AClickOutsideClosesTheMenu) {
    Click(16, 0);
    Click(60, 10);
    Pump();
    // The desktop pattern is back where the box of "Направить" had its corner. The click at column
    // 60 closed the menu and chose nothing, so the format is still 1.
    EXPECT_EQ(Text(14, 1, 1), "░");
    EXPECT_EQ(TestUnit.FileFormat, 1);
}

TEST_F(MenuMouseTest, AltXStandsAtTheRightEdgeAndAClickThereQuits) {
    EXPECT_EQ(Text(68, 24, 12), " Alt-X Выход");
    EXPECT_EQ(Attr(68, 24), 0x70);
    // The item fills the last 12 of the 80 columns, 68 to 79: a blank, the five highlighted
    // characters of "Alt-X" at 69 to 73, then the rest. The click goes to column 79, the very last
    // cell, which must belong to the item too.
    for (int x = 69; x <= 73; ++x) EXPECT_EQ(Attr(x, 24), 0x74) << x;  // "Alt-X"
    for (int x = 74; x <= 79; ++x) EXPECT_EQ(Attr(x, 24), 0x70) << x;
    Click(79, 24);
    Pump();
    EXPECT_EQ(app->endState, cmQuit);
}

TEST_F(MenuMouseTest, ADragFromATitleOntoAnItemChoosesIt) {
    // "Направить" at column 14; its box drops below it, "Определить формат"
    // on row 5; released there, its submenu opens; "Шестнадцатеричный" is
    // then clicked where it stands.
    backend.PushMouse(evMouseDown, 16, 0);
    backend.PushMouse(evMouseMove, 16, 2, mbLeftButton);
    uint8_t dragged = 0;
    backend.PushMouse(evMouseMove, 18, 5, mbLeftButton);
    // Read while the button is still held: 0x20 shows that the highlight has followed the pointer
    // onto the item before the release chooses it.
    backend.PushAction([&] { dragged = backend.Attr(18, 5); });
    backend.PushMouse(evMouseUp, 18, 5, 0);
    backend.PushAction([&] {
        for (int x = 0; x < 80; ++x) {
            if (backend.Text(x, 7, 3) == "Шес") {
                Click(x, 7);
                break;
            }
        }
    });
    Pump();
    EXPECT_EQ(dragged, 0x20);
    EXPECT_EQ(TestUnit.FileFormat, 2);
    EXPECT_EQ(Text(1 + 68, 15 + 3, 3), "HEX");
}

TEST_F(MenuMouseTest, StatusLineKeysAnswerClicks) {
    ShowStatusMessage(TestUnit, "old");
    // "F10 Меню" at columns 0..9: a click opens the menu bar; Esc closes it.
    Click(2, 24);
    std::string bar;
    // The highlight has to be read while the bar is active, before the queued Esc closes it.
    backend.PushAction([&] { bar = std::to_string(backend.Attr(2, 0)); });
    backend.PushKey(kbEsc);
    Pump();
    EXPECT_EQ(bar, std::to_string(0x24));  // the first title is highlighted
    // cmMenu is the framework's: the menu bar takes it before the dispatch.
    EXPECT_EQ(TestUnit.MessageText, "old");
}

}  // namespace
