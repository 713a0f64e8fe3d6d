// SPDX-License-Identifier: GPL-3.0-or-later
// Programming and verification: the chip programmed from the buffer
// (cmProgram, and quietly for the repeat command) or from a file
// (cmProgramFromFile), and the chip compared with the buffer (cmCompare, and
// after programming from the buffer while automatic verification is on).
//
// Programming goes chunk by chunk; ProgramChunk splits a chunk into data
// blocks of BlockSize bytes, each answered by a status block that is one
// byte long when the block was written and otherwise a write-error report
// (address bits 16-23, 8-15, 0-7, the value due, the value written).
#pragma once

#include <cstdint>
#include <string>

struct UnitContext;

// BlockSize for the current chip: by AlgorithmIndex for serial EEPROMs
// (80, 4, 8, 16, 32, 64), 128 for device code 16, 256 for 17, 64 for 30,
// 80 for all others. A serial EEPROM with an algorithm beyond the table
// keeps the size in force, or gets 80 when none has been chosen yet.
void ChooseBlockSize(UnitContext& u);

// Programs the chunk StartAddress..EndAddress from the first ChunkBytes
// bytes of a page: pageNo 0 is TempPage, k >= 1 is page k - 1 of the buffer.
// Leaves OpStatus: 0 done, 1 command failed, 6 programmer not ready, 2 a
// block refused, 3 no status after a block, 5 a write-error report (kept in
// StatusBuf), 9 a key press or a stop signal (looked at between blocks,
// granted when the chunk has been sent whole; once it is seen the operator
// is asked to wait until the chunk's last status has come).
void ProgramChunk(UnitContext& u, uint16_t pageNo);

// How far a programming from the buffer got, in chip units. Chunks go out in
// address order, so one bound says it: every unit below FirstUnsent may be
// in the chip (its chunk's data went to the unit, whole or in part, or the
// chunk was blank and passed over as done); no data for a unit at or above
// it was sent, so the chip holds there what it held before. A chunk whose
// command failed or was not answered "ready" sent no data. RangeStart when
// nothing went out.
struct ProgramReach {
    int32_t FirstUnsent = 0;
    bool MayHold(int32_t unit) const { return unit < FirstUnsent; }
};

// cmProgram with quiet 0; the repeat-program command with quiet 1 (no
// outcome told, no verification, no link reset). For device codes 16 and 17 at
// 57600 baud the line is dropped to 9600 for the programming and raised
// again at its end. With skipBlankChunks, on the chips where that is sound
// (SkipsBlankChunks, ops/blank_chunks.h), a chunk whose bytes are all 0xFF is
// not sent: it counts as done and the next chunk follows. Returns how far
// the data went, however the programming ended.
ProgramReach ProgramFromBuffer(UnitContext& u, int16_t quiet, bool skipBlankChunks = false);

// Programming from a file (cmProgramFromFile once the name is typed):
// programs the bytes of the file `path` (a file-system name) from RangeStart
// on, chunk by chunk through TempPage. Only for chips of 8 data bits or
// fewer; the line speed is left alone.
void ProgramFromFile(UnitContext& u, const std::string& path);

// cmCompare: reads the chip chunk by chunk and puts every byte that differs
// from the buffer to the operator (ConfirmDifference); going on continues,
// cancelling ends the comparison. A chunk that reads different is read again
// first (ConfirmDifferingChunk of ops/read_chip.h): its differences are those
// of the reading that counts; no reading that counts is a failed exchange.
void CompareChipWithBuffer(UnitContext& u);

// Tells the operator the write-error report held in StatusBuf.
void ReportWriteError(UnitContext& u);
