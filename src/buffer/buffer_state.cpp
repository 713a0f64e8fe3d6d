// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/buffer_state.h"

#include "buffer/page_buffer.h"
#include "core/unit.h"

uint16_t BufferChecksum(const PageCollection& pages, uint16_t lastChunkLen) {
    uint32_t sum = 0;
    const int count = pages.Count();
    for (int i = 0; i < count; ++i) {
        const int n = i + 1 < count ? kPageSize : (lastChunkLen < kPageSize ? lastChunkLen : kPageSize);
        const uint8_t* page = pages.At(i);
        for (int j = 0; j < n; ++j) sum += page[j];
    }
    return static_cast<uint16_t>(sum);
}

void ComputeBufferChecksum(UnitContext& u) {
    u.RunningSum = u.BufferPages ? BufferChecksum(*u.BufferPages, u.LastChunkLen) : 0;
}

bool ApplyBufferOffset(UnitContext& u, int32_t offset) {
    if (offset < 0 || offset >= u.BufferLength || !u.BufferPages) return false;
    const int32_t drop = offset / kPageSize;
    PageCollection& pages = *u.BufferPages;
    // offset < BufferLength keeps the page holding it, so the last page stays;
    // the Count test guards a BufferLength that ran ahead of the pages.
    for (int32_t i = 0; i < drop && pages.Count() > 1; ++i) {
        pages.FreeFirst();
        u.BufferLength -= kPageSize;
    }
    return true;
}
