// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/blank_chunks.h"

#include <algorithm>

#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "chips/list_readers.h"

bool SkipsBlankChunks(uint8_t family, uint8_t deviceCode) {
    return family == famEprom && !IsPageWriteCode(deviceCode) && !TakesModesFromProgrammer(deviceCode);
}

bool IsBlankChunk(const uint8_t* data, std::size_t bytes) {
    return std::all_of(data, data + bytes, [](uint8_t b) { return b == 0xFF; });
}

ChunkState ClassifyChunk(const uint8_t* chip, const uint8_t* file, std::size_t bytes) {
    // A difference outranks blankness: a chunk of all 0xFF whose file bytes hold a 0x00 is
    // Differs, and Blank needs a file that agrees or none.
    if (file != nullptr && !std::equal(chip, chip + bytes, file)) return ChunkState::Differs;
    return IsBlankChunk(chip, bytes) ? ChunkState::Blank : ChunkState::Data;
}

std::vector<bool> BlankChunksOf(const PageCollection& pages, int32_t dataBytes) {
    std::vector<bool> blank;
    for (int32_t done = 0, page = 0; done < dataBytes && page < pages.Count(); done += kPageSize, ++page) {
        // The last page is judged only by the bytes the run covers: with pages of 4096 bytes, a
        // run of 5000 looks at 904 bytes of the second.
        const int32_t bytes = std::min(kPageSize, dataBytes - done);
        blank.push_back(IsBlankChunk(pages.At(page), static_cast<std::size_t>(bytes)));
    }
    return blank;
}

std::vector<PacketSpan> PlanProgramPackets(const std::vector<bool>& blank, int32_t maxChunksPerPacket) {
    // With a cap of 0 the inner loop would take no chunk, i would stay put and the outer loop
    // would never end.
    const int32_t cap = std::max<int32_t>(1, maxChunksPerPacket);
    std::vector<PacketSpan> packets;
    const int32_t n = static_cast<int32_t>(blank.size());
    for (int32_t i = 0; i < n;) {
        if (blank[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        // Data, data, data, blank, data with a cap of 2 gives {0,2}, {2,1}, {4,1}.
        PacketSpan span{i, 0};
        while (i < n && !blank[static_cast<std::size_t>(i)] && span.ChunkCount < cap) {
            ++span.ChunkCount;
            ++i;
        }
        packets.push_back(span);
    }
    return packets;
}
