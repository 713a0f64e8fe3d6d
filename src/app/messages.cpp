// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/messages.h"

#include "app/status_panel.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "tv/msgbox.h"
#include "tv/program.h"

// Connects the unit's state with the screen: the message text is stored in the unit first, and a
// broadcast then makes the panel redraw from it. The answer of the confirmation box and the open
// operation window are likewise left in the unit.
void ShowStatusMessage(UnitContext& u, std::string_view text) {
    SetText(u.MessageText, text);
    RefreshStatusPanel(u);
}

void RefreshStatusPanel(UnitContext& u) { Message(u.StatusPanelView, evBroadcast, cmPanelRedraw, nullptr); }

void AskConfirmation(UnitContext& u, std::string_view text) {
    u.AskAnswer = static_cast<int16_t>(MessageBox(text, mfInformation | mfOKButton | mfCancelButton));
}

void OpenProgressWindow(UnitContext& u) {
    if (!TProgram::deskTop) return;
    TRect r(0, 0, 40, 10);
    r.Move(20, 8);
    auto* w = new BusyWindow(u, r, "Сообщение"_cp, wnNoNumber);
    // This pointer does not own the window; Insert hands it to the desktop, which is why closing
    // goes through the owner.
    u.ProgressWindow = w;
    TProgram::deskTop->Insert(w);
}

void CloseProgressWindow(UnitContext& u) {
    TWindow* w = u.ProgressWindow;
    if (!w) return;
    // The desktop owns the window: it takes it out and destroys it.
    if (w->owner) w->owner->Destroy(w);
}
