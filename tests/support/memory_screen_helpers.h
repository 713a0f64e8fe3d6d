// SPDX-License-Identifier: GPL-3.0-or-later
// A memory backend installed for the life of a test, on a blank screen.
//
//   MemoryScreen screen;
//   screen.backend.PushKey(kbF7);
//   ... run the code under test ...
//   EXPECT_EQ(screen.backend.Text(2, 1, 9), "Сообщение") << screen.backend.Dump();
#pragma once

#include "term/memory_backend.h"

class MemoryScreen {
public:
    // Blanks the grid (light gray on black), puts the console cursor at 1,1
    // with attribute 0x07 and installs the backend.
    MemoryScreen();
    // Puts back the backend that was installed before.
    ~MemoryScreen();
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    MemoryBackend backend;

private:
    TBackend* previous_;
};
