// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/list_viewer.h"

#include <algorithm>

#include "tv/scroll_bar.h"

// Shows a range of numbered items in one or more columns and moves a focus among them by key,
// mouse or scroll bar. Input is turned into a wanted item number, FocusItemNum() clamps it to the
// range, and FocusItem() scrolls, updates the vertical bar and redraws. The vertical bar's value
// is the focused item, not the top line, and its broadcasts come back through HandleEvent(). The
// horizontal bar only shifts the text sideways.
TListViewer::TListViewer(const TRect& bounds, int aNumCols, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TView(bounds), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar), numCols(std::max(1, aNumCols)) {
    options |= ofFirstClick | ofSelectable;
    eventMask |= evBroadcast;
    if (vScrollBar) {
        // One line of the page stays in view when the bar pages a single column.
        const int pg = numCols == 1 ? size.y - 1 : PageItems();
        vScrollBar->SetStep(std::max(1, pg), 1);
    }
    if (hScrollBar) hScrollBar->SetStep(std::max(1, size.x / numCols), 1);
}

void TListViewer::Draw() {
    const bool active = (state & sfFocused) != 0;
    const uint8_t normal = active ? 1 : 2;
    const uint8_t focusedColor = 3, selectedColor = 4;
    const int indent = hScrollBar ? hScrollBar->value : 0;
    const int colWidth = ColWidth();
    for (int i = 0; i < size.y; ++i) {
        for (int j = 0; j < numCols; ++j) {
            // Items run down each column before the next begins: with 10 rows and topItem 20, row
            // 3 of the second column is 10 + 3 + 20 = 33.
            const int item = j * size.y + i + topItem;
            const int col = j * colWidth;
            uint8_t color = normal;
            // An empty list still has focused at 0, so the range test keeps the focus colour off a
            // missing item. Without the input focus, the focused item falls through to
            // IsSelected() and gets the selected colour.
            if (active && item == focused && range > 0) {
                color = focusedColor;
                cursor = {col + 1, i};
            } else if (item < range && IsSelected(item)) {
                color = selectedColor;
            }
            WriteChar(col, i, ' ', color, colWidth);
            if (item < range) {
                const std::string text = GetText(item, colWidth + indent);
                // Text that ends before the scrolled-off part is skipped, since substr throws when
                // its start lies past the end.
                if (static_cast<int>(text.size()) > indent)
                    WriteStr(col + 1, i, std::string_view(text).substr(indent, std::max(0, colWidth - 2)), color);
            } else if (i == 0 && j == 0) {
                WriteStr(col + 1, 0, "<empty>", 2);
            }
            if (numCols > 1) WriteChar(col + colWidth - 1, i, 0xB3, 5, 1);  // │
        }
    }
}

// Does not check the item; callers that cannot vouch for it use FocusItemNum(). A single column
// scrolls just far enough, while several columns move by whole columns: with 10 rows and 2
// columns, moving down to item 25 gives topItem 25 - 5 - 10 = 10, so the item stands in the last
// column.
void TListViewer::FocusItem(int item) {
    focused = item;
    if (item < topItem) {
        topItem = numCols == 1 ? item : item - item % std::max(1, size.y);
    } else if (item >= topItem + PageItems()) {
        topItem = numCols == 1 ? item - size.y + 1 : item - item % std::max(1, size.y) - size.y * (numCols - 1);
    }
    topItem = std::max(0, topItem);
    // By now focused equals the item, so the bar's broadcast finds nothing to change and does not
    // come back here.
    if (vScrollBar) vScrollBar->SetValue(item);
    DrawView();
}

void TListViewer::FocusItemNum(int item) {
    if (range <= 0) return;
    FocusItem(std::clamp(item, 0, range - 1));
}

std::string TListViewer::GetText(int, int) { return {}; }

bool TListViewer::IsSelected(int item) { return item == focused; }

// Only tells the owner; the item number is not sent, so a receiver has to read it from the list
// passed along.
void TListViewer::SelectItem(int) { Message(owner, evBroadcast, cmListItemSelected, this); }

void TListViewer::SetRange(int aRange) {
    range = std::max(0, aRange);
    // A shorter list pulls the focus to its last item: with focused 7 and a new range of 4 it
    // becomes 3. An empty list puts it at 0.
    if (focused >= range) focused = range > 0 ? range - 1 : 0;
    if (topItem > focused) topItem = focused;
    if (vScrollBar) vScrollBar->SetParams(focused, 0, range - 1, vScrollBar->pgStep, vScrollBar->arStep);
    DrawView();
}

