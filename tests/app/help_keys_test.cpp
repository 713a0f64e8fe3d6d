// SPDX-License-Identifier: GPL-3.0-or-later
// The help against the real menu bar and status line. The keys of the
// shared hot letter П as the contents topic, the topic "Клавиши" and the
// README tell them, tried on the bar: F10 and П open "Прочитать"; inside
// it a plain П chooses "Проверка чистоты"; Alt+П, or Esc and П, move on to
// the next title with П. And the topic "Клавиши" names every key that the
// status line and the menus accept, each menu item's key with the item's
// name, and no key that they do not accept.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/commands.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/event.h"
#include "tv/help.h"
#include "tv/menu.h"
#include "tv/program.h"
#include "tv/status_line.h"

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

// The shipped help file as the help window reads it.
std::unique_ptr<THelpFile> ShippedHelp() {
    auto in = std::make_unique<std::ifstream>(std::string(VERTAN_SOURCE_DIR) + "/data/prghelp.HLP", std::ios::binary);
    return std::make_unique<THelpFile>(std::move(in));
}

// A topic's text (UTF-8): its paragraphs, each ended by a line break.
std::string TopicText(THelpFile& help, uint16_t context) {
    std::string text;
    const std::unique_ptr<THelpTopic> topic = help.GetTopic(context);
    for (const THelpParagraph& p : topic->paragraphs) {
        for (const THelpPiece& piece : p.pieces) text += Utf8FromCp866(piece.text);
        text += "\n";
    }
    return text;
}

// A key's name as the help writes it ("F5", "Ctrl+F4", "Alt+T"); empty for
// a code that has none.
std::string KeyName(uint16_t code) {
    for (int n = 1; n <= 10; ++n) {
        const auto step = static_cast<uint16_t>((n - 1) << 8);
        const std::string f = "F" + std::to_string(n);
        if (code == kbF1 + step) return f;
        if (code == kbCtrlF1 + step) return "Ctrl+" + f;
        if (code == kbAltF1 + step) return "Alt+" + f;
    }
    for (char c = 'A'; c <= 'Z'; ++c)
        if (AltCodeOfChar(static_cast<uint8_t>(c)) == code) return std::string("Alt+") + c;
    return {};
}

// A menu text (CP866, "~" around the hot letter) as it reads: UTF-8,
// without the marks and the blanks that pad it.
std::string ShownName(const std::string& cp866) {
    std::string plain;
    for (char c : cp866)
        if (c != '~') plain += c;
    const auto last = plain.find_last_not_of(' ');
    return Utf8FromCp866(plain.substr(0, last == std::string::npos ? 0 : last + 1));
}

// The hot letter of a menu text (CP866), in upper case, UTF-8.
std::string HotLetter(const std::string& cp866) {
    const auto at = cp866.find('~');
    return at == std::string::npos ? std::string() : Utf8FromCp866(cp866.substr(at + 1, 1));
}

// The first letter in lower case, for a name that begins a sentence.
std::string LowerFirst(const std::string& cp866) {
    std::string s = cp866;
    if (s.empty()) return s;
    auto& c = reinterpret_cast<unsigned char&>(s[0]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c >= 0x80 && c <= 0x8F) c = static_cast<unsigned char>(c + 0x20);  // А..П
    if (c >= 0x90 && c <= 0x9F) c = static_cast<unsigned char>(c + 0x50);  // Р..Я
    return s;
}

// What the status line and the menus accept: each key by its help name,
// with the names of the menu items it chooses (none for a key of the
// status line alone or a title's Alt with its letter).
std::map<std::string, std::set<std::string>> AcceptedKeys() {
    std::map<std::string, std::set<std::string>> keys;
    for (const TStatusItem& item : TProgram::statusLine->Items())
        if (item.keyCode != kbNoKey) keys[KeyName(item.keyCode)];
    std::vector<const TMenu*> menus{TProgram::menuBar->menu.get()};
    for (std::size_t i = 0; i < menus.size(); ++i) {
        for (const TMenuItem& item : menus[i]->items) {
            if (item.subMenu) menus.push_back(item.subMenu.get());
            if (item.keyCode != kbNoKey) keys[KeyName(item.keyCode)].insert(ShownName(item.name));
        }
    }
    for (const TMenuItem& title : TProgram::menuBar->menu->items) keys["Alt+" + HotLetter(title.name)];
    return keys;
}

