// SPDX-License-Identifier: GPL-3.0-or-later
// Checks and service operations that move no data between the chip and the
// buffer.
//
// The blank check and the RAM test walk the working range in steps of 4096
// addresses, one command and one verdict per step, with progress and the
// operator's stop request. Erase and the security bit send one command for
// the whole range and wait for the verdict. The identification read asks for
// two addresses (EPROM, FLASH: 0x00, 0x01) or three (0x30, 0x31, 0x60) and
// leaves the bytes in IdBytes for the operator (the screen's status panel);
// a word-wide chip answers each address with two bytes, the second of the
// last one landing in the spare byte behind the three.
#pragma once

struct UnitContext;

void BlankCheck(UnitContext& u);          // cmBlankCheck
void RamTest(UnitContext& u);             // cmRamTest
void EraseChip(UnitContext& u);           // cmErase
void SetSecurityBit(UnitContext& u);      // cmSecurityBit
void ReadIdentification(UnitContext& u);  // cmReadId
