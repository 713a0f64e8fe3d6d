// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own commands (16-bit command codes of command events).
#pragma once

#include <cstdint>

// Numbers the commands that the menu and the status line send and DispatchCommand tells apart.
// Some values also enter arithmetic: SelectFileFormat subtracts 299 from the two format codes and
// SelectAutoVerify 149 from the two auto-verify codes, so these pairs must keep their values.
enum : uint16_t {
    cmSetAddresses = 110,
    cmFileOffset = 112,
    cmBufferOffset = 113,
    cmAutoVerifyOn = 150,
    cmAutoVerifyOff = 151,
    cmSelectChip = 201,
    cmAbout = 202,
    cmSelectChipByBase = 299,
    cmFormatBin = 300,
    cmFormatHex = 301,
    cmSpeed9600 = 800,
    cmSpeed57600 = 801,
    cmPortCom1 = 900,
    cmPortCom2 = 901,
    cmReadFile = 1000,
    cmBlankCheck = 1100,
    cmErase = 1110,
    cmReadId = 1120,
    cmReadChip = 1200,
    cmReadChipToFile = 1250,
    cmWriteFile = 1300,
    cmViewBuffer = 1400,
    cmProgram = 1500,
    cmProgramFromFile = 1550,
    cmSecurityBit = 1551,
    cmRamTest = 1552,
    cmCompare = 1600,
    cmRepeatProgram = 2000,
    cmRepeatRead = 2100,
    cmProgramMode = 2200,
    cmRefreshPanel = 2500,
};
