// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "app/buffer_viewer.h"
#include "app/messages.h"
#include "app/programmer_app.h"
#include "app/screen_operator.h"
#include "app/settings.h"
#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "core/app_state.h"
#include "core/stop_signal.h"
#include "link/serial_line.h"
#include "text/cp866.h"

const char* const kCatalogueMissingText = " Отсутствует файл описания микросхем ...";

bool StopSignalEvent(TEvent& event) {
    if (!StopSignalRecorded()) return false;
    static bool quitNext = true;
    if (quitNext) {
        event = TEvent{};
        event.what = evCommand;
        event.command = cmQuit;
    } else {
        event = KeyEventForCode(kbEsc);
    }
    quitNext = !quitNext;
    return true;
}

int RunProgram(std::unique_ptr<TBackend> backend) {
    // The screen and the keyboard first, so that everything after can report.
    SetBackend(backend.get());
    UseScreenOperator();

    // The chip lists, and through them the settings file.
    AppState.CatalogueMissing = 0;
    LoadCatalogue(LoadSettings);

    // A missing list is written to the plain screen. It also stays on the
    // message line once the panel is up: the console line is painted over
    // as soon as the application draws.
    std::string startupMessage;
    if (AppState.CatalogueMissing == 1) {
        startupMessage = Cp866(kCatalogueMissingText);
        ConsoleWrite(startupMessage + "\r\n");
    }
    if (!CatalogueError.empty()) {
        ConsoleWrite(CatalogueError + "\r\n");
        if (startupMessage.empty()) startupMessage = CatalogueError;
    }

    // The port of PortIndex at 9600 baud. A port that cannot be opened is
    // said on the message line with the system's reason.
    ResetLink();
    if (startupMessage.empty()) startupMessage = PortProblemMessage();

    // No packet and no message yet, the progress bar's block character, and
    // the empty buffer with its work page.
    AppState.PacketText.clear();
    AppState.MessageText.clear();
    AppState.ProgressChar.assign(1, static_cast<char>(0xDB));  // █
    CreatePageBuffer();

    // The application takes the screen, runs until the operator quits, and
    // gives the screen back; the views it owned are gone with it.
    {
        ProgrammerApp app;
        app.Init();
        if (!startupMessage.empty()) ShowStatusMessage(startupMessage);
        app.Run();
    }
    SetBackend(nullptr);
    backend.reset();

    // Back to 9600 baud when the link runs at 57600, so that the next run
    // finds the programmer where it starts.
    ExitSpeedToggle();
    // The settings are kept for the next run; the viewer's rows, the chip
    // lists and the buffer are released and the port is put back as found.
    FreeViewerRows();
    SaveSettings();
    ReleaseCatalogue();
    DestroyPageBuffer();
    CloseLink();
    return 0;
}
