// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the S-record reader: any text must read or fail with a
// problem and a line, read straight into the buffer it must give the bytes
// the image reader gives, and when it fits the buffer, the buffer
// written as S-records must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "buffer/page_buffer.h"
#include "buffer/srec_file.h"
#include "core/unit.h"

namespace {

// The unit the fuzzer drives.
UnitContext FuzzUnit;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetPageLimit(FuzzUnit, 64);  // 256 KiB: far addresses reach the limit quickly
        return true;
    }();
    (void)ready;

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    SrecImage image;
    const SrecOutcome read = ReadSrecords(in, image);
    if (read.Problem != SrecProblem::None) {
        Check(read.Line >= 1);
        return 0;
    }
    // Read straight into the buffer, the same bytes land there.
    PageCollection pages;
    int32_t length = 0;
    std::istringstream direct(std::string(reinterpret_cast<const char*>(data), size));
    SrecOutcome placed;
    const SrecPlaceEnd end = ReadSrecordsInto(direct, 0, PageLimit(FuzzUnit), pages, &length, &placed);
    Check(placed.Problem == SrecProblem::None && end != SrecPlaceEnd::Refused);
    if (end != SrecPlaceEnd::Placed) {
        Check(pages.Count() == 0 && length == 0);
        Check(end == SrecPlaceEnd::NoData ? image.Empty() : image.Highest() >= 64u * kPageSize);
        return 0;
    }
    Check(length == static_cast<int32_t>(image.Highest()) + 1);
    Check(pages.Count() == (length + kPageSize - 1) / kPageSize);
    image.ForEach([&](uint32_t a, uint8_t v) { Check(pages.At(static_cast<int>(a / kPageSize))[a % kPageSize] == v); });

    std::istringstream again(FormatSrecFile(pages, length));
    SrecImage back;
    Check(ReadSrecords(again, back).Problem == SrecProblem::None);
    Check(back.Size() == static_cast<std::size_t>(length));
    back.ForEach([&](uint32_t a, uint8_t v) { Check(pages.At(static_cast<int>(a / kPageSize))[a % kPageSize] == v); });
    return 0;
}
