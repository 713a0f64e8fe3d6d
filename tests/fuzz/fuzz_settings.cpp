// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as "vertan.cfg": whatever the file holds, the settings come out
// in their ranges.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "core/app_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte is the number of chips loaded (0 .. 150); the rest is the file.
    if (size == 0) return 0;
    AppState.ChipCount = static_cast<int16_t>(data[0] % 151);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    ReadSettings(in);
    if (AppState.PortIndex != 0 && AppState.PortIndex != 1) __builtin_trap();
    if (AppState.ChipIndex < 1) __builtin_trap();
    if (AppState.ChipIndex > AppState.ChipCount && AppState.ChipIndex != 1) __builtin_trap();
    if (AppState.FileFormat != 1 && AppState.FileFormat != 2) __builtin_trap();
    if (AppState.LastBaseEntry != 1) __builtin_trap();
    return 0;
}
