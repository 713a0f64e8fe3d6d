// SPDX-License-Identifier: GPL-3.0-or-later
// Context help (F1) and the about box.
//
// Help: the application's GetEvent hands every event to HandleHelpEvent
// after the framework made it, also while a menu is open or a dialog runs,
// so F1 (which the status line turns into cmHelp) works everywhere. The help
// file is opened afresh for each use and closed with the help window.
#pragma once

#include <string>

#include "tv/event.h"

struct UnitContext;

// The help file, found as the catalogue is (chips/data_files.h).
inline constexpr char kHelpFileName[] = "prghelp.HLP";

// On cmHelp while no help window is open: opens kHelpFileName and shows the
// topic of the application's current help context (the highlighted menu
// item, else the selected window or dialog) in a modal help window, then
// clears the event. A missing or malformed file shows "Could not open help
// file." and leaves the event as it is. Any other event is left alone.
void HandleHelpEvent(UnitContext& u, TEvent& event);

// The seven lines of the about box, each ending in CR LF (CP866).
std::string AboutText();

// The routine of cmAbout: the about box, 50 x 12, centred on the desktop,
// of the confirmation type with an OK button.
void ShowAbout();
