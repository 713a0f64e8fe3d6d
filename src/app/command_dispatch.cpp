#include "app/app_state.h"
#include "app/commands.h"
#include "app/messages.h"
#include "app/programmer_app.h"

bool DispatchCommand(uint16_t command, ProgrammerApp* App) {
    switch (command) {
    case cmFormatBin:
    case cmFormatHex: SelectFileFormat(command, App); return true;
    case cmAutoVerifyOn:
    case cmAutoVerifyOff: SelectAutoVerify(command); return true;
    case cmRefreshPanel: RefreshStatusPanel(App); return true;
    default: return false;
    }
}
