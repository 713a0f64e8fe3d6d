// SPDX-License-Identifier: GPL-3.0-or-later
// Programming that leaves out the chunks with nothing to write.
//
// A UV EPROM's programming can only clear bits: a byte programmed to 0xFF
// stays as it was, so a chunk whose bytes are all 0xFF changes nothing on the
// chip, yet costs its full time on the line. Such chunks may be skipped; the
// verify that follows reads the whole range, so a chip that was not blank
// there is still caught. Every other chip gets every chunk: flash with its
// page writes, EEPROM, the microcontrollers and SRAM write (or erase first)
// what they are given, so their 0xFF bytes change the chip.
//
// The routines are pure. A programming run asks SkipsBlankChunks once for
// the current chip, marks its chunks with IsBlankChunk and sends one packet
// per span that PlanProgramPackets gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PageCollection;

// True for the chips whose programming leaves a byte of 0xFF as it was: the
// EPROMs (family 0), except the device codes of the page-writing and
// programmer-driven parts (15, 16, 17, 30), which write whole pages.
bool SkipsBlankChunks(uint8_t family, uint8_t deviceCode);

// True when every one of the bytes is 0xFF (also for none).
bool IsBlankChunk(const uint8_t* data, std::size_t bytes);

// For a programming run over `dataBytes` bytes of the buffer, one chunk per
// page: true for each page whose bytes of the run are all 0xFF.
std::vector<bool> BlankChunksOf(const PageCollection& pages, int32_t dataBytes);

// A programming packet: the chunks FirstChunk .. FirstChunk + ChunkCount - 1
// of the run (0-based) go in one command.
struct PacketSpan {
    int32_t FirstChunk = 0;
    int32_t ChunkCount = 0;
    bool operator==(const PacketSpan&) const = default;
};

// What a chunk of the chip holds, as a map of the chip shows it: all 0xFF,
// something else, different from the file it was compared with, or not
// reached (the operation ended before it).
enum class ChunkState : uint8_t { Blank, Data, Differs, NotReached };

// The state of a chunk read from the chip (`chip`) and compared with the
// file's bytes (`file`, or null when there is nothing to compare with).
ChunkState ClassifyChunk(const uint8_t* chip, const uint8_t* file, std::size_t bytes);

// The packets of a run whose chunks are marked blank or not: one per run of
// consecutive chunks that hold data, cut after maxChunksPerPacket chunks
// (values below 1 count as 1); a blank chunk gets none. With nothing marked
// blank this is the whole run, chunk by chunk when the cap is 1.
std::vector<PacketSpan> PlanProgramPackets(const std::vector<bool>& blank, int32_t maxChunksPerPacket);
