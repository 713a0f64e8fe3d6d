// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/radio_buttons.h"

#include <algorithm>

#include "tv/dialog.h"

// Lays out, draws and operates a column-wise list of marked items, with radio buttons as the
// variant in which value follows the cursor. ColumnX gives the layout that Draw and ItemAt share,
// so what is drawn and what is hit agree. HandleEvent turns mouse and keys into changes of sel and
// reports them through the hooks MovedTo and Press, which subclasses use to change value. The
// hooks run before the redraw, so the new marks show at once.
TCluster::TCluster(const TRect& bounds, std::vector<std::string> items) : TView(bounds), strings(std::move(items)) {
    options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
    state |= sfCursorVis;
    cursor = {2, 0};
}

int TCluster::ColumnX(int item) const {
    if (size.y <= 0) return 0;
    // Each column is as wide as its longest text plus the icon and a gap.
    const int column = item / size.y;
    // Adds up the columns to the left, each its longest text plus 6 cells (5 for the icon, 1 gap).
    // With 3 rows and a longest text of 5 in the first column, item 4 is in column 1 and starts at
    // x = 11.
    int x = 0;
    for (int c = 0; c < column; ++c) {
        int width = 0;
        for (int k = c * size.y; k < std::min(Count(), (c + 1) * size.y); ++k)
            width = std::max(width, CStrLen(strings[k]));
        x += width + 6;
    }
    return x;
}

int TCluster::ItemAt(TPoint local) const {
    if (!GetExtent().Contains(local)) return -1;
    // Walks the items of one row, a column at a time. The extent check above guarantees size.y >
    // 0, so the step moves on. The last item of a row reaches to the right edge.
    for (int item = local.y; item < Count(); item += size.y) {
        const int x = ColumnX(item);
        const int next = item + size.y < Count() ? ColumnX(item + size.y) : size.x;
        if (local.x >= x && local.x < next) return item;
    }
    return -1;
}

bool TCluster::Mark(int) { return false; }
void TCluster::Press(int) {}
void TCluster::MovedTo(int) {}
std::string TCluster::Icon(int) { return " [ ] "; }

void TCluster::Draw() {
    const bool disabled = state & sfDisabled;
    const bool focused = state & sfFocused;
    for (int y = 0; y < size.y; ++y) WriteChar(0, y, ' ', disabled ? 5 : 1, size.x);
    for (int item = 0; item < Count(); ++item) {
        const int x = ColumnX(item), y = item % size.y;
        // Columns only move right, so no later item can be visible either.
        if (x >= size.x) break;
        uint8_t normal = 1, hot = 3;
        if (disabled) {
            normal = 5;
            hot = 5;
        } else if (focused && item == sel) {
            normal = 2;
            hot = 4;
        }
        const int next = item + size.y < Count() ? ColumnX(item + size.y) : size.x;
        WriteChar(x, y, ' ', normal, next - x);
        WriteStr(x, y, Icon(item), normal);
        WriteCStr(x + 5, y, strings[item], normal, hot);
    }
    if (sel >= 0 && sel < Count()) cursor = {ColumnX(sel) + 2, sel % std::max(1, size.y)};
}

void TCluster::SetState(uint16_t aState, bool enable) {
    TView::SetState(aState, enable);
    if (aState & (sfFocused | sfDisabled)) DrawView();
}

void TCluster::SetValue(uint16_t v) {
    value = v;
    // MovedTo is not called, so a value beyond the items survives: with 3 items, 7 stays in value
    // while the cursor goes to item 0.
    sel = value < Count() ? value : 0;
    DrawView();
}

void TCluster::MoveSel(int newSel) {
    sel = newSel;
    MovedTo(sel);
    DrawView();
}

void TCluster::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (state & sfDisabled) return;
    const int n = Count();
    if (n == 0) return;
    if (event.what == evMouseDown) {
        int item = ItemAt(MakeLocal(event.where));
        if (item >= 0) {
            if (item != sel) MoveSel(item);
            while (MouseEvent(event, evMouseMove)) {
                const int at = ItemAt(MakeLocal(event.where));
                if (at >= 0 && at != sel) MoveSel(at);
            }
            // The item is pressed if the button ends up on the item under the cursor; releasing
            // outside the items leaves just the cursor move.
            if (ItemAt(MakeLocal(event.where)) == sel) {
                Press(sel);
                DrawView();
            }
        }
        ClearEvent(event);
        return;
    }
    if (event.what != evKeyDown) return;
    // Arrows and Space count only in the owner's focused phase, as the cluster also sees keys in
    // the pre-process and post-process phases.
    const bool focusedPhase = (state & sfFocused) && owner && owner->phase == TGroup::phFocused;
    if (focusedPhase) {
        const int rows = std::max(1, size.y);
        const int cur = std::clamp(sel, 0, n - 1);
        int target = -1;
        switch (event.keyCode) {
        case kbUp: target = cur > 0 ? cur - 1 : n - 1; break;
        case kbDown: target = cur + 1 < n ? cur + 1 : 0; break;
        case kbRight:
            target = cur + rows;
            // Past the last column, go to the first column one row down. With 7 items in 3 rows,
            // item 5 goes to 0 and item 4 to 2; the next check catches a column shorter than the
            // rows.
            if (target >= n) target = (cur % rows + 1) % rows;
            if (target >= n) target = 0;
            break;
        case kbLeft:
            if (cur >= rows) {
                target = cur - rows;
            } else {
                // From the first column to the last column, one row up.
                const int row = (cur + rows - 1) % rows;
                // The last item in that row. With 7 items in 3 rows, item 1 goes to row 0 and item
                // 6, and item 0 goes to row 2 and item 5.
                target = row + ((n - 1 - row) / rows) * rows;
                if (target >= n || target < 0) target = n - 1;
            }
            break;
        default: break;
        }
        if (target >= 0) {
            MoveSel(target);
            ClearEvent(event);
            return;
        }
        if (event.charCode == ' ') {
            sel = cur;
            Press(sel);
            DrawView();
            ClearEvent(event);
            return;
        }
    }
    const bool plainAllowed = (state & sfFocused) || (owner && owner->phase == TGroup::phPostProcess);
    for (int item = 0; item < n; ++item) {
        if (HotKeyMatches(HotKeyOf(strings[item]), event, plainAllowed)) {
            // If the focus is refused, nothing is pressed, but the key is still used up. With
            // duplicate hot letters the first item wins.
            if (Focus()) {
                sel = item;
                MovedTo(sel);
                Press(sel);
                DrawView();
            }
            ClearEvent(event);
            return;
        }
    }
}

// The dot follows Mark, which compares with value and not with sel, so the cursor can sit on an
// unmarked item.
std::string TRadioButtons::Icon(int item) {
    return Mark(item) ? std::string(" (\x07) ") : std::string(" ( ) ");  // • is 0x07 on the screen
}
