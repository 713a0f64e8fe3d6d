// Message helpers every operation reports through, and the operation window.
#pragma once

#include <string>
#include <string_view>

class ProgrammerApp;

// Makes Text the panel's message line (at most 255 characters) and redraws the panel.
void ShowStatusMessage(std::string_view text, ProgrammerApp* App);

// "Ждите ..." on the message line for the life of the object, during a wait
// the operator would otherwise take for a hang; the text it replaced comes
// back at its end.
class PleaseWaitLine {
public:
    PleaseWaitLine();
    ~PleaseWaitLine();
    PleaseWaitLine(const PleaseWaitLine&) = delete;
    PleaseWaitLine& operator=(const PleaseWaitLine&) = delete;

private:
    std::string previous_;
};

// Redraws the status panel from the current AppState (cmPanelRedraw broadcast).
// Does nothing while no panel exists (before the application is built).
void RefreshStatusPanel(ProgrammerApp* App);

// Modal information box with OK and Cancel; the closing command goes to AskAnswer.
void AskConfirmation(std::string_view text);

// Opens the "Сообщение" operation window on the desktop into ProgressWindow.
// The caller sets OperationName first and disposes of the window at the end
// (CloseProgressWindow).
void OpenProgressWindow(ProgrammerApp* App);

// Removes and destroys ProgressWindow, if open.
void CloseProgressWindow();
