// SPDX-License-Identifier: GPL-3.0-or-later
// The screen layer: console output into the grid, the waiting-key test and
// the keyboard codes of typed characters.
#include <gtest/gtest.h>

#include "support/memory_screen_helpers.h"
#include "text/cp866.h"
#include "tv/screen.h"

namespace {

// Drives the console functions and checks what reaches three places: the global grid behind
// Screen(), the cursor, and the in-memory backend that MemoryScreen sets up. Console positions are
// one-based as column then row, while cells and the backend's text count from zero, and cells are
// indexed row first. Cursor, attribute and grid are shared state, so a test sets up those it
// depends on before it writes. The last tests need no screen and check how a character or key code
// becomes an event.
TEST(ConsoleOutput, WritesAtTheOneBasedCursorWithTheAttribute) {
    MemoryScreen screen;
    ConsoleGotoXY(25, 16);
    ConsoleSetAttr(0x1E);
    ConsoleWrite("█"_cp);
    EXPECT_EQ(Screen().cells[15][24], (TCell{0xDB, 0x1E}));
    EXPECT_EQ(ConsoleCursor(), (TPoint{26, 16}));
    EXPECT_EQ(screen.backend.Text(24, 15, 1), "█");
    // Neighbours are untouched.
    EXPECT_EQ(Screen().cells[15][23], TCell{});
    EXPECT_EQ(Screen().cells[15][25], TCell{});
}

TEST(ConsoleOutput, EveryWriteReachesTheBackendAtOnce) {
    MemoryScreen screen;
    ConsoleGotoXY(10, 5);
    ConsoleWrite("█"_cp);
    EXPECT_EQ(screen.backend.FlushCount(), 1);
    EXPECT_EQ(screen.backend.Flushed().cells[4][9].ch, 0xDB);
    ConsoleWrite("▒▒"_cp);
    EXPECT_EQ(screen.backend.FlushCount(), 2);
    // The first write left the cursor at column 11, so these two characters fill indexes 10 and
    // 11; this is the second of them.
    EXPECT_EQ(screen.backend.Flushed().cells[4][11].ch, 0xB1);
    // Moving the cursor or changing the attribute shows nothing new.
    ConsoleGotoXY(1, 1);
    ConsoleSetAttr(0x70);
    EXPECT_EQ(screen.backend.FlushCount(), 2);
}

TEST(ConsoleOutput, LineEndGoesToColumnOneOfTheNextRow) {
    for (const char* end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        MemoryScreen screen;
        ConsoleGotoXY(5, 3);
        // The conversion makes each Cyrillic letter one byte, so the text takes nine cells from
        // index 4.
        ConsoleWrite("Нет файла"_cp + end + "x");
        EXPECT_EQ(screen.backend.Text(4, 2, 9), "Нет файла");
        EXPECT_EQ(screen.backend.Char(0, 3), 'x');
        EXPECT_EQ(ConsoleCursor(), (TPoint{2, 4}));
    }
}

TEST(ConsoleOutput, CarriageReturnAloneStaysOnTheRow) {
    MemoryScreen screen;
    ConsoleGotoXY(5, 3);
    ConsoleWrite("abc\rZ");
    // The return moves only the cursor: Z lands in column 1, and abc stays at indexes 4 to 6.
    EXPECT_EQ(screen.backend.Text(0, 2, 7), "Z   abc");
}

TEST(ConsoleOutput, WrapsAtTheRightEdge) {
    MemoryScreen screen;
    // Columns 79 and 80 take a and b, so c has to go to column 1 of row 3.
    ConsoleGotoXY(79, 2);
    ConsoleWrite("abc");
    EXPECT_EQ(screen.backend.Text(78, 1, 2), "ab");
    EXPECT_EQ(screen.backend.Char(0, 2), 'c');
    EXPECT_EQ(ConsoleCursor(), (TPoint{2, 3}));
}

TEST(ConsoleOutput, ScrollsUpPastTheLastRow) {
    MemoryScreen screen;
    ConsoleGotoXY(1, 24);
    ConsoleSetAttr(0x0C);
    // Row 25 is the last, so the second line end scrolls the grid by one and "first" moves from
    // row 24 to row 23.
    ConsoleWrite("first\r\nsecond\r\nthird");
    EXPECT_EQ(screen.backend.Text(0, 22, 5), "first");
    EXPECT_EQ(screen.backend.Text(0, 23, 6), "second");
    // The sixth cell would still show the d of "second" if the new row were not cleared.
    EXPECT_EQ(screen.backend.Text(0, 24, 6), "third ");
    EXPECT_EQ(screen.backend.Attr(10, 24), 0x0C);  // the new row is blank in the current attribute
    EXPECT_EQ(ConsoleCursor(), (TPoint{6, 25}));
}

TEST(ConsoleOutput, PositionOffTheScreenIsIgnored) {
    MemoryScreen screen;
    ConsoleGotoXY(3, 4);
    // Each point is one step outside the 80 by 25 grid. The whole move is dropped, not clamped to
    // the edge.
    for (TPoint p : {TPoint{0, 1}, TPoint{81, 1}, TPoint{1, 0}, TPoint{1, 26}}) {
        ConsoleGotoXY(p.x, p.y);
        EXPECT_EQ(ConsoleCursor(), (TPoint{3, 4}));
    }
    ConsoleGotoXY(80, 25);
    EXPECT_EQ(ConsoleCursor(), (TPoint{80, 25}));
}

TEST(ConsoleOutput, WorksWithoutABackend) {
    // With no MemoryScreen here, the shared grid is reset by hand, so the A found below comes from
    // this test.
    Screen() = TScreenBuffer{};
    SetBackend(nullptr);
    ConsoleGotoXY(1, 1);
    ConsoleWrite("A");
    EXPECT_EQ(Screen().cells[0][0].ch, 'A');
    EXPECT_FALSE(KeyPressWaiting());
}

TEST(KeyPressWaiting, LooksWithoutTaking) {
    MemoryScreen screen;
    screen.backend.PushMouse(evMouseDown, 1, 1);
    EXPECT_FALSE(KeyPressWaiting());  // a click is no key press
    TEvent e;
    // Takes the click off the queue, so the next event fetched is Esc.
    ASSERT_TRUE(screen.backend.GetEvent(e, 0));
    screen.backend.PushKey(kbEsc);
    EXPECT_TRUE(KeyPressWaiting());
    EXPECT_TRUE(KeyPressWaiting());
    ASSERT_TRUE(screen.backend.GetEvent(e, 0));
    EXPECT_EQ(e.keyCode, kbEsc);
    EXPECT_FALSE(KeyPressWaiting());
}

// ---------------------------------------------------------------- key codes

TEST(KeyCodes, TypedCharactersCarryTheScanCodeOfTheirKey) {
    struct Case {
        const char* utf8;
        uint16_t keyCode;
    };
    // The high byte is the key's scan code and the low byte the character: a is 0x1E and 0x61, and
    // A and Ctrl-A (0x01) keep the 0x1E.
    const Case cases[] = {
        {"a", 0x1E61},   {"A", 0x1E41}, {"x", 0x2D78},  {"1", 0x0231},    {"0", 0x0B30},
        {" ", 0x3920},   {"!", 0x0221}, {"[", 0x1A5B},  {"/", 0x352F},    {"\\", 0x2B5C},
        {"у", 0x12E3},   {"У", 0x1293}, {"й", 0x10A9},  {"я", 0x2CEF},    {"х", 0x1AE5},
        {"ж", 0x27A6},   {"ё", 0x29F1}, {"Ё", 0x29F0},  {"№", 0x04FC},    {"\r", kbEnter},
        {"\x1b", kbEsc}, {"\t", kbTab}, {"\b", kbBack}, {"\x01", 0x1E01}, {"\x1a", 0x2C1A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::string cp = Cp866(c.utf8);
        ASSERT_EQ(cp.size(), 1u);
        // Cyrillic codes lie above 0x7F and would be negative in a signed char, hence the cast.
        const TEvent e = KeyEventForChar(static_cast<uint8_t>(cp[0]));
        EXPECT_EQ(e.what, evKeyDown);
        EXPECT_EQ(e.keyCode, c.keyCode);
        EXPECT_EQ(e.charCode, static_cast<uint8_t>(cp[0]));
        EXPECT_EQ(e.scanCode, c.keyCode >> 8);
    }
}

TEST(KeyCodes, RussianLettersShareTheKeysOfTheLatinLayout) {
    const char* russian = "йцукенгшщзхъфывапролджэячсмитьбюё";
    // Paired by position with the Russian string: й with q, ё with the backquote. Both must keep
    // the same 33 keys in the same order.
    const char* latin = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
    const std::string lower = Cp866(russian);
    const std::string upper = Cp866("ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ");
    ASSERT_EQ(lower.size(), 33u);
    ASSERT_EQ(upper.size(), 33u);
    for (std::size_t i = 0; i < 33; ++i) {
        SCOPED_TRACE(latin[i]);
        const uint8_t scan = ScanCodeOfChar(static_cast<uint8_t>(latin[i]));
        // Without this, a lookup that returned 0 for every character would pass.
        ASSERT_NE(scan, 0);
        EXPECT_EQ(ScanCodeOfChar(static_cast<uint8_t>(lower[i])), scan);
        EXPECT_EQ(ScanCodeOfChar(static_cast<uint8_t>(upper[i])), scan);
    }
}

TEST(KeyCodes, AltCodesOfLettersAndDigits) {
    struct Case {
        const char* utf8;
        uint16_t alt;
    };
    // A letter gives its scan code over a zero low byte, so ж on key 0x27 gives 0x2700. Digits
    // have codes of their own: 1 gives 0x7800, not 0x0200. Zero means no Alt code.
    const Case cases[] = {
        {"x", kbAltX}, {"X", kbAltX}, {"t", kbAltT}, {"p", kbAltP}, {"s", kbAltS}, {"r", kbAltR}, {"у", kbAltE},
        {"Е", kbAltT}, {"з", kbAltP}, {"ы", kbAltS}, {"к", kbAltR}, {"ч", kbAltX}, {"ж", 0x2700}, {"Б", 0x3300},
        {"1", 0x7800}, {"9", 0x8000}, {"0", 0x8100}, {"[", 0},      {"!", 0},      {" ", 0},      {"█", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(AltCodeOfChar(static_cast<uint8_t>(Cp866(c.utf8)[0])), c.alt);
    }
}

TEST(KeyCodes, SpecialKeyEventHasNoCharacter) {
    const TEvent e = KeyEventForCode(kbF7);
    EXPECT_EQ(e.what, evKeyDown);
    EXPECT_EQ(e.keyCode, 0x4100);
    EXPECT_EQ(e.charCode, 0);
    EXPECT_EQ(e.scanCode, 0x41);
    // Enter does carry a character: 0x1C0D splits into scan code 0x1C and character 0x0D.
    const TEvent enter = KeyEventForCode(kbEnter);
    EXPECT_EQ(enter.charCode, 0x0D);
    EXPECT_EQ(enter.scanCode, 0x1C);
}

}  // namespace
