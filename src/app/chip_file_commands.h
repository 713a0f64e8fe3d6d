// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands that move data between the chip and a file without
// the buffer: they ask for the file's name, then run the operation
// (ops/read_chip.h, ops/program_chip.h) on it.
#pragma once

struct UnitContext;

// cmReadChipToFile: refused on chips wider than 8 bits; otherwise asks for a
// file name (at most 15 characters) and reads the chip into that file.
// Cancel or an empty name does nothing.
void ReadChipToFileCommand(UnitContext& u);

// cmProgramFromFile: refused on chips wider than 8 bits; otherwise asks for
// a file name and programs the chip from that file. Cancel or an empty name
// does nothing.
void ProgramFromFileCommand(UnitContext& u);
