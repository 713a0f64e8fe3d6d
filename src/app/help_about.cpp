// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/help_about.h"

#include <fstream>
#include <memory>

#include "chips/data_files.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "tv/help.h"
#include "tv/msgbox.h"
#include "tv/program.h"

// Shows context help in a modal window, and builds and shows the about box.
// ProgrammerApp::GetEvent passes the events it fetches through HandleHelpEvent, which acts on
// cmHelp alone. HelpInUse is set around the modal window, so that F1 pressed inside it does not
// open a second one. ShowAbout is reached through DispatchCommand and centres the text of
// AboutText.
void HandleHelpEvent(UnitContext& u, TEvent& event) {
    if (event.what != evCommand || event.command != cmHelp || u.HelpInUse == 1) return;
    TProgram* app = TProgram::application;
    if (!app) return;
    auto file =
        std::make_unique<THelpFile>(std::make_unique<std::ifstream>(FindDataFile(kHelpFileName), std::ios::binary));
    if (file->Status() != stOk) {
        MessageBox("Could not open help file.", mfError | mfOKButton);
        return;  // the help file object closes the stream as it goes
    }
    u.HelpInUse = 1;
    // Read before the help window runs, so that it is the context the operator asked from and not
    // that of the help window.
    const uint16_t context = app->GetHelpCtx();
    // The window owns the help file from here on.
    if (auto w = app->ValidView(std::make_unique<THelpWindow>(std::move(file), context))) app->ExecView(w.get());
    u.HelpInUse = 0;
    event.what = evNothing;
    event.infoPtr = app;
}

std::string AboutText() {
    // Line 1 is 46 characters: the name and version with blanks around it;
    // line 4 is 38 blanks.
    const std::string name = "Дельвиранс. Версия 4.1"_cp;
    // The name is 22 characters, so 12 blanks go on each side; with an odd remainder the right
    // side would get the extra one.
    const std::size_t left = (46 - name.size()) / 2;
    const std::string lines[7] = {
        std::string(left, ' ') + name + std::string(46 - left - name.size(), ' '),
        "",
        "Проект vertan, открытый исходный код"_cp,
        std::string(38, ' '),
        "Связь с разработчиками:"_cp,
        "  трекер задач проекта vertan"_cp,
        "  (замечания, ошибки и предложения)"_cp,
    };
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

void ShowAbout() {
    TRect r(0, 0, 50, 12);
    // Without a desktop the box stays at the top left corner.
    if (TProgram::deskTop) r.Move((TProgram::deskTop->size.x - 50) / 2, (TProgram::deskTop->size.y - 12) / 2);
    MessageBoxRect(r, AboutText(), mfConfirmation | mfOKButton);
}
