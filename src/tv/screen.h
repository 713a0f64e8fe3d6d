// SPDX-License-Identifier: GPL-3.0-or-later
// The 80 x 25 text screen and the interfaces of the backends that show it.
//
// The application draws into a fixed grid of cells, each a CP866 code and a VGA
// attribute byte, as a PC text-mode screen holds them. A backend shows the grid
// (Flush) and delivers input events; exactly one is installed, by main() or by
// a test. The console output writes characters at a cursor straight into the
// grid and flushes at once: the start-up error line and the progress bar use it
// while the event loop stands still.
#pragma once

#include <cstdint>
#include <string_view>

#include "tv/event.h"

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;

struct TCell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const TCell&) const = default;
};

struct TScreenBuffer {
    TCell cells[kScreenHeight][kScreenWidth];
    TPoint cursor;  // hardware cursor, screen coordinates
    bool cursorVisible = false;
};

enum ScreenMode { smColor = 0, smBW = 1, smMono = 2 };

// A backend: shows the grid and produces events. Every method does nothing by
// default.
class TBackend {
public:
    virtual ~TBackend() = default;
    // Shows the grid (only the cells that changed need to be sent).
    virtual void Flush(const TScreenBuffer&) {}
    // Next input event; waits at most timeoutMs (-1: wait for ever). Returns
    // false when nothing arrived. Key events carry keyCode, charCode, scanCode.
    virtual bool GetEvent(TEvent&, int /*timeoutMs*/) { return false; }
    // True when a key press is waiting; looks, takes nothing.
    virtual bool KeyWaiting() { return false; }
    virtual ScreenMode Mode() const { return smColor; }
};

// The screen grid every view draws into.
TScreenBuffer& Screen();

// Installs the backend (not owned); nullptr uninstalls.
void SetBackend(TBackend* backend);
TBackend* Backend();

// Hands the grid to the backend.
void FlushScreen();

// Console text output: cursor position (1-based column and row, as the console
// counts them), text attribute, and writing CP866 text at the cursor. Each
// write moves the cursor on and reaches the backend at once. A line end
// ("\r\n") goes to column 1 of the next row.
void ConsoleGotoXY(int column, int row);
void ConsoleSetAttr(uint8_t attr);
void ConsoleWrite(std::string_view cp866);
TPoint ConsoleCursor();  // 1-based

// The waiting-key test: true when a key press is waiting; takes nothing.
bool KeyPressWaiting();
