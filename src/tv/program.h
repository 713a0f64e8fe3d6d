// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop and the application: the root of all views and the event loop.
#pragma once

#include <memory>
#include <string>

#include "tv/screen.h"
#include "tv/view.h"

class TMenuBar;
class TStatusLine;

// Pattern behind the windows. Palette: 1 = desktop entry of the application.
class TBackground : public TView {
public:
    TBackground(const TRect& bounds, uint8_t pattern);
    void Draw() override;
    TPalette GetPalette() const override { return "\x01"; }
    uint8_t pattern;
};

// The area between the menu bar and the status line that holds the windows.
class TDeskTop : public TGroup {
public:
    explicit TDeskTop(const TRect& bounds);
    void HandleEvent(TEvent& event) override;  // cmNext / cmPrev cycle the windows
    TBackground* background = nullptr;
};

// The application palette in its three screen modes: 63 entries of the
// framework, then 8 for the help window (entries 64..71).
//   1 desktop; 2..7 menu and status line (normal, disabled, shortcut,
//   selected, selected disabled, selected shortcut); 8..15 blue window,
//   16..23 cyan window, 24..31 gray window (frame passive, frame active,
//   frame icon, scroll bar page, scroll bar controls, scroller normal,
//   scroller selected, reserved); 32..63 dialog (see TDialog).
std::string StandardAppPalette(ScreenMode mode);

class TProgram : public TGroup {
public:
    TProgram();
    ~TProgram() override;

    // Builds the desktop, the status line and the menu bar, in that order,
    // through the three Init* operations.
    void Init();
    void Run();

    void GetEvent(TEvent& event) override;
    void PutEvent(TEvent& event) override;
    void HandleEvent(TEvent& event) override;
    TPalette GetPalette() const override;
    virtual void Idle();
    virtual TDeskTop* InitDeskTop(TRect r);
    virtual TStatusLine* InitStatusLine(TRect r);
    virtual TMenuBar* InitMenuBar(TRect r);

    // Checks a new view its caller keeps (a modal dialog): an invalid view
    // is destroyed and the pointer comes back empty, as does an empty one.
    template <class View>
    std::unique_ptr<View> ValidView(std::unique_ptr<View> view) {
        if (view && !view->Valid(cmValid)) view.reset();
        return view;
    }
    ScreenMode Mode() const;
    // Shows the hardware cursor of the focused view and hands the grid over.
    void UpdateScreen();
    // True while an event put back with PutEvent waits to be taken.
    bool HasPendingEvent() const { return pending.what != evNothing; }

    static TProgram* application;
    static TDeskTop* deskTop;
    static TStatusLine* statusLine;
    static TMenuBar* menuBar;

protected:
    std::string palettes[3];

private:
    TEvent pending;
};

class TApplication : public TProgram {
public:
    TApplication() = default;
};
