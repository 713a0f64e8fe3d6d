// SPDX-License-Identifier: GPL-3.0-or-later
// Clusters of items with a mark each, and radio buttons.
//
// A cluster lays its items out in columns of its height, each item an icon
// and a text with an optional "~" hot letter. One item has the cursor (sel);
// Value is the cluster's data. Up and Down (and Left and Right across
// columns) move the cursor, wrapping, and tell MovedTo; Space presses the
// item under the cursor; a hot letter (Alt+letter, or the plain letter while
// the cluster is focused or the key comes unused to the post-process phase)
// focuses the cluster and moves to and presses its item; a click moves to the
// item and presses it when released on it.
//
// Palette: 1 normal, 2 selected (the cursor's item while focused),
// 3 shortcut, 4 selected shortcut, 5 disabled (dialog entries 16, 17, 18,
// 18, 31).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tv/view.h"

class TCluster : public TView {
public:
    TCluster(const TRect& bounds, std::vector<std::string> items);

    void Draw() override;
    void HandleEvent(TEvent& event) override;
    void SetState(uint16_t aState, bool enable) override;  // redraws on focus changes
    TPalette GetPalette() const override { return "\x10\x11\x12\x12\x1F"; }
    // Takes v as value, the cursor on its item (on the first when v is
    // beyond the items).
    void SetValue(uint16_t v);

    // True when item is marked. None here.
    virtual bool Mark(int item);
    // The item was pressed (Space, hot letter, click). Nothing here.
    virtual void Press(int item);
    // The cursor moved onto item. Nothing here.
    virtual void MovedTo(int item);
    // The icon of an item, five cells: brackets and the mark in the middle.
    virtual std::string Icon(int item);

    int Count() const { return static_cast<int>(strings.size()); }
    // Column and row of an item, and the item at a point (-1 when none).
    int ColumnX(int item) const;
    int ItemAt(TPoint local) const;

    uint16_t value = 0;
    int sel = 0;
    std::vector<std::string> strings;

private:
    void MoveSel(int newSel);
};

// Exactly one item marked: the one that Value names. Pressing an item or
// moving the cursor onto it makes it the Value. Icons " ( ) " and " (•) ".
// A Value beyond the items marks none; the cursor then starts on the first.
class TRadioButtons : public TCluster {
public:
    using TCluster::TCluster;
    bool Mark(int item) override { return item == value; }
    void Press(int item) override { value = static_cast<uint16_t>(item); }
    void MovedTo(int item) override { value = static_cast<uint16_t>(item); }
    std::string Icon(int item) override;
};
