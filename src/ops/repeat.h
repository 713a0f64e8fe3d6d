// SPDX-License-Identifier: GPL-3.0-or-later
// The repeat commands: read or program again and again, quietly, until the
// operator asks to stop. On the screen that is a key press, which is only
// looked at; it stays queued and reaches the application as an ordinary key
// press afterwards.
#pragma once

struct UnitContext;

// cmRepeatRead: ReadChipToBuffer with quiet 1 until a key is waiting; a key
// already waiting reads nothing.
void RepeatRead(UnitContext& u);

// cmRepeatProgram: nothing at all with an empty buffer; otherwise
// ProgramFromBuffer with quiet 1 until a key is waiting.
void RepeatProgram(UnitContext& u);
