// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "app/buffer_viewer.h"
#include "app/messages.h"
#include "app/programmer_app.h"
#include "app/screen_operator.h"
#include "app/settings.h"
#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "link/serial_line.h"
#include "text/cp866.h"

const char* const kCatalogueMissingText = " Отсутствует файл описания микросхем ...";

bool StopSignalEvent(TEvent& event, bool& quitNext) {
    if (!StopSignalRecorded()) return false;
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

namespace {

// Gives a unit back its operator and catalogue when the program ends.
class KeepSpeakerAndCatalogue {
public:
    explicit KeepSpeakerAndCatalogue(UnitContext& u) : u_(u), speaker_(u.Speaker), cat_(u.Cat) {}
    ~KeepSpeakerAndCatalogue() {
        u_.Speaker = speaker_;
        u_.Cat = cat_;
    }
    KeepSpeakerAndCatalogue(const KeepSpeakerAndCatalogue&) = delete;
    KeepSpeakerAndCatalogue& operator=(const KeepSpeakerAndCatalogue&) = delete;

private:
    UnitContext& u_;
    Operator* speaker_;
    const Catalogue* cat_;
};

}  // namespace

int RunProgram(UnitContext& u, std::unique_ptr<TBackend> backend) {
    // The screen and the keyboard first, so that everything after can report.
    SetBackend(backend.get());
    const KeepSpeakerAndCatalogue keep(u);
    ScreenOperator screen(u);
    LoggingOperator logged;
    UseScreenOperator(u, screen, logged);

    // The chip lists, and through them the settings file.
    const auto catalogue = std::make_unique<Catalogue>();
    LoadCatalogue(u, *catalogue, LoadSettings);

    // A missing list is written to the plain screen. It also stays on the
    // message line once the panel is up: the console line is painted over
    // as soon as the application draws.
    std::string startupMessage;
    if (u.CatalogueMissing == 1) {
        startupMessage = Cp866(kCatalogueMissingText);
        ConsoleWrite(startupMessage + "\r\n");
    }
    if (!catalogue->Error.empty()) {
        ConsoleWrite(catalogue->Error + "\r\n");
        if (startupMessage.empty()) startupMessage = catalogue->Error;
    }

    // The port of PortIndex at 9600 baud. A port that cannot be opened is
    // said on the message line with the system's reason.
    ResetLink(u);
    if (startupMessage.empty()) startupMessage = PortProblemMessage(u);

    // No packet and no message yet, the progress bar's block character, and
    // the empty buffer with its work page.
    u.PacketText.clear();
    u.MessageText.clear();
    u.ProgressChar.assign(1, static_cast<char>(0xDB));  // █
    CreatePageBuffer(u);

    {
        // Back to 9600 baud when the link runs at 57600, however the run
        // ends, so that the next run finds the programmer where it starts.
        const SpeedBackGuard backTo9600(u);
        // The application takes the screen, runs until the operator quits,
        // and gives the screen back; the views it owned are gone with it.
        {
            ProgrammerApp app(u);
            app.Init();
            if (!startupMessage.empty()) ShowStatusMessage(u, startupMessage);
            app.Run();
        }
        SetBackend(nullptr);
        backend.reset();
    }
    // The settings are kept for the next run; the viewer's rows and the
    // buffer are released and the port is put back as found.
    FreeViewerRows(u);
    SaveSettings(u);
    DestroyPageBuffer(u);
    CloseLink(u);
    return 0;
}
