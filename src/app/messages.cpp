#include "app/messages.h"

#include "app/app_state.h"
#include "app/status_panel.h"
#include "buffer/file_common.h"
#include "tv/cp866.h"
#include "tv/msgbox.h"
#include "tv/program.h"

void ShowStatusMessage(std::string_view text, ProgrammerApp* App) {
    SetText(AppState.MessageText, text);
    RefreshStatusPanel(App);
}

PleaseWaitLine::PleaseWaitLine() : previous_(AppState.MessageText) { ShowStatusMessage(MsgPleaseWait(), nullptr); }

PleaseWaitLine::~PleaseWaitLine() { ShowStatusMessage(previous_, nullptr); }

void RefreshStatusPanel(ProgrammerApp*) {
    Message(AppState.StatusPanelView, evBroadcast, cmPanelRedraw, nullptr);
}

void AskConfirmation(std::string_view text) {
    AppState.AskAnswer = static_cast<int16_t>(MessageBox(text, mfInformation | mfOKButton | mfCancelButton));
}

void OpenProgressWindow(ProgrammerApp*) {
    if (!TProgram::deskTop) return;
    TRect r(0, 0, 40, 10);
    r.Move(20, 8);
    auto* w = new BusyWindow(r, "Сообщение"_cp, wnNoNumber);
    AppState.ProgressWindow = w;
    TProgram::deskTop->Insert(w);
}

void CloseProgressWindow() {
    if (!AppState.ProgressWindow) return;
    delete AppState.ProgressWindow;  // leaves the desktop as it goes
    AppState.ProgressWindow = nullptr;
}