void TListViewer::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (event.what == evMouseDown) {
        // Saved now because MouseEvent() overwrites the event during tracking.
        const bool doubleClick = event.doubleClick;
        const int colWidth = ColWidth();
        int newItem = focused;
        do {
            const TPoint m = MakeLocal(event.where);
            if (GetExtent().Contains(m)) {
                // With 10 rows, 20-column cells and topItem 0, a click at x 25, y 3 gives 3 + 10 *
                // 1 = 13.
                newItem = m.y + size.y * (m.x / colWidth) + topItem;
            } else if (numCols == 1) {
                // Held above or below the list: scroll one line per event.
                if (m.y < 0)
                    newItem = focused - 1;
                else if (m.y >= size.y)
                    newItem = focused + 1;
            } else {
                // Left or right of the view moves one column of items; above or below goes to the
                // ends of the focused column. With 10 rows and item 13 focused, those are 10 and
                // 19.
                if (m.x < 0)
                    newItem = focused - size.y;
                else if (m.x >= size.x)
                    newItem = focused + size.y;
                else if (m.y < 0)
                    newItem = focused - focused % size.y;
                else if (m.y >= size.y)
                    newItem = focused - focused % size.y + size.y - 1;
            }
            if (newItem != focused) FocusItemNum(newItem);
        } while (MouseEvent(event, evMouseMove | evMouseAuto));
        FocusItemNum(newItem);
        if (doubleClick && focused < range) SelectItem(focused);
        ClearEvent(event);
        return;
    }
    if (event.what == evKeyDown) {
        if (event.charCode == ' ' && focused < range) {
            SelectItem(focused);
            ClearEvent(event);
            return;
        }
        int newItem = focused;
        switch (event.keyCode) {
        case kbUp: newItem = focused - 1; break;
        case kbDown: newItem = focused + 1; break;
        case kbRight:
            // Returns without clearing the event, so the key stays available to others when there
            // is no column to move to.
            if (numCols == 1) return;
            newItem = focused + size.y;
            break;
        case kbLeft:
            if (numCols == 1) return;
            newItem = focused - size.y;
            break;
        case kbPgDn: newItem = focused + PageItems(); break;
        case kbPgUp: newItem = focused - PageItems(); break;
        case kbHome: newItem = topItem; break;
        case kbEnd: newItem = topItem + PageItems() - 1; break;
        case kbCtrlPgDn: newItem = range - 1; break;
        case kbCtrlPgUp: newItem = 0; break;
        case kbEnter:
            // Selects, and leaves the key to the owner: in a dialog Enter
            // still presses the default button.
            if (focused < range) SelectItem(focused);
            return;
        default: return;
        }
        // The cases above may step outside the list; the clamp here stops them at the first or
        // last item, and an empty list ignores them.
        FocusItemNum(newItem);
        ClearEvent(event);
        return;
    }
    // The infoPtr test matters when a bar is absent: a null sender would equal a null vScrollBar,
    // whose value is then read.
    if (event.what == evBroadcast && (options & ofSelectable) && event.infoPtr) {
        if (event.command == cmScrollBarClicked && (event.infoPtr == hScrollBar || event.infoPtr == vScrollBar)) {
            Focus();
        } else if (event.command == cmScrollBarChanged) {
            if (event.infoPtr == vScrollBar) {
                // The bar moved by itself (a click, a drag): the focus follows.
                if (vScrollBar->value != focused) FocusItemNum(vScrollBar->value);
            } else if (event.infoPtr == hScrollBar) {
                DrawView();
            }
        }
    }
}

void TListViewer::ShowScrollBar(TScrollBar* bar) {
    if (!bar) return;
    if (GetState(sfActive) && GetState(sfVisible))
        bar->Show();
    else
        bar->Hide();
}

void TListViewer::SetState(uint16_t aState, bool enable) {
    // The base class goes first so that ShowScrollBar() reads the new state.
    TView::SetState(aState, enable);
    // Only activity and visibility move the bars: a view losing the focus as
    // its group is destroyed must not touch bars that may be gone already.
    if (aState & (sfActive | sfVisible)) {
        ShowScrollBar(hScrollBar);
        ShowScrollBar(vScrollBar);
    }
    if (aState & (sfSelected | sfActive | sfVisible | sfFocused)) DrawView();
}

// Page steps depend on the size and are worked out again; the arrow steps are kept as they stand.
void TListViewer::ChangeBounds(const TRect& bounds) {
    TView::ChangeBounds(bounds);
    if (hScrollBar) hScrollBar->SetStep(std::max(1, size.x / numCols), hScrollBar->arStep);
    if (vScrollBar) vScrollBar->SetStep(std::max(1, numCols == 1 ? size.y - 1 : PageItems()), vScrollBar->arStep);
}
