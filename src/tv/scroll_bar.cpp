// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/scroll_bar.h"

#include <algorithm>

#include "tv/window.h"

namespace {

// Arrow towards the minimum, arrow towards the maximum, page area, indicator.
constexpr uint8_t kVChars[4] = {0x1E, 0x1F, 0xB1, 0xFE};  // ▲ ▼ ▒ ■
// Same slot order as the vertical set, so Draw can index either one.
constexpr uint8_t kHChars[4] = {0x11, 0x10, 0xB1, 0xFE};  // ◄ ► ▒ ■

}  // namespace

TScrollBar::TScrollBar(const TRect& bounds) : TView(bounds) {
    // Vertical bars follow the right edge and stretch in height; horizontal ones follow the bottom
    // edge and stretch in width.
    growMode = Vertical() ? (gfGrowLoX | gfGrowHiX | gfGrowHiY) : (gfGrowLoY | gfGrowHiX | gfGrowHiY);
}

// Scales the value onto the cells between the arrows, rounding to the nearest. With length 12 and
// range 0 to 100 the track is 10, and value 50 gives 1 + (50 * 9 + 50) / 100 = 6. The product is
// taken in long long so that it does not overflow an int.
int TScrollBar::IndicatorPos() const {
    const int track = Length() - 2;  // cells between the arrows
    const int range = maxVal - minVal;
    if (track <= 1 || range <= 0) return 1;
    return 1 + static_cast<int>((static_cast<long long>(value - minVal) * (track - 1) + range / 2) / range);
}

// The inverse of IndicatorPos, also rounded: on the same bar cell 6 gives (5 * 100 + 4) / 9 = 56,
// and cells 1 and 10 give exactly 0 and 100.
int TScrollBar::ValueAtPos(int pos) const {
    const int track = Length() - 2;
    const int range = maxVal - minVal;
    if (track <= 1 || range <= 0) return minVal;
    return minVal + static_cast<int>((static_cast<long long>(pos - 1) * range + (track - 1) / 2) / (track - 1));
}

void TScrollBar::Draw() {
    const uint8_t* ch = Vertical() ? kVChars : kHChars;
    const int len = Length();
    const int pos = IndicatorPos();
    for (int i = 0; i < len; ++i) {
        uint8_t c = ch[2], color = 1;
        // The ends are tested before the indicator, so on a very short bar the arrows win, as they
        // do in PartAt.
        if (i == 0) {
            c = ch[0];
            color = 2;
        } else if (i == len - 1) {
            c = ch[1];
            color = 2;
        } else if (i == pos) {
            c = ch[3];
            color = 3;
        }
        if (Vertical())
            WriteChar(0, i, c, color, 1);
        else
            WriteChar(i, 0, c, color, 1);
    }
}

int TScrollBar::ScrollStep(int part) const {
    // Works from the two low bits, so the horizontal and vertical codes behave alike: sbPageUp (6)
    // gives -pgStep, sbDownArrow (5) gives +arStep. The indicator has no step and must not be
    // passed.
    const int step = (part & 2) ? pgStep : arStep;
    return (part & 1) ? step : -step;
}

void TScrollBar::ScrollDraw() { Message(owner, evBroadcast, cmScrollBarChanged, this); }

void TScrollBar::SetParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep) {
    // The maximum is raised first because std::clamp needs an ordered range: value 50 with range
    // 10 to 5 ends as 10 in 10 to 10.
    aMax = std::max(aMax, aMin);
    aValue = std::clamp(aValue, aMin, aMax);
    const int oldValue = value;
    const bool changed = aValue != value || aMin != minVal || aMax != maxVal;
    // All fields are stored before the redraw and the broadcast, so a listener that reads the bar
    // sees the new state.
    value = aValue;
    minVal = aMin;
    maxVal = aMax;
    pgStep = aPgStep;
    arStep = aArStep;
    if (changed) DrawView();
    if (oldValue != value) ScrollDraw();
}

