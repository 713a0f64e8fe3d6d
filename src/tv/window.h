// SPDX-License-Identifier: GPL-3.0-or-later
// Frames and windows.
#pragma once

#include <string>

#include "tv/view.h"

// Window flags.
enum : uint8_t { wfMove = 0x01, wfGrow = 0x02, wfClose = 0x04, wfZoom = 0x08 };
inline constexpr int16_t wnNoNumber = 0;

// Window palettes: which block of the application palette a window uses.
enum { wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2 };

class TWindow;

// The border of a window with its title, close icon and number.
// Palette of the owner: 1 passive frame, 2 active frame, 3 icons.
class TFrame : public TView {
public:
    explicit TFrame(const TRect& bounds);
    void Draw() override;                      // double line when the window is active
    void HandleEvent(TEvent& event) override;  // close icon, drag to move, corner to resize
    void SetState(uint16_t aState, bool enable) override;
};

// A framed group that can be moved, resized, closed and zoomed as its flags allow.
// Palette entries 1..8 of a window: passive frame, active frame, frame icon,
// scroll bar page, scroll bar controls, scroller normal, scroller selected, reserved.
class TWindow : public TGroup {
public:
    TWindow(const TRect& bounds, std::string title, int16_t number);
    TPalette GetPalette() const override;
    void HandleEvent(TEvent& event) override;  // cmClose, cmZoom
    // The window commands follow selection: while the window is selected,
    // close, zoom and resize are enabled as its flags allow, next and
    // previous when its owner holds another window; otherwise disabled.
    void SetState(uint16_t aState, bool enable) override;
    void SizeLimits(TPoint& min, TPoint& max) const override;
    virtual void Close();
    virtual void Zoom();
    const std::string& Title() const { return title; }

    uint8_t flags = wfMove | wfGrow | wfClose | wfZoom;
    int16_t number;
    int palette = wpBlueWindow;
    TFrame* frame = nullptr;
    TRect zoomRect;

protected:
    std::string title;
};
