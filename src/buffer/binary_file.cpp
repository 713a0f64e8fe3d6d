// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/binary_file.h"

#include "buffer/atomic_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/page_buffer.h"
#include "core/operator.h"
#include "core/unit.h"
#include "text/cp866.h"

namespace {

// Moves raw bytes between a file and the unit's page buffer. Loading goes by name, then path, then
// stream, where the pages are refilled and length, checksum and status are worked out from them.
// Saving walks the same pages into an AtomicFileWriter and commits once every write has succeeded.
// Both directions rely on LastChunkLen to tell how much of the last page is data.
enum class LoadEnd { Complete, NoMemory, NoData, ReadFailed };

// Reads and throws away `count` bytes; a file shorter than that just ends.
void SkipBytes(UnitContext& u, std::istream& in, int32_t count) {
    uint8_t local[kPageSize];
    // The bytes read here overwrite whatever TempPage held.
    char* scratch = reinterpret_cast<char*>(u.TempPage ? u.TempPage.get() : local);
    // A count of 10000 takes two whole blocks of 4096 and then 1808 bytes. A file that ends sooner
    // fails the stream, which stops the loop, and ReadPages then finds no data.
    for (int32_t blocks = count / kPageSize; blocks > 0 && in; --blocks) in.read(scratch, kPageSize);
    if (in && count % kPageSize) in.read(scratch, count % kPageSize);
}

LoadEnd ReadPages(UnitContext& u, std::istream& in, PageCollection& pages) {
    for (;;) {
        if (in.bad()) return LoadEnd::ReadFailed;
        // The end test comes before the reserve test, so that a file that
        // fills exactly the last page the limit allows still reads whole.
        if (in.peek() == std::char_traits<char>::eof()) {
            // peek() gives eof for a failed read as well as for a real end, so bad() tells the two
            // apart.
            if (in.bad()) return LoadEnd::ReadFailed;
            return pages.Count() > 0 ? LoadEnd::Complete : LoadEnd::NoData;
        }
        if (!PageReserveAvailable(u)) return LoadEnd::NoMemory;
        PagePtr page = PageCollection::NewPageBlock();
        in.read(reinterpret_cast<char*>(page.get()), kPageSize);
        const auto n = static_cast<uint16_t>(in.gcount());
        if (n > 0) {
            // The rest of a short page keeps the 0xFF the new page came with.
            u.NewPage = page.get();
            // The move empties `page`, so its address had to be taken first.
            pages.Insert(std::move(page));
            u.LastChunkLen = n;
        }
        if (in.bad()) return LoadEnd::ReadFailed;
    }
}

}  // namespace

void LoadBinaryFile(UnitContext& u, std::string_view name) { LoadBinaryPath(u, Utf8FromCp866(name), name); }

void LoadBinaryPath(UnitContext& u, const std::string& path, std::string_view name) {
    DataFile file;
    if (const OpenFailure failure = file.Open(path); failure != OpenFailure::None) {
        TellOpenFailure(u, file, failure, path, name);
        return;
    }
    // The stream reads through `file`, which must stay alive until the load returns.
    LoadBinaryStream(u, file.Stream(), name, path);
}

void LoadBinaryStream(UnitContext& u, std::istream& in, std::string_view name, const std::string& path) {
    // "Ждите ..." until the outcome is told.
    const WaitingNotice wait(u.Op());
    CreatePageBuffer(u);
    PageCollection& pages = *u.BufferPages;
    pages.FreeAll();
    u.NewPage = nullptr;

    if (u.FileOffset > 0) SkipBytes(u, in, u.FileOffset);

    u.OpStatus = 0;
    u.LastChunkLen = 0;
    const LoadEnd end = in.bad() ? LoadEnd::ReadFailed : ReadPages(u, in, pages);
    if (end != LoadEnd::Complete) u.OpStatus = 1;

    // From here on a partial or empty load is treated like a full one: the name, sum and length
    // describe whatever pages were kept.
    SetText(u.InputFileName, ShownFileName(name));
    // Needs the final LastChunkLen, or the 0xFF filling of the last page would be summed too.
    ComputeBufferChecksum(u);
    const int32_t count = pages.Count();
    // A file of 10000 bytes gives three pages and LastChunkLen 1808: 2 * 4096 + 1808 = 10000.
    u.BufferLength = count > 0 ? (count - 1) * kPageSize + u.LastChunkLen : 0;

    // Told once the buffer's figures are in place.
    Outcome what = Outcome::FileLoaded;
    switch (end) {
    case LoadEnd::Complete: what = Outcome::FileLoaded; break;
    case LoadEnd::NoMemory: what = Outcome::FileNoMemory; break;
    case LoadEnd::NoData: what = Outcome::FileNoData; break;
    case LoadEnd::ReadFailed: what = Outcome::FileReadFailed; break;
    }
    u.Op().Tell(FileReport(u, what, Operation::LoadFile, path, name));
    u.Op().Refresh();
}

void SaveBinaryFileAs(UnitContext& u, std::string_view name) {
    if (name.empty()) return;
    const std::string path = Utf8FromCp866(name);
    AtomicFileWriter out;
    if (!out.Open(path)) {
        u.OpStatus = 1;
        TellWriteFailed(u, out.Error(), path, name);
        return;
    }
    u.OpStatus = 0;
    int32_t written = 0;
    if (u.BufferPages) {
        const PageCollection& pages = *u.BufferPages;
        const int count = pages.Count();
        for (int i = 0; i < count && u.OpStatus == 0; ++i) {
            std::size_t n = kPageSize;
            // Only the last page is cut, and never to more than a page, so the write cannot run
            // past its end.
            if (i + 1 == count) n = u.LastChunkLen < kPageSize ? u.LastChunkLen : kPageSize;
            if (out.Write(pages.At(i), n))
                written += static_cast<int32_t>(n);
            else
                u.OpStatus = 1;
        }
    }
    // With no pages nothing is written, yet the commit still goes ahead and leaves an empty file.
    if (u.OpStatus == 0 && !out.Commit()) u.OpStatus = 1;

    if (u.OpStatus == 1) {
        // Abandon() keeps the recorded errno, so Error() below still gives the first failure.
        out.Abandon();
        TellWriteFailed(u, out.Error(), path, name);
        return;
    }
    Report saved = FileReport(u, Outcome::FileSaved, Operation::SaveFile, path, name);
    saved.Bytes = written;
    u.Op().Tell(saved);
    SetText(u.OutputFileName, name);
    u.Op().Refresh();
}
