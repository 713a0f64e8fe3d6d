#include "app/startup.h"

#include "app/buffer_viewer.h"
#include "app/messages.h"
#include "app/programmer_app.h"
#include "app/screen_operator.h"
#include "app/settings.h"
#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "core/app_state.h"
#include "link/serial_line.h"
#include "text/cp866.h"

const char* const kCatalogueMissingText = " Отсутствует файл описания микросхем ...";

int RunProgram(std::unique_ptr<TBackend> backend) {
    // 1. Console output, keyboard and screen: the backend is in place, and
    // the operations report to it.
    SetBackend(backend.get());
    UseScreenOperator();

    // 2. The chip lists, and through them the settings file.
    AppState.CatalogueMissing = 0;
    LoadCatalogue(LoadSettings);

    // 3. A missing list is written to the plain screen. It also stays on the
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

    // 4. The port of PortIndex at 9600 baud. A port that cannot be opened
    // is said on the message line with the system's reason.
    ResetLink();
    if (startupMessage.empty()) startupMessage = PortProblemMessage();

    // 5. - 8.
    AppState.PacketText.clear();
    AppState.MessageText.clear();
    AppState.ProgressChar.assign(1, static_cast<char>(0xDB));  // █
    CreatePageBuffer();

    // 9. - 11. The application takes the screen, runs, and gives it back.
    {
        ProgrammerApp app;
        app.Init();
        if (!startupMessage.empty()) ShowStatusMessage(startupMessage);
        app.Run();
    }
    AppState.StatusPanelView = nullptr;
    AppState.ParamWindow = nullptr;
    AppState.ProgressWindow = nullptr;
    SetBackend(nullptr);
    backend.reset();

    // 12. Back to 9600 baud when the link runs at 57600.
    ExitSpeedToggle();
    // 13. - 17.
    FreeViewerRows();
    SaveSettings();
    ReleaseCatalogue();
    DestroyPageBuffer();
    CloseLink();
    // 18.
    return 0;
}
