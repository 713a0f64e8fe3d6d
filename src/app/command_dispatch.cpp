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
#include "core/unit.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops/repeat.h"

// Maps a command code to the routine that carries it out and tells the caller whether the code was
// known. ProgrammerApp::HandleEvent calls it after the framework has had its turn with the event,
// and clears the event only on true. True means that a routine was run, not that it succeeded,
// since no outcome is looked at here. Paired commands share one routine, which gets either the
// code itself or a value worked out from it.
bool DispatchCommand(UnitContext& u, uint16_t command) {
    switch (command) {
    case cmFormatBin:
    // The code itself is passed on, because SelectFileFormat gets the format number from it by
    // subtraction.
    case cmFormatHex: SelectFileFormat(u, command); return true;
    case cmAutoVerifyOn:
    case cmAutoVerifyOff: SelectAutoVerify(u, command); return true;
    case cmRefreshPanel: RefreshStatusPanel(u); return true;
    case cmSpeed9600:
    case cmSpeed57600:
        SelectSpeed(u, command == cmSpeed57600 ? LinkSpeed::Baud57600 : LinkSpeed::Baud9600);
        return true;
    case cmPortCom1:
    // The port goes on 0-based: cmPortCom1 gives 0, cmPortCom2 gives 1.
    case cmPortCom2: SelectPort(u, command == cmPortCom2 ? 1 : 0); return true;
    case cmSetAddresses: SetAddressRange(u); return true;
    case cmFileOffset: SetFileOffset(u); return true;
    case cmBufferOffset: SetBufferOffset(u); return true;
    case cmReadFile: ReadFileCommand(u, "*.*"); return true;
    case cmWriteFile: WriteFileCommand(u); return true;
    case cmViewBuffer: ViewBufferCommand(u); return true;
    case cmSelectChip: SelectChipByType(u); return true;
    case cmSelectChipByBase: SelectChipByBase(u); return true;
    case cmProgramMode: ChangeProgrammingMode(u); return true;
    case cmAbout: ShowAbout(); return true;
    case cmReadChip: ReadChipToBuffer(u, 0); return true;
    case cmReadChipToFile: ReadChipToFileCommand(u); return true;
    case cmProgram: ProgramFromBuffer(u, 0); return true;
    case cmProgramFromFile: ProgramFromFileCommand(u); return true;
    case cmCompare: CompareChipWithBuffer(u); return true;
    case cmBlankCheck: BlankCheck(u); return true;
    case cmErase: EraseChip(u); return true;
    case cmReadId: ReadIdentification(u); return true;
    case cmSecurityBit: SetSecurityBit(u); return true;
    case cmRamTest: RamTest(u); return true;
    case cmRepeatRead: RepeatRead(u); return true;
    case cmRepeatProgram: RepeatProgram(u); return true;
    // False leaves the event uncleared in HandleEvent.
    default: return false;
    }
}
