// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as "schf.lst": entries and maker groups stay inside their tables
// and every text keeps to its positions.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "chips/list_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Small limits from the first byte now and then, to reach both stops.
    const bool small = size > 0 && data[0] < 16;
    const int max = small ? 1 + data[0] % 8 : kMaxBaseEntries;
    const int maxMakers = small ? 1 + data[0] % 3 : kMaxMakers;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    static BaseEntry entries[kMaxBaseEntries + 1];
    static std::string makers[kMaxMakers + 2];
    entries[max].PartName = "guard";
    makers[maxMakers + 1] = "guard";
    int makerCount = -1;
    const int n = ReadPartBase(in, entries, max, makers, maxMakers, &makerCount);
    if (n < 0 || n > max) __builtin_trap();
    if (makerCount < 0 || makerCount > maxMakers) __builtin_trap();
    if (n > 0 && makerCount == 0) __builtin_trap();
    if (entries[max].PartName != "guard" || makers[maxMakers + 1] != "guard") __builtin_trap();
    int lastGroup = 0;
    for (int i = 0; i < n; ++i) {
        const BaseEntry& e = entries[i];
        if (e.PartName.size() > 12 || e.ChipKey.size() > 8) __builtin_trap();
        if (e.MakerIndex < lastGroup || e.MakerIndex > lastGroup + 1 || e.MakerIndex > makerCount) __builtin_trap();
        lastGroup = e.MakerIndex;
    }
    for (int g = 1; g <= makerCount; ++g) {
        if (makers[g].empty() || makers[g].size() > 29 || makers[g][0] == '*') __builtin_trap();
    }
    return 0;
}
