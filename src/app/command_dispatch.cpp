#include "app/app_state.h"
#include "app/help_about.h"
#include "app/commands.h"
#include "app/messages.h"
#include "app/programmer_app.h"
#include "buffer/buffer_commands.h"
#include "buffer/buffer_viewer.h"
#include "chips/chip_select_dialog.h"
#include "chips/mode_dialog.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops/repeat.h"

bool DispatchCommand(uint16_t command, ProgrammerApp* App) {
    switch (command) {
    case cmFormatBin:
    case cmFormatHex: SelectFileFormat(command, App); return true;
    case cmAutoVerifyOn:
    case cmAutoVerifyOff: SelectAutoVerify(command); return true;
    case cmRefreshPanel: RefreshStatusPanel(App); return true;
    case cmSpeed9600:
    case cmSpeed57600: SelectSpeed(static_cast<int16_t>(command), App); return true;
    case cmPortCom1:
    case cmPortCom2: SelectPort(static_cast<int16_t>(command), App); return true;
    case cmSetAddresses: SetAddressRange(App); return true;
    case cmFileOffset: SetFileOffset(App); return true;
    case cmBufferOffset: SetBufferOffset(App); return true;
    case cmReadFile: ReadFileCommand("*.*", App); return true;
    case cmWriteFile: WriteFileCommand(App); return true;
    case cmViewBuffer: ViewBufferCommand(App); return true;
    case cmSelectChip: SelectChipByType(App); return true;
    case cmSelectChipByBase: SelectChipByBase(App); return true;
    case cmProgramMode: ChangeProgrammingMode(App); return true;
    case cmAbout: ShowAbout(App); return true;
    case cmReadChip: ReadChipToBuffer(0, App); return true;
    case cmReadChipToFile: ReadChipToFile(App); return true;
    case cmProgram: ProgramFromBuffer(0, App); return true;
    case cmProgramFromFile: ProgramFromFile(App); return true;
    case cmCompare: CompareChipWithBuffer(App); return true;
    case cmBlankCheck: BlankCheck(App); return true;
    case cmErase: EraseChip(App); return true;
    case cmReadId: ReadIdentification(App); return true;
    case cmSecurityBit: SetSecurityBit(App); return true;
    case cmRamTest: RamTest(App); return true;
    case cmRepeatRead: RepeatRead(App); return true;
    case cmRepeatProgram: RepeatProgram(App); return true;
    default: return false;
    }
}
