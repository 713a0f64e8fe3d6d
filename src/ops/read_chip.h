// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the chip: into the page buffer (cmReadChip, and quietly for the
// repeat-read command) or straight into a file (cmReadChipToFile).
//
// Both read chunk by chunk through ReadChunk, one chunk of ChunkSize units
// filling one 4096-byte page, with SumFlag set so that every accepted data
// block adds into RunningSum. How a read leaves the buffer:
//   done, or stopped for lack of pages: the pages read stay,
//     BufferLength = (pages - 1) * 4096 + LastChunkLen;
//   failed or stopped by a key: no pages, BufferLength 0, RunningSum 0;
//   into a file: the buffer is not touched, what was written stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/operator.h"

struct UnitContext;

// One read exchange for the chunk StartAddress..EndAddress into page (4096
// bytes): the progress step (DoneCount grows by ChunkSize, cut to TotalCount), a
// 500 ms pause for serial EEPROMs, the read command and its data block. A
// short chunk leaves the rest of the page 0xFF. OpStatus ends 0 or 1.
void ReadChunk(UnitContext& u, uint8_t* page);

// The chunk StartAddress..EndAddress into page as ReadChunk reads it, but
// read again until two readings agree, so that a block whose errors the
// 8-bit sum cannot see (bytes changed so that their sum stays the same) is
// not taken: at most kCheckedReadings readings, a failed one counting as
// one; none agreeing is a failed exchange (OpStatus osExchangeFailed).
// RunningSum grows by the agreed reading only.
inline constexpr int kCheckedReadings = 3;
void ReadChunkChecked(UnitContext& u, uint8_t* page);

// Where each chunk of a read goes as it comes, besides the buffer (the
// command line writes its output as the chunks come, so that an output
// that fails or is closed stops the read at once instead of after the
// whole chip). Take gets the chunk's bytes once they are read (with
// checked: agreed), in order; false stops the read there as a key does
// (osAborted, no outcome told).
class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    virtual bool Take(const uint8_t* bytes, std::size_t length) = 0;
};

// The chunk StartAddress..EndAddress that ReadChunk has just read into page
// (its block came) and that differs from `expected`, its DataBlockLength
// bytes: one reading whose bytes the 8-bit sum let through changed must not
// make a good chip differ. The chunk is read again until two readings agree
// or a reading equals `expected` (no change the sum lets through turns a
// chip that differs into exactly what is due), at most kCheckedReadings
// readings in all, the first one counting, a failed one counting too; page
// then holds the reading that counts (RunningSum, when SumFlag is 1, grown
// by it instead of the first) and OpStatus is osDone. None: OpStatus
// osExchangeFailed, the line cannot be trusted for this chunk. A chip that
// truly differs reads the same twice and shows the same differences.
void ConfirmDifferingChunk(UnitContext& u, uint8_t* page, const uint8_t* expected);

// cmReadChip with quiet 0; the repeat-read command with quiet 1, which
// tells no outcome and does not reset the link after a failure. With
// checked every chunk is read by ReadChunkChecked (the command line's read
// --check); with a sink every chunk read is also handed to it.
void ReadChipToBuffer(UnitContext& u, int16_t quiet, bool checked = false, ChunkSink* sink = nullptr);

// The file variants are only for chips of 8 data bits or fewer: on a wider
// chip this tells NotSupportedWide for `op` and returns true.
bool RefuseWideChip(UnitContext& u, Operation op);

// Reading the chip to a file (cmReadChipToFile once the name is typed):
// creates the file `path` (a file-system name) and writes each chunk read
// into it. Only for chips of 8 data bits or fewer. No key stops it; a stop
// signal ends it after a chunk, with no outcome told, the file keeping what
// was written.
void ReadChipToFile(UnitContext& u, const std::string& path);
