// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the Intel HEX loader: any text must load or fail in one of
// the loader's own ways, leave the buffer state consistent, and, when it
// loads, write back to a file that loads to the same pages. The input also
// fills buffers past 64 KiB (written with segment records) and past 1 MiB
// (linear address records) for the same round trip, so that the writer's
// every kind of address record is read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "app/screen_operator.h"
#include "buffer/buffer_state.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "core/operator.h"
#include "core/unit.h"

namespace {

// The unit the fuzzer drives.
UnitContext FuzzUnit;

// The page limit of the fuzzed loads: far addresses reach it quickly.
constexpr int32_t kFuzzPageLimit = 64;  // 256 KiB
// Enough for the largest buffer the round trip makes.
constexpr int32_t kRoundTripPageLimit = 512;

// Keeps the last outcome the loader told.
class LastOutcome : public Operator {
public:
    void Tell(const Report& report) override { Last = report; }
    Report Last;
};
LastOutcome Told;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckState() {
    const PageCollection& pages = *FuzzUnit.BufferPages;
    const int count = pages.Count();
    if (FuzzUnit.OpStatus != 0) {
        Check(FuzzUnit.OpStatus == 1 || FuzzUnit.OpStatus == 10);
        Check(count == 0 && FuzzUnit.BufferLength == 0 && FuzzUnit.RunningSum == 0);
        Check(FuzzUnit.InputFileName == "before.hex");
        // What the screen says of it fits the message line.
        Check(ScreenText(FuzzUnit, Told.Last).size() <= 58);
        return;
    }
    Check(count <= PageLimit(FuzzUnit));
    Check(FuzzUnit.BufferLength == count * kPageSize);
    Check(count == 0 ? FuzzUnit.LastChunkLen == 0 : FuzzUnit.LastChunkLen >= 1 && FuzzUnit.LastChunkLen <= kPageSize);
    Check(FuzzUnit.RunningSum == BufferChecksum(pages, FuzzUnit.LastChunkLen));
}

void Load(const std::string& text, const char* name) {
    FuzzUnit.InputFileName = "before.hex";
    std::istringstream in(text);
    LoadHexStream(FuzzUnit, in, name);
    CheckState();
}

// Writes `pages` as Intel HEX, loads the text back and checks that the
// buffer holds exactly those pages.
void RoundTrip(const PageCollection& pages) {
    Load(FormatHexFile(pages), "again.hex");
    const PageCollection& back = *FuzzUnit.BufferPages;
    Check(FuzzUnit.OpStatus == 0 && back.Count() == pages.Count());
    for (int i = 0; i < back.Count(); ++i) Check(std::memcmp(back.At(i), pages.At(i), kPageSize) == 0);
}

// FNV-1a of the input.
uint32_t InputHash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// A buffer of 17 to 20 pages (segment records) or 257 pages (linear address
// records, past 1 MiB), its bytes taken from the input over and over.
void RoundTripLarge(const uint8_t* data, size_t size, bool pastOneMebibyte) {
    const int count = pastOneMebibyte ? 257 : 17 + data[1] % 4;
    PageCollection pages;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t* page = pages.AppendPage();
        for (int k = 0; k < kPageSize; ++k, at = (at + 1) % size) page[k] = static_cast<uint8_t>(data[at] + i);
    }
    SetPageLimit(FuzzUnit, kRoundTripPageLimit);
    RoundTrip(pages);
    SetPageLimit(FuzzUnit, kFuzzPageLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        CreatePageBuffer(FuzzUnit);
        SetPageLimit(FuzzUnit, kFuzzPageLimit);
        FuzzUnit.Speaker = &Told;
        return true;
    }();
    (void)ready;

    Load(std::string(reinterpret_cast<const char*>(data), size), "fuzz.hex");
    const PageCollection& pages = *FuzzUnit.BufferPages;
    if (FuzzUnit.OpStatus == 0 && pages.Count() > 0 && pages.Count() <= 4) {
        PageCollection copy;
        for (int i = 0; i < pages.Count(); ++i) std::memcpy(copy.AppendPage(), pages.At(i), kPageSize);
        RoundTrip(copy);
    }
    // Some inputs also fill a large buffer: one in 1024 past 64 KiB, one in
    // 16384 past 1 MiB. Each costs as much as thousands of loads of a small
    // text, so the choice is by a hash of the whole input, which mutations
    // cannot steer towards as they steer towards a compared byte.
    const uint32_t pick = InputHash(data, size);
    if (size >= 2 && pick % 1024 == 0) RoundTripLarge(data, size, pick % 16384 == 0);
    return 0;
}
