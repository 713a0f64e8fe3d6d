// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/buffer_commands.h"
#include "app/buffer_viewer.h"
#include "app/chip_file_commands.h"
#include "app/chip_select_dialog.h"
#include "app/commands.h"
#include "app/help_about.h"
#include "app/messages.h"
#include "app/mode_dialog.h"
#include "app/programmer_app.h"
#include "core/app_state.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops/repeat.h"

bool DispatchCommand(uint16_t command) {
    switch (command) {
    case cmFormatBin:
    case cmFormatHex: SelectFileFormat(command); return true;
    case cmAutoVerifyOn:
    case cmAutoVerifyOff: SelectAutoVerify(command); return true;
    case cmRefreshPanel: RefreshStatusPanel(); return true;
    case cmSpeed9600:
    case cmSpeed57600: SelectSpeed(static_cast<int16_t>(command)); return true;
    case cmPortCom1:
    case cmPortCom2: SelectPort(static_cast<int16_t>(command)); return true;
    case cmSetAddresses: SetAddressRange(); return true;
    case cmFileOffset: SetFileOffset(); return true;
    case cmBufferOffset: SetBufferOffset(); return true;
    case cmReadFile: ReadFileCommand("*.*"); return true;
    case cmWriteFile: WriteFileCommand(); return true;
    case cmViewBuffer: ViewBufferCommand(); return true;
    case cmSelectChip: SelectChipByType(); return true;
    case cmSelectChipByBase: SelectChipByBase(); return true;
    case cmProgramMode: ChangeProgrammingMode(); return true;
    case cmAbout: ShowAbout(); return true;
    case cmReadChip: ReadChipToBuffer(0); return true;
    case cmReadChipToFile: ReadChipToFileCommand(); return true;
    case cmProgram: ProgramFromBuffer(0); return true;
    case cmProgramFromFile: ProgramFromFileCommand(); return true;
    case cmCompare: CompareChipWithBuffer(); return true;
    case cmBlankCheck: BlankCheck(); return true;
    case cmErase: EraseChip(); return true;
    case cmReadId: ReadIdentification(); return true;
    case cmSecurityBit: SetSecurityBit(); return true;
    case cmRamTest: RamTest(); return true;
    case cmRepeatRead: RepeatRead(); return true;
    case cmRepeatProgram: RepeatProgram(); return true;
    default: return false;
    }
}
