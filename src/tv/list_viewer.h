// SPDX-License-Identifier: GPL-3.0-or-later
// The list viewer: a view of items in one or more columns, one of them
// focused, with optional scroll bars.
//
// Descendants give the items (GetText) and may watch the focus (FocusItem).
// The vertical scroll bar follows the focused item; moving the bar moves the
// focus. A click on one of the list's scroll bars focuses the list.
//
// Palette: 1 normal while the view is focused, 2 normal otherwise,
// 3 focused item, 4 selected item, 5 column divider (dialog entries 26, 26,
// 27, 28, 29: list normal, list focused, list selected, list divider). The
// focused item shows in colour 3 while the view is focused and in colour 4
// otherwise.
#pragma once

#include <string>

#include "tv/view.h"

class TScrollBar;

class TListViewer : public TView {
public:
    TListViewer(const TRect& bounds, int numCols, TScrollBar* hScrollBar, TScrollBar* vScrollBar);

    void Draw() override;
    // Keys: Up, Down, Left and Right (columns), PgUp, PgDn, Home and End (the
    // first and last line on view), Ctrl+PgUp and Ctrl+PgDn (first and last
    // item), Space selects the focused item, and so does Enter, which stays in
    // the event for the owner (a dialog's default button). Mouse: a click
    // focuses the item under it, dragging moves the focus (and scrolls past
    // the edges), a double click selects the item. Broadcasts from the list's
    // scroll bars.
    void HandleEvent(TEvent& event) override;
    // Shows or hides the scroll bars with the view's activity and redraws.
    void SetState(uint16_t aState, bool enable) override;
    void ChangeBounds(const TRect& bounds) override;
    TPalette GetPalette() const override { return "\x1A\x1A\x1B\x1C\x1D"; }

    // Makes item the focused one and scrolls it into view; the scroll bar
    // follows. Descendants call the inherited operation first.
    virtual void FocusItem(int item);
    // The text of an item, at most maxLen characters (CP866). Empty here.
    virtual std::string GetText(int item, int maxLen);
    // True for the items drawn as selected: the focused one.
    virtual bool IsSelected(int item);
    // Broadcasts cmListItemSelected (infoPtr: this list) to the owner.
    virtual void SelectItem(int item);

    // FocusItem with the item kept inside the range; nothing on an empty list.
    void FocusItemNum(int item);
    // The number of items; the focus and the top line are kept inside it.
    void SetRange(int aRange);

    TScrollBar* hScrollBar;
    TScrollBar* vScrollBar;
    int numCols;
    int topItem = 0;
    int focused = 0;
    int range = 0;

private:
    int ColWidth() const { return size.x / numCols + 1; }
    int PageItems() const { return size.y * numCols; }
    void ShowScrollBar(TScrollBar* bar);
};
