// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's message helpers: the message line, the status panel, the
// confirmation box and the operation window. The screen operator
// (screen_operator.h) shows the operations' outcomes through them.
#pragma once

#include <string_view>

struct UnitContext;

// Makes Text the panel's message line (at most 255 characters) and redraws the panel.
void ShowStatusMessage(UnitContext& u, std::string_view text);

// Redraws the status panel from the unit's current state (cmPanelRedraw broadcast).
// Does nothing while no panel exists (before the application is built).
void RefreshStatusPanel(UnitContext& u);

// Modal information box with OK and Cancel; the closing command goes to AskAnswer.
void AskConfirmation(UnitContext& u, std::string_view text);

// Opens the "Сообщение" operation window on the desktop into ProgressWindow.
// The caller sets OperationName first and disposes of the window at the end
// (CloseProgressWindow).
void OpenProgressWindow(UnitContext& u);

// Removes and destroys ProgressWindow, if open.
void CloseProgressWindow(UnitContext& u);
