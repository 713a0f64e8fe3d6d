// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as "prgplus.lst": the reader must stay inside its table, keep its
// promises about names and errors, and never crash or hang.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "chips/list_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte picks a small limit now and then, so the limit path is
    // reached without megabytes of input.
    const int max = size > 0 && data[0] < 16 ? data[0] % 4 : kMaxChips;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    static ChipEntry table[kMaxChips + 1];
    table[max].Name = "guard";
    ListError err;
    const int n = ReadChipList(in, table, max, &err);
    if (n < 0 || n > max) __builtin_trap();
    if (table[max].Name != "guard") __builtin_trap();  // wrote past the table
    for (int i = 0; i < n; ++i) {
        if (table[i].Name.size() > 15) __builtin_trap();
        if (table[i].Family >= 10) __builtin_trap();
        if (table[i].SizeK % 1024 != 0) __builtin_trap();
    }
    if ((err.line == 0) != err.text.empty()) __builtin_trap();
    if (err.line < 0 || err.text.size() > 255) __builtin_trap();
    return 0;
}
