// SPDX-License-Identifier: GPL-3.0-or-later
// The screen grid, the installed backend and the console output.
#include "tv/screen.h"

#include <cstring>

namespace {

TBackend* g_backend = nullptr;

// Console state: 1-based cursor and the attribute of the next character.
TPoint g_console{1, 1};
uint8_t g_consoleAttr = 0x07;

// Moves every row up by one and blanks the bottom row, as the console does
// when a line end or a wrap passes the last row.
void ScrollUp() {
    TScreenBuffer& s = Screen();
    std::memmove(&s.cells[0][0], &s.cells[1][0], sizeof(TCell) * kScreenWidth * (kScreenHeight - 1));
    for (TCell& c : s.cells[kScreenHeight - 1]) c = TCell{' ', g_consoleAttr};
}

void NextLine() {
    g_console.x = 1;
    if (++g_console.y > kScreenHeight) {
        ScrollUp();
        g_console.y = kScreenHeight;
    }
}

}  // namespace

TScreenBuffer& Screen() {
    static TScreenBuffer screen;
    return screen;
}

void SetBackend(TBackend* backend) { g_backend = backend; }
TBackend* Backend() { return g_backend; }

void FlushScreen() {
    if (g_backend) g_backend->Flush(Screen());
}

void ConsoleGotoXY(int column, int row) {
    // Like the console's own GotoXY, a position off the screen is ignored.
    if (column < 1 || column > kScreenWidth || row < 1 || row > kScreenHeight) return;
    g_console = {column, row};
}

void ConsoleSetAttr(uint8_t attr) { g_consoleAttr = attr; }

void ConsoleWrite(std::string_view cp866) {
    TScreenBuffer& s = Screen();
    for (char c : cp866) {
        const auto ch = static_cast<uint8_t>(c);
        switch (ch) {
        case '\r': g_console.x = 1; break;
        case '\n': NextLine(); break;
        case '\a': break;
        case '\b':
            if (g_console.x > 1) --g_console.x;
            break;
        default:
            s.cells[g_console.y - 1][g_console.x - 1] = TCell{ch, g_consoleAttr};
            if (++g_console.x > kScreenWidth) NextLine();
            break;
        }
    }
    FlushScreen();
}

TPoint ConsoleCursor() { return g_console; }

bool KeyPressWaiting() { return g_backend && g_backend->KeyWaiting(); }