int TScrollBar::PartAt(TPoint local) const {
    if (!GetExtent().Contains(local)) return -1;
    const int at = Vertical() ? local.y : local.x;
    const int len = Length();
    const int base = Vertical() ? sbUpArrow : sbLeftArrow;
    if (at == 0) return base;            // arrow towards the minimum
    if (at == len - 1) return base + 1;  // arrow towards the maximum
    const int pos = IndicatorPos();
    if (at == pos) return sbIndicator;
    // For a vertical bar with its indicator at cell 6, a click on cell 3 gives 4 + 2, sbPageUp,
    // and one on cell 9 gives sbPageDown.
    return base + (at < pos ? 2 : 3);  // page area before or after the indicator
}

void TScrollBar::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    switch (event.what) {
    case evMouseDown: {
        Message(owner, evBroadcast, cmScrollBarClicked, this);
        const int part = PartAt(MakeLocal(event.where));
        if (part < 0) break;
        if (part != sbIndicator) {
            // Steps repeat while the button stays down on the same part.
            do {
                // The part is worked out anew each time because the indicator moves: paging pauses
                // once the indicator reaches the mouse.
                if (PartAt(MakeLocal(event.where)) == part) SetValue(value + ScrollStep(part));
            } while (MouseEvent(event, evMouseAuto));
        } else {
            const int len = Length();
            do {
                const TPoint p = MakeLocal(event.where);
                // Kept between the arrows, so dragging beyond an end holds the value at that
                // limit.
                const int at = std::clamp(Vertical() ? p.y : p.x, 1, std::max(1, len - 2));
                // Skipped while the mouse is on the indicator's own cell, since a cell stands for
                // several values: on a bar of length 12 with range 0 to 100, just clicking at
                // value 53 would otherwise turn it into 56.
                if (at != IndicatorPos()) SetValue(ValueAtPos(at));
            } while (MouseEvent(event, evMouseMove));
        }
        ClearEvent(event);
        break;
    }
    case evKeyDown: {
        if (!(state & sfVisible)) break;
        int target = value;
        bool handled = true;
        if (Vertical()) {
            switch (event.keyCode) {
            case kbUp: target += ScrollStep(sbUpArrow); break;
            case kbDown: target += ScrollStep(sbDownArrow); break;
            case kbPgUp: target += ScrollStep(sbPageUp); break;
            case kbPgDn: target += ScrollStep(sbPageDown); break;
            case kbCtrlPgUp: target = minVal; break;
            case kbCtrlPgDn: target = maxVal; break;
            default: handled = false; break;
            }
        } else {
            switch (event.keyCode) {
            case kbLeft: target += ScrollStep(sbLeftArrow); break;
            case kbRight: target += ScrollStep(sbRightArrow); break;
            case kbCtrlLeft: target += ScrollStep(sbPageLeft); break;
            case kbCtrlRight: target += ScrollStep(sbPageRight); break;
            case kbHome: target = minVal; break;
            case kbEnd: target = maxVal; break;
            default: handled = false; break;
            }
        }
        if (handled) {
            // SetValue limits an overshooting target. The key is used up even when the value is
            // already at its limit.
            SetValue(target);
            ClearEvent(event);
        }
        break;
    }
    default: break;
    }
}

TScrollBar* StandardScrollBar(TWindow* window, uint16_t options) {
    if (!window) return nullptr;
    const TRect e = window->GetExtent();
    // In a 40 x 15 window the vertical bar covers column 39, rows 1 to 13, and the horizontal one
    // row 14, columns 2 to 37.
    const TRect r = (options & sbVertical) ? TRect(e.b.x - 1, e.a.y + 1, e.b.x, e.b.y - 1)
                                           : TRect(e.a.x + 2, e.b.y - 1, e.b.x - 2, e.b.y);
    auto* bar = new TScrollBar(r);
    // A bar of one cell each way would count as vertical; the option decides.
    bar->growMode = (options & sbVertical) ? (gfGrowLoX | gfGrowHiX | gfGrowHiY) : (gfGrowLoY | gfGrowHiX | gfGrowHiY);
    // Post-processing lets the focused view have the key first.
    if (options & sbHandleKeyboard) bar->options |= ofPostProcess;
    window->Insert(bar);
    return bar;
}
