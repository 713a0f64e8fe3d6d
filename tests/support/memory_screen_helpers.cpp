// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/memory_screen_helpers.h"

// Saves the active backend before installing its own, so nested screens unwind in reverse order.
MemoryScreen::MemoryScreen() : previous_(Backend()) {
    Screen() = TScreenBuffer{};
    ConsoleGotoXY(1, 1);
    ConsoleSetAttr(0x07);
    SetBackend(&backend);
}

MemoryScreen::~MemoryScreen() { SetBackend(previous_); }
