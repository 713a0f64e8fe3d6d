// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/scroller.h"

#include <algorithm>

#include "tv/scroll_bar.h"

// Keeps a view's position over a larger area in step with two optional scroll bars. Scrolling
// broadcasts, ScrollTo, SetLimit and ChangeBounds all end in MoveTo, which stores the new delta
// and marks a draw as owed, and then in CheckDraw, which does that draw. Nested changes raise
// drawLock first, so several steps cost one draw; the flag survives until the lock is back at zero
// and the view is exposed.
TScroller::TScroller(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TView(bounds), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar) {
    options |= ofSelectable;
    eventMask |= evBroadcast;
}

void TScroller::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (event.what != evBroadcast || !event.infoPtr) return;
    if (event.infoPtr != hScrollBar && event.infoPtr != vScrollBar) return;
    if (event.command == cmScrollBarChanged)
        ScrollDraw();
    else if (event.command == cmScrollBarClicked && (options & ofSelectable))
        Focus();
}

void TScroller::ScrollDraw() {
    MoveTo({hScrollBar ? hScrollBar->value : delta.x, vScrollBar ? vScrollBar->value : delta.y});
}

void TScroller::ScrollTo(int x, int y) {
    ++drawLock;
    if (hScrollBar) hScrollBar->SetValue(x);
    if (vScrollBar) vScrollBar->SetValue(y);
    --drawLock;
    // Without a bar the scroller keeps that part of delta itself, inside the limits.
    MoveTo({hScrollBar ? hScrollBar->value : std::clamp(x, 0, std::max(0, limit.x - size.x)),
            vScrollBar ? vScrollBar->value : std::clamp(y, 0, std::max(0, limit.y - size.y))});
}

void TScroller::MoveTo(TPoint d) {
    if (!(d == delta)) {
        // The cursor stays on the same piece of text.
        cursor = {cursor.x + delta.x - d.x, cursor.y + delta.y - d.y};
        delta = d;
        drawFlag = true;
    }
    // Runs even when delta is unchanged: under the lock a bar's broadcast may already have moved
    // delta, leaving only the draw to do.
    CheckDraw();
}

void TScroller::SetLimit(int x, int y) {
    limit = {x, y};
    ++drawLock;
    // For 100 columns in a view 30 wide the value runs up to 70 and a page is 29, one column of
    // overlap.
    if (hScrollBar)
        hScrollBar->SetParams(hScrollBar->value, 0, x - size.x, std::max(1, size.x - 1), hScrollBar->arStep);
    if (vScrollBar)
        vScrollBar->SetParams(vScrollBar->value, 0, y - size.y, std::max(1, size.y - 1), vScrollBar->arStep);
    --drawLock;
    // Delta follows the bars, and stays inside a smaller area.
    ScrollTo(delta.x, delta.y);
}

void TScroller::ChangeBounds(const TRect& bounds) {
    TView::ChangeBounds(bounds);
    // Holds back the draw inside SetLimit, so that CheckDraw draws once, at the end.
    ++drawLock;
    SetLimit(limit.x, limit.y);
    --drawLock;
    drawFlag = true;
    CheckDraw();
}

void TScroller::SetState(uint16_t aState, bool enable) {
    TView::SetState(aState, enable);
    if (aState & (sfActive | sfSelected)) {
        const bool show = GetState(sfActive | sfSelected);
        for (TScrollBar* bar : {hScrollBar, vScrollBar}) {
            if (!bar) continue;
            if (show)
                bar->Show();
            else
                bar->Hide();
        }
    }
    if ((aState & sfExposed) && enable) CheckDraw();
}

void TScroller::CheckDraw() {
    if (drawLock > 0 || !drawFlag) return;
    if (!Exposed()) return;  // kept until the view can be seen
    drawFlag = false;
    DrawView();
}
