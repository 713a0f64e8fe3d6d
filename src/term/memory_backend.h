// SPDX-License-Identifier: GPL-3.0-or-later
// The backend of the tests: input comes from a script, the screen is read back.
//
// A test pushes the events the operator would cause, in order, and actions
// (run when the script reaches them, so a test can look at the screen while
// a dialog is open, then go on). When the program waits for input for ever
// and the script is used up, onDry is called: by default it says so and
// aborts, since the program would hang. Operations that look for a waiting
// key call KeyWaiting(), which counts the polls and calls onKeyPoll first,
// so a test can make a key arrive in the middle of an operation.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "tv/screen.h"

class MemoryBackend : public TBackend {
public:
    MemoryBackend();

    // The script.
    void PushKey(uint16_t keyCode);        // kbF7, kbAltX, kbEnter ...
    void PushChar(uint8_t cp866);          // a typed character with its key's scan code
    void PushText(std::string_view utf8);  // one key event per character
    void PushMouse(uint16_t what, int x, int y, uint8_t buttons = mbLeftButton, bool doubleClick = false);
    void PushEvent(const TEvent& event);
    void PushAction(std::function<void()> action);
    // True when every scripted item has been taken.
    bool Empty() const { return script_.empty(); }

    // Called when the program waits for ever and the script is used up; it
    // may push more items. Default: a message on stderr and abort().
    std::function<void()> onDry;
    // Called at the start of every KeyWaiting().
    std::function<void()> onKeyPoll;
    int KeyPollCount() const { return keyPolls_; }

    // TBackend
    void Flush(const TScreenBuffer& screen) override;
    bool GetEvent(TEvent& event, int timeoutMs) override;
    bool KeyWaiting() override;
    ScreenMode Mode() const override { return mode_; }
    void SetMode(ScreenMode mode) { mode_ = mode; }

    // Flushes so far and the grid as it was last flushed.
    int FlushCount() const { return flushes_; }
    const TScreenBuffer& Flushed() const { return flushed_; }

    // Readback of the current screen grid (Screen()), as UTF-8 glyphs.
    std::string RowText(int y) const;
    std::string Text(int x, int y, int len) const;
    uint8_t Attr(int x, int y) const;  // 0 off the screen
    uint8_t Char(int x, int y) const;
    // All 25 rows, numbered, for failure messages.
    std::string Dump() const;

private:
    using Item = std::variant<TEvent, std::function<void()>>;
    std::deque<Item> script_;
    int keyPolls_ = 0;
    int flushes_ = 0;
    TScreenBuffer flushed_;
    ScreenMode mode_ = smColor;
};
