// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as "vertan.cfg": whatever the file holds, the settings come out
// in their ranges.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "core/unit.h"

namespace {

// The unit the fuzzer drives.
UnitContext FuzzUnit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte is the number of chips loaded (0 .. 150); the rest is the file.
    if (size == 0) return 0;
    FuzzUnit.ChipCount = static_cast<int16_t>(data[0] % 151);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    ReadSettings(FuzzUnit, in);
    if (FuzzUnit.PortIndex != 0 && FuzzUnit.PortIndex != 1) __builtin_trap();
    if (FuzzUnit.ChipIndex < 1) __builtin_trap();
    if (FuzzUnit.ChipIndex > FuzzUnit.ChipCount && FuzzUnit.ChipIndex != 1) __builtin_trap();
    if (FuzzUnit.FileFormat != 1 && FuzzUnit.FileFormat != 2) __builtin_trap();
    if (FuzzUnit.LastBaseEntry != 1) __builtin_trap();
    return 0;
}
