// SPDX-License-Identifier: GPL-3.0-or-later
// The status line: one row of keys at the bottom of the screen.
//
// Each key turns its key code into its command while that command is enabled,
// also while a dialog or a menu runs (the application hands it every key
// first). A key with an empty text works but is not shown. An item is drawn
// when its text fits the row (its closing blank may be cut at the edge), and
// a click reaches it only where it is drawn. Palette: 1 normal, 2 disabled,
// 3 shortcut, 4 selected, 5 selected disabled, 6 selected shortcut.
#pragma once

#include <string>
#include <vector>

#include "tv/view.h"

struct TStatusItem {
    std::string text;  // CP866 with "~" markers; empty: hidden key
    uint16_t keyCode = 0;
    uint16_t command = 0;
};

struct TStatusDef {
    uint16_t min = 0, max = 0xFFFF;  // help contexts the definition covers
    std::vector<TStatusItem> items;
};

class TStatusLine : public TView {
public:
    TStatusLine(const TRect& bounds, std::vector<TStatusDef> defs);
    void Draw() override;
    void HandleEvent(TEvent& event) override;  // keys and clicks become commands
    TPalette GetPalette() const override { return "\x02\x03\x04\x05\x06\x07"; }
    // Picks the definition for the application's help context; redraws on change.
    void Update();
    const std::vector<TStatusItem>& Items() const;

private:
    struct Place {
        int item;   // index in Items()
        int x;      // first column (its leading blank)
        int width;  // columns drawn, the closing blank included when it fits
    };
    std::vector<Place> Layout() const;
    int ItemAt(TPoint local) const;
    std::vector<TStatusDef> defs;
    std::size_t currentDef = 0;
    int pressed = -1;
};
