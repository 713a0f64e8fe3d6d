// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs and their basic controls.
//
// A dialog is a gray window whose palette maps its 32 entries to the dialog
// block of the application palette (entries 32..63): 1 frame passive,
// 2 frame active, 3 frame icon, 4 scroll bar page, 5 scroll bar controls,
// 6 static text, 7 label normal, 8 label selected, 9 label shortcut,
// 10 button normal, 11 button default, 12 button selected, 13 button
// disabled, 14 button shortcut, 15 button shadow, 16 cluster normal,
// 17 cluster selected, 18 cluster shortcut, 19 input normal, 20 input
// selected, 21 input arrow, 22..25 history, 26 list normal, 27 list focused,
// 28 list selected, 29 list divider, 30 info pane, 31 cluster disabled.
#pragma once

#include <string>

#include "tv/window.h"

// Broadcasts of the dialog controls.
enum : uint16_t { cmGrabDefault = 61, cmReleaseDefault = 62 };

class TDialog : public TWindow {
public:
    TDialog(const TRect& bounds, std::string title);
    TPalette GetPalette() const override;
    // Esc cancels, Enter presses the default button, Tab and Shift+Tab move
    // the focus; cmOK, cmCancel, cmYes and cmNo end a modal run.
    void HandleEvent(TEvent& event) override;
    bool Valid(uint16_t command) override;
};

// Plain text, wrapped at word boundaries; "\n" (or CR LF) breaks a line, a
// line that begins with 0x03 is centred. Palette: 1 = dialog entry 6.
class TStaticText : public TView {
public:
    TStaticText(const TRect& bounds, std::string text);
    void Draw() override;
    TPalette GetPalette() const override { return "\x06"; }
    std::string text;
};

enum : uint8_t { bfNormal = 0x00, bfDefault = 0x01, bfLeftJust = 0x02, bfBroadcast = 0x04 };

// A push button with a shadow. Palette: 1 normal, 2 default, 3 selected,
// 4 disabled, 5 normal shortcut, 6 default shortcut, 7 selected shortcut, 8 shadow.
class TButton : public TView {
public:
    TButton(const TRect& bounds, std::string title, uint16_t command, uint8_t flags);
    void Draw() override;
    // Click, Space or Enter when focused, its hot letter, and cmDefault for the default button.
    void HandleEvent(TEvent& event) override;
    TPalette GetPalette() const override { return "\x0A\x0B\x0C\x0D\x0E\x0E\x0E\x0F"; }
    virtual void Press();
    std::string title;
    uint16_t command;
    uint8_t flags;
};

// A label with a hot letter that focuses its linked control (none: the hot
// key focuses nothing). Palette: 1 normal, 2 selected, 3 shortcut.
class TLabel : public TStaticText {
public:
    TLabel(const TRect& bounds, std::string text, TView* link);
    void Draw() override;
    void HandleEvent(TEvent& event) override;
    TPalette GetPalette() const override { return "\x07\x08\x09\x09"; }
    TView* link;
    bool light = false;
};

// One line of text input of at most maxLen characters, held in data.
// Palette: 1 passive, 2 active, 3 selected text, 4 arrows.
class TInputLine : public TView {
public:
    TInputLine(const TRect& bounds, int maxLen);
    void Draw() override;
    void HandleEvent(TEvent& event) override;
    void SetState(uint16_t aState, bool enable) override;
    TPalette GetPalette() const override { return "\x13\x13\x14\x15"; }
    // The text cut to maxLen, all of it selected.
    void SetText(const std::string& text);
    void SelectAll(bool enable);

    std::string data;  // CP866
    int maxLen;
    int curPos = 0, firstPos = 0, selStart = 0, selEnd = 0;

private:
    void DeleteSelection();
    void Adjust();
};