// The key lines of the topic "Клавиши": three blanks, the keys in a column
// of eleven ("F3", "Esc, буква"), then what they do, continued on lines
// indented to that column. Each key of a line, separated by ", ", maps to
// the texts of the lines that name it.
std::map<std::string, std::vector<std::string>> KeyLines(THelpFile& help) {
    std::map<std::string, std::vector<std::string>> lines;
    std::vector<std::string> last;  // the keys of the line above
    const std::unique_ptr<THelpTopic> topic = help.GetTopic(101);
    for (const THelpParagraph& p : topic->paragraphs) {
        if (p.wrap || p.pieces.empty()) continue;
        const std::string& line = p.pieces.front().text;  // CP866: a character a byte
        if (line.size() <= 14) continue;
        const std::string column = line.substr(0, 14);
        const std::string what = Utf8FromCp866(line.substr(14));
        if (column == std::string(14, ' ') && !last.empty()) {
            for (const std::string& key : last) lines[key].back() += " " + what;
            continue;
        }
        last.clear();
        if (column.rfind("   ", 0) != 0 || column[3] == ' ') continue;
        std::string keys = Utf8FromCp866(column.substr(3));
        keys = keys.substr(0, keys.find_last_not_of(' ') + 1);
        for (std::size_t from = 0; from <= keys.size();) {
            const auto comma = keys.find(", ", from);
            last.push_back(keys.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            from = comma == std::string::npos ? keys.size() + 1 : comma + 2;
        }
        for (const std::string& key : last) lines[key].push_back(what);
    }
    return lines;
}

// A key as the help names one key ("F5", "Ctrl+F4", "Alt+T", "Alt+П"), not
// a kind of key ("буква", "Alt+буква").
bool NamesOneKey(const std::string& key) {
    const std::string k = Cp866(key);
    std::string rest = k;
    if (rest.rfind("Ctrl+", 0) == 0) rest = rest.substr(5);
    if (rest.rfind("Alt+", 0) == 0) rest = rest.substr(4);
    if (rest.size() >= 2 && rest[0] == 'F' && rest.find_first_not_of("0123456789", 1) == std::string::npos) return true;
    return k.rfind("Alt+", 0) == 0 && rest.size() == 1;
}

}  // namespace

TEST_F(HelpKeysTest, TheKeysTopicNamesEveryKeyTheStatusLineAndTheMenusAccept) {
    const std::unique_ptr<THelpFile> help = ShippedHelp();
    ASSERT_EQ(help->Status(), stOk) << help->ErrorText();
    const auto accepted = AcceptedKeys();
    const auto listed = KeyLines(*help);
    for (const auto& [key, items] : accepted) {
        SCOPED_TRACE(key);
        const auto line = listed.find(key);
        if (key.empty() || line == listed.end()) {
            ADD_FAILURE() << "the topic \"Клавиши\" does not name " << (key.empty() ? "a key without a name" : key);
            continue;
        }
        // A menu item's key says which item it chooses, by the item's name.
        for (const std::string& item : items) {
            bool named = false;
            for (const std::string& what : line->second)
                named = named || Cp866(what).find(LowerFirst(Cp866(item))) != std::string::npos ||
                        Cp866(what).find(Cp866(item)) != std::string::npos;
            EXPECT_TRUE(named) << key << " chooses \"" << item << "\"; its line says: " << line->second.front();
        }
    }
    for (const auto& entry : listed) {
        if (!NamesOneKey(entry.first)) continue;
        EXPECT_EQ(accepted.count(entry.first), 1u) << entry.first << " is in the help, but nothing takes it";
    }
}

TEST(HelpFile, TheContentsSayHowTheSharedLetterMovesOn) {
    const std::unique_ptr<THelpFile> help = ShippedHelp();
    ASSERT_EQ(help->Status(), stOk) << help->ErrorText();
    const std::string contents = TopicText(*help, 0);
    EXPECT_NE(contents.find("F10 и П открывают \"Прочитать\""), std::string::npos) << contents;
    EXPECT_NE(contents.find("F10 П П выбирает пункт \"Проверка чистоты\""), std::string::npos) << contents;
    EXPECT_NE(contents.find("переходят Alt+П или Esc и П"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("каждое следующее"), std::string::npos) << contents;

    const std::string keys = TopicText(*help, 101);
    EXPECT_NE(keys.find("(П в\n              Прочитать: Проверка чистоты)"), std::string::npos) << keys;
    EXPECT_NE(keys.find("Alt+буква  в открытом меню: следующее"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("снова та же буква"), std::string::npos) << keys;
}

TEST(HelpFile, AddressesAndTheFileOffsetTakeSixDigits) {
    std::ifstream in(std::string(VERTAN_SOURCE_DIR) + "/data/prghelp.HLP", std::ios::binary);
    const std::string text = Utf8FromCp866(std::string(std::istreambuf_iterator<char>(in), {}));
    // Addresses and the file offset take six hex digits, as the dialogs do.
    EXPECT_NE(text.find("не больше шести цифр"), std::string::npos);
    EXPECT_NE(text.find("до шести цифр"), std::string::npos);
    EXPECT_EQ(text.find("пяти цифр"), std::string::npos);
}
