// Fuzz target of the Intel HEX loader: any text must load or fail in one of
// the loader's own ways, leave the buffer state consistent, and, when it
// loads, write back to a file that loads to the same pages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "buffer/buffer_state.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "core/app_state.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckState() {
    const PageCollection& pages = *AppState.BufferPages;
    const int count = pages.Count();
    if (AppState.OpStatus != 0) {
        Check(AppState.OpStatus == 1 || AppState.OpStatus == 10);
        Check(count == 0 && AppState.BufferLength == 0 && AppState.RunningSum == 0);
        return;
    }
    Check(count <= PageLimit());
    Check(AppState.BufferLength == count * kPageSize);
    Check(count == 0 ? AppState.LastChunkLen == 0 : AppState.LastChunkLen >= 1 && AppState.LastChunkLen <= kPageSize);
    Check(AppState.RunningSum == BufferChecksum(pages, AppState.LastChunkLen));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        CreatePageBuffer();
        SetPageLimit(64);  // 256 KiB: far addresses reach the limit quickly
        return true;
    }();
    (void)ready;

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    LoadHexStream(in, "fuzz.hex");
    CheckState();

    const PageCollection& pages = *AppState.BufferPages;
    if (AppState.OpStatus == 0 && pages.Count() > 0 && pages.Count() <= 4) {
        std::string before;
        for (int i = 0; i < pages.Count(); ++i) before.append(reinterpret_cast<const char*>(pages.At(i)), kPageSize);
        std::istringstream again(FormatHexFile(pages));
        LoadHexStream(again, "again.hex");
        CheckState();
        Check(AppState.OpStatus == 0 && AppState.BufferPages->Count() * kPageSize == static_cast<int>(before.size()));
        for (int i = 0; i < AppState.BufferPages->Count(); ++i)
            Check(std::memcmp(AppState.BufferPages->At(i), before.data() + i * kPageSize, kPageSize) == 0);
    }
    return 0;
}
