// SPDX-License-Identifier: GPL-3.0-or-later
// A running ProgrammerApp on the memory backend, for UI tests: feed keys,
// pump events, read the screen back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/programmer_app.h"
#include "core/unit.h"
#include "support/test_unit.h"
#include "term/memory_backend.h"

// Puts TestUnit into the state a successful start-up leaves with a small
// EPROM as the current chip, without reading any file.
void ResetAppStateForTest();

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Handles scripted events until the script is used up.
    void Pump();
    // Sends one command event through the application.
    void Command(uint16_t command);
    // Text of a screen row (UTF-8) and of a stretch of it.
    std::string Row(int y) const { return backend.RowText(y); }
    std::string Text(int x, int y, int len) const { return backend.Text(x, y, len); }
    uint8_t Attr(int x, int y) const { return backend.Attr(x, y); }

    MemoryBackend backend;
    std::unique_ptr<ProgrammerApp> app;
};
