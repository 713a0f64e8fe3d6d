// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/binary_file.h"

#include "buffer/atomic_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/page_buffer.h"
#include "core/app_state.h"
#include "core/operator.h"
#include "text/cp866.h"

namespace {

enum class LoadEnd { Complete, NoMemory, NoData, ReadFailed };

// Reads and throws away `count` bytes; a file shorter than that just ends.
void SkipBytes(std::istream& in, int32_t count) {
    uint8_t local[kPageSize];
    char* scratch = reinterpret_cast<char*>(AppState.TempPage ? AppState.TempPage.get() : local);
    for (int32_t blocks = count / kPageSize; blocks > 0 && in; --blocks) in.read(scratch, kPageSize);
    if (in && count % kPageSize) in.read(scratch, count % kPageSize);
}

LoadEnd ReadPages(std::istream& in, PageCollection& pages) {
    for (;;) {
        if (in.bad()) return LoadEnd::ReadFailed;
        // The end test comes before the reserve test, so that a file that
        // fills exactly the last page the limit allows still reads whole.
        if (in.peek() == std::char_traits<char>::eof()) {
            if (in.bad()) return LoadEnd::ReadFailed;
            return pages.Count() > 0 ? LoadEnd::Complete : LoadEnd::NoData;
        }
        if (!PageReserveAvailable()) return LoadEnd::NoMemory;
        PagePtr page = PageCollection::NewPageBlock();
        in.read(reinterpret_cast<char*>(page.get()), kPageSize);
        const auto n = static_cast<uint16_t>(in.gcount());
        if (n > 0) {
            // The rest of a short page keeps the 0xFF the new page came with.
            AppState.NewPage = page.get();
            pages.Insert(std::move(page));
            AppState.LastChunkLen = n;
        }
        if (in.bad()) return LoadEnd::ReadFailed;
    }
}

}  // namespace

void LoadBinaryFile(std::string_view name) { LoadBinaryPath(Utf8FromCp866(name), name); }

void LoadBinaryPath(const std::string& path, std::string_view name) {
    DataFile file;
    if (const OpenFailure failure = file.Open(path); failure != OpenFailure::None) {
        TellOpenFailure(file, failure, path, name);
        return;
    }
    LoadBinaryStream(file.Stream(), name, path);
}

void LoadBinaryStream(std::istream& in, std::string_view name, const std::string& path) {
    TheOperator().PleaseWait();
    CreatePageBuffer();
    PageCollection& pages = *AppState.BufferPages;
    pages.FreeAll();
    AppState.NewPage = nullptr;

    if (AppState.FileOffset > 0) SkipBytes(in, AppState.FileOffset);

    AppState.OpStatus = 0;
    AppState.LastChunkLen = 0;
    const LoadEnd end = in.bad() ? LoadEnd::ReadFailed : ReadPages(in, pages);
    if (end != LoadEnd::Complete) AppState.OpStatus = 1;

    SetText(AppState.InputFileName, ShownFileName(name));
    ComputeBufferChecksum();
    const int32_t count = pages.Count();
    AppState.BufferLength = count > 0 ? (count - 1) * kPageSize + AppState.LastChunkLen : 0;

    // Told once the buffer's figures are in place.
    Outcome what = Outcome::FileLoaded;
    switch (end) {
    case LoadEnd::Complete: what = Outcome::FileLoaded; break;
    case LoadEnd::NoMemory: what = Outcome::FileNoMemory; break;
    case LoadEnd::NoData: what = Outcome::FileNoData; break;
    case LoadEnd::ReadFailed: what = Outcome::FileReadFailed; break;
    }
    TheOperator().Tell(FileReport(what, Operation::LoadFile, path, name));
    TheOperator().Refresh();
}

void SaveBinaryFileAs(std::string_view name) {
    if (name.empty()) return;
    const std::string path = Utf8FromCp866(name);
    AtomicFileWriter out;
    if (!out.Open(path)) {
        AppState.OpStatus = 1;
        TellWriteFailed(out.Error(), path, name);
        return;
    }
    AppState.OpStatus = 0;
    int32_t written = 0;
    if (AppState.BufferPages) {
        const PageCollection& pages = *AppState.BufferPages;
        const int count = pages.Count();
        for (int i = 0; i < count && AppState.OpStatus == 0; ++i) {
            std::size_t n = kPageSize;
            if (i + 1 == count) n = AppState.LastChunkLen < kPageSize ? AppState.LastChunkLen : kPageSize;
            if (out.Write(pages.At(i), n))
                written += static_cast<int32_t>(n);
            else
                AppState.OpStatus = 1;
        }
    }
    if (AppState.OpStatus == 0 && !out.Commit()) AppState.OpStatus = 1;

    if (AppState.OpStatus == 1) {
        out.Abandon();
        TellWriteFailed(out.Error(), path, name);
        return;
    }
    Report saved = FileReport(Outcome::FileSaved, Operation::SaveFile, path, name);
    saved.Bytes = written;
    TheOperator().Tell(saved);
    SetText(AppState.OutputFileName, name);
    TheOperator().Refresh();
}
