// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/messages.h"

#include "app/status_panel.h"
#include "core/app_state.h"
#include "text/cp866.h"
#include "tv/msgbox.h"
#include "tv/program.h"

void ShowStatusMessage(std::string_view text) {
    SetText(AppState.MessageText, text);
    RefreshStatusPanel();
}

void RefreshStatusPanel() { Message(AppState.StatusPanelView, evBroadcast, cmPanelRedraw, nullptr); }

void AskConfirmation(std::string_view text) {
    AppState.AskAnswer = static_cast<int16_t>(MessageBox(text, mfInformation | mfOKButton | mfCancelButton));
}

void OpenProgressWindow() {
    if (!TProgram::deskTop) return;
    TRect r(0, 0, 40, 10);
    r.Move(20, 8);
    auto* w = new BusyWindow(r, "Сообщение"_cp, wnNoNumber);
    AppState.ProgressWindow = w;
    TProgram::deskTop->Insert(w);
}

void CloseProgressWindow() {
    TWindow* w = AppState.ProgressWindow;
    if (!w) return;
    // The desktop owns the window: it takes it out and destroys it.
    if (w->owner) w->owner->Destroy(w);
}
