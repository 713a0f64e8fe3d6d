// SPDX-License-Identifier: GPL-3.0-or-later
// The operation codes of the programmer's command packet (bits 0-3 of
// byte 1), with what follows each packet on the line. One set for the
// host's link and the emulator of the unit.
#pragma once

#include <cstdint>

enum OperationCodes : uint8_t {
    opSelectChip = 0,   // nothing follows
    opRead = 1,         // one data block from the programmer
    opProgram = 2,      // status, then data blocks to the programmer, each answered by a status
    opSecurityBit = 3,  // one status block
    opSpeedToggle = 4,  // nothing follows; the programmer changes its line speed
    opErase = 5,        // one status block
    opBlankCheck = 6,   // one status block per 4096 units
    opReadId = 7,       // one data block for one identification address
    opRamTest = 8,      // one status block per 4096 units
};

// The highest operation code the programmer knows.
inline constexpr uint8_t kLastOperationCode = opRamTest;
