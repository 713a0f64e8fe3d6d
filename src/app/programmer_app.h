// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: menu bar, status line, desktop with the status
// panel, and the dispatch of every command to its routine.
#pragma once

#include "tv/program.h"

struct UnitContext;

class ProgrammerApp : public TApplication {
public:
    // The application of unit `u`, which outlives it.
    explicit ProgrammerApp(UnitContext& unit) : u(unit) {}
    // The base's GetEvent, then the help key; while a stop signal is
    // recorded, the events of StopSignalEvent instead.
    void GetEvent(TEvent& event) override;
    // This program's palette: the framework's 63 entries and 8 for help.
    TPalette GetPalette() const override;
    // The base's handling, then: empty the message line, call the command's routine.
    void HandleEvent(TEvent& event) override;
    TDeskTop* InitDeskTop(TRect r) override;
    TMenuBar* InitMenuBar(TRect r) override;
    TStatusLine* InitStatusLine(TRect r) override;

    UnitContext& u;  // the unit the screen drives

private:
    bool quitNext_ = true;  // which event of StopSignalEvent comes next
};

// The application palette of a screen mode, 71 entries.
std::string ProgrammerPalette(ScreenMode mode);

// Calls the routine of one of the program's own commands; false when the
// command has none (it is then left to the framework).
bool DispatchCommand(UnitContext& u, uint16_t command);

// The command routines of the application itself.
void SelectFileFormat(UnitContext& u, uint16_t command);
void SelectAutoVerify(UnitContext& u, uint16_t command);
