// SPDX-License-Identifier: GPL-3.0-or-later
// Scroll bars.
//
// A scroll bar shows a value between a minimum and a maximum: two arrows at
// its ends, the page area between them and the indicator at the value's
// place. It is vertical when it is one column wide, horizontal otherwise.
// Every change of the value broadcasts cmScrollBarChanged to the owner (the
// view that scrolls listens for it), and every click broadcasts
// cmScrollBarClicked first, so that the view it belongs to can take the focus.
//
// Palette: 1 page area, 2 arrows, 3 indicator (window or dialog entries 4,
// 5, 5: scroll bar page and scroll bar controls).
#pragma once

#include <cstdint>

#include "tv/view.h"

class TWindow;

// Options of StandardScrollBar.
enum : uint16_t { sbHorizontal = 0x0000, sbVertical = 0x0001, sbHandleKeyboard = 0x0002 };

// The parts of a scroll bar that a click can hit. Bit 0 set: towards the
// maximum; bit 1 set: a page step rather than an arrow step.
enum : int {
    sbLeftArrow = 0,
    sbRightArrow = 1,
    sbPageLeft = 2,
    sbPageRight = 3,
    sbUpArrow = 4,
    sbDownArrow = 5,
    sbPageUp = 6,
    sbPageDown = 7,
    sbIndicator = 8,
};

class TScrollBar : public TView {
public:
    explicit TScrollBar(const TRect& bounds);

    void Draw() override;
    // Mouse: an arrow steps by arStep and a page area by pgStep, repeating
    // while the button is held on the same part; the indicator is dragged.
    // Keys, when the bar gets them (ofPostProcess, see sbHandleKeyboard):
    // vertical Up, Down, PgUp, PgDn, Ctrl+PgUp (minimum), Ctrl+PgDn (maximum);
    // horizontal Left, Right, Ctrl+Left, Ctrl+Right (pages), Home, End.
    void HandleEvent(TEvent& event) override;
    TPalette GetPalette() const override { return "\x04\x05\x05"; }

    // The step a part moves the value by (negative towards the minimum).
    virtual int ScrollStep(int part) const;
    // Broadcasts cmScrollBarChanged to the owner; called after every change of value.
    virtual void ScrollDraw();

    // Sets everything at once; the maximum is raised to the minimum and the
    // value kept inside them. Redraws when something changed; broadcasts
    // only when the value changed.
    void SetParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep);
    void SetRange(int aMin, int aMax) { SetParams(value, aMin, aMax, pgStep, arStep); }
    void SetStep(int aPgStep, int aArStep) { SetParams(value, minVal, maxVal, aPgStep, aArStep); }
    void SetValue(int aValue) { SetParams(aValue, minVal, maxVal, pgStep, arStep); }

    bool Vertical() const { return size.x == 1; }
    // Cell of the indicator along the bar (1 .. length - 2).
    int IndicatorPos() const;
    // The part under a point in view coordinates, -1 when outside.
    int PartAt(TPoint local) const;

    int value = 0, minVal = 0, maxVal = 0, pgStep = 1, arStep = 1;

private:
    int Length() const { return Vertical() ? size.y : size.x; }
    int ValueAtPos(int pos) const;
};

// Makes a scroll bar on the right edge of the window (sbVertical) or on its
// bottom edge (sbHorizontal), inside the frame, following the window's size,
// and inserts it. With sbHandleKeyboard the bar also takes the window's keys
// that no focused view used.
TScrollBar* StandardScrollBar(TWindow* window, uint16_t options);
