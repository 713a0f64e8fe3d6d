// SPDX-License-Identifier: GPL-3.0-or-later
// The scroller: a view onto a larger virtual area, moved by its scroll bars.
//
// `limit` is the size of the virtual area, `delta` the point of it that shows
// at the view's upper left. The bars hold the truth: delta follows their
// values (cmScrollBarChanged), and SetLimit and ScrollTo work through them.
// A change that arrives while the view cannot be seen (not exposed, or in
// the middle of SetLimit or ScrollTo) is drawn once it can.
//
// Palette: 1 normal text, 2 selected text (window entries 6 and 7: scroller
// normal, scroller selected).
#pragma once

#include "tv/view.h"

class TScrollBar;

class TScroller : public TView {
public:
    // Either bar may be null; the scroller does not own them (their window does).
    TScroller(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);

    TPalette GetPalette() const override { return "\x06\x07"; }
    // Broadcasts of its own bars: a change of value scrolls, a click focuses.
    void HandleEvent(TEvent& event) override;
    // The bars are shown while the scroller is active and selected; when it
    // becomes exposed, a draw held back meanwhile is done.
    void SetState(uint16_t aState, bool enable) override;
    // A new size gives the bars new ranges and page steps.
    void ChangeBounds(const TRect& bounds) override;

    // Takes delta from the bars; when it changed, moves the cursor with the
    // text and redraws.
    virtual void ScrollDraw();
    // Scrolls so that (x, y) of the virtual area is at the upper left.
    void ScrollTo(int x, int y);
    // The size of the virtual area; the bars range over what lies beyond the view.
    void SetLimit(int x, int y);

    TPoint delta;
    TPoint limit;
    TScrollBar* hScrollBar;
    TScrollBar* vScrollBar;

private:
    void MoveTo(TPoint d);
    void CheckDraw();
    int drawLock = 0;
    bool drawFlag = false;
};
