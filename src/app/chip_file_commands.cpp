// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/chip_file_commands.h"

#include <string>

#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "text/cp866.h"
#include "tv/event.h"
#include "tv/msgbox.h"

namespace {

// A file name typed for a chip operation.
constexpr int kFileNameLength = 15;

// Asks for the file's name; false on Cancel or an empty name.
bool AskFileName(std::string& name) {
    name.clear();
    return InputBox("Введите :"_cp, "Имя файла "_cp, name, kFileNameLength) == cmOK && !name.empty();
}

}  // namespace

void ReadChipToFileCommand(UnitContext& u) {
    if (RefuseWideChip(u, Operation::ReadChipToFile)) return;
    std::string name;
    if (AskFileName(name)) ReadChipToFile(u, Utf8FromCp866(name));
}

void ProgramFromFileCommand(UnitContext& u) {
    if (RefuseWideChip(u, Operation::ProgramFromFile)) return;
    std::string name;
    if (AskFileName(name)) ProgramFromFile(u, Utf8FromCp866(name));
}
