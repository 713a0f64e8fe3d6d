// SPDX-License-Identifier: GPL-3.0-or-later
// The "Параметры" window with the status panel, and the "Сообщение"
// operation window.
//
// Neither view has a palette of its own: colour numbers are entries of the
// owning (blue) window's palette: 1 background, 2 labels, 3 headings,
// 5 device name, 6 values, 7 message line.
#pragma once

#include "tv/view.h"
#include "tv/window.h"

struct UnitContext;

inline constexpr uint16_t cmPanelRedraw = 9000;

// Shows the programmer, chip, range, checksum and ids, voltages and algorithm,
// files, buffer size, port, last packet and the message line.
class StatusPanel : public TView {
public:
    StatusPanel(UnitContext& unit, const TRect& bounds);
    ~StatusPanel() override;                   // StatusPanelView forgets it
    void Draw() override;                      // the 29 items, recomputing ViewerLast
    void HandleEvent(TEvent& event) override;  // redraws on cmPanelRedraw, swallows every event

    UnitContext& u;  // the unit shown
};

// The unit names these views (StatusPanelView, ParamWindow, ProgressWindow)
// without owning them: the desktop owns the windows, the window its panel.
// Each view clears the name of itself as it goes, so that no name outlives
// its view, whoever destroys it.

// The fixed window at the bottom of the desktop holding the panel: it cannot
// be moved, resized, closed or zoomed.
class ParamWindow : public TWindow {
public:
    ParamWindow(UnitContext& u, const TRect& bounds, std::string title, int16_t number);
    ~ParamWindow() override;  // ParamWindow forgets it

private:
    UnitContext& u_;
};

// " Выполняется операция " with the operation's name and the progress track.
class BusyView : public TView {
public:
    BusyView(UnitContext& unit, const TRect& bounds);
    void Draw() override;

    UnitContext& u;  // the unit whose operation runs
};

class BusyWindow : public TWindow {
public:
    BusyWindow(UnitContext& u, const TRect& bounds, std::string title, int16_t number);
    ~BusyWindow() override;  // ProgressWindow forgets it

private:
    UnitContext& u_;
};

// Builds the "Параметры" window at the bottom of the desktop (for InitDeskTop).
ParamWindow* MakeParamWindow(UnitContext& u);
