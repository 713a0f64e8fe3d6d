// SPDX-License-Identifier: GPL-3.0-or-later
// The state that travels with the buffer: its sum and its offset.
#pragma once

#include <cstdint>

struct UnitContext;

class PageCollection;

// Sum modulo 65536 of the data bytes of `pages`: 4096 bytes of every page,
// `lastChunkLen` bytes of the last one (a last page with 0 adds nothing).
uint16_t BufferChecksum(const PageCollection& pages, uint16_t lastChunkLen);

// Recomputes u.RunningSum from u.BufferPages and LastChunkLen;
// the loaders call it once they have filled the buffer and set LastChunkLen.
void ComputeBufferChecksum(UnitContext& u);

// The buffer offset: drops offset div 4096 whole pages from the front of the
// buffer, so that the data that stood at the offset (taken down to a multiple
// of 4096) comes to offset 0, and shortens BufferLength by as much.
// RunningSum and LastChunkLen are left as they were. An offset that is
// negative or not less than BufferLength is refused (returns false, nothing
// changes), so at least one page always remains.
bool ApplyBufferOffset(UnitContext& u, int32_t offset);
