// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/read_chip.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "buffer/page_buffer.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "ops/operation.h"
#include "text/write_all.h"

namespace {

// Serial EEPROMs need time between reads of consecutive chunks.
constexpr int kSerialEepromPauseMs = 500;
constexpr uint8_t kFamilySerialEeprom = 4;

// The file a chip read goes into. Not a temporary file renamed at the end:
// what was written before a failure stays in the file.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    // Writes all n bytes; false when the file took fewer or failed.
    bool WriteAll(const uint8_t* p, size_t n) { return ::WriteAll(fd_, p, n); }

    // Closes the file; false when the system reports that data were lost.
    bool Close() {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

// Steps 2 and 3 of the skeleton for a read: the first chunk, the counts, a
// fresh running sum with summing on, and the progress.
void BeginRead(UnitContext& u, Operation op) {
    UnitContext& s = u;
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.StartAddress + s.ChunkSize - 1;
    s.DoneCount = 0;
    s.TotalCount = s.RangeEnd - s.RangeStart + 1;
    s.RunningSum = 0;
    s.SumFlag = 1;
    u.Op().BeginProgress(op, s.TotalCount);
}

}  // namespace

namespace {

// The progress step of a chunk: DoneCount grows by ChunkSize, cut to
// TotalCount.
void ChunkProgress(UnitContext& u) {
    UnitContext& s = u;
    s.DoneCount += s.ChunkSize;
    if (s.DoneCount > s.TotalCount) s.DoneCount = s.TotalCount;
    u.Op().Progress(s.DoneCount, s.TotalCount);
}

// One reading of the chunk: the pause of serial EEPROMs, the read command
// and its data block into page; the block's sum added into RunningSum when
// addToSum is 1. True when the block came.
bool ReadChunkOnce(UnitContext& u, uint8_t* page, int16_t addToSum) {
    UnitContext& s = u;
    s.OperationCode = opRead;
    if (s.FamilyCode == kFamilySerialEeprom) OperationPause(u, kSerialEepromPauseMs);
    return SendCommand(u) == 0 && ReceiveBlock(u, std::span<uint8_t>(page, kPageSize), addToSum, s.RunningSum) == 0;
}

// A short chunk leaves the rest of its page 0xFF.
void FillChunkEnd(UnitContext& u, uint8_t* page) {
    const UnitContext& s = u;
    const int32_t units = s.EndAddress - s.StartAddress + 1;
    if (units < s.ChunkSize) {
        const int32_t from = units * (kPageSize / s.ChunkSize);
        std::memset(page + from, 0xFF, static_cast<size_t>(kPageSize - from));
    }
}

}  // namespace

void ReadChunk(UnitContext& u, uint8_t* page) {
    UnitContext& s = u;
    ChunkProgress(u);
    if (!ReadChunkOnce(u, page, s.SumFlag)) {
        s.OpStatus = osExchangeFailed;
        return;
    }
    FillChunkEnd(u, page);
    s.OpStatus = osDone;
}

void ReadChunkChecked(UnitContext& u, uint8_t* page) {
    UnitContext& s = u;
    ChunkProgress(u);
    const std::size_t length = static_cast<std::size_t>(DataBlockLength(u));
    // The good readings so far; a new one is compared with each.
    std::array<std::array<uint8_t, kPageSize>, kCheckedReadings> readings;
    int good = 0;
    for (int reading = 0; reading < kCheckedReadings; ++reading) {
        uint8_t* into = readings[good].data();
        if (!ReadChunkOnce(u, into, 0)) continue;
        for (int earlier = 0; earlier < good; ++earlier) {
            if (std::memcmp(readings[earlier].data(), into, length) != 0) continue;
            std::memcpy(page, into, length);
            if (s.SumFlag == 1)
                for (std::size_t i = 0; i < length; ++i) s.RunningSum = static_cast<uint16_t>(s.RunningSum + page[i]);
            FillChunkEnd(u, page);
            s.OpStatus = osDone;
            return;
        }
        ++good;
    }
    // No two readings agreed: the line cannot be trusted for this chunk.
    s.OpStatus = osExchangeFailed;
}

void ConfirmDifferingChunk(UnitContext& u, uint8_t* page, const uint8_t* expected) {
    UnitContext& s = u;
    const std::size_t length = static_cast<std::size_t>(DataBlockLength(u));
    auto sumOf = [length](const uint8_t* bytes) {
        uint16_t sum = 0;
        for (std::size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
        return sum;
    };
    // The readings whose block came, the first among them; a new one is
    // compared with each, and with what is due.
    std::array<std::array<uint8_t, kPageSize>, kCheckedReadings> readings;
    std::memcpy(readings[0].data(), page, length);
    const uint16_t firstSum = sumOf(page);
    int good = 1;
    for (int reading = 1; reading < kCheckedReadings; ++reading) {
        uint8_t* into = readings[good].data();
        if (!ReadChunkOnce(u, into, 0)) continue;
        bool counts = std::memcmp(into, expected, length) == 0;
        for (int earlier = 0; earlier < good && !counts; ++earlier)
            counts = std::memcmp(readings[earlier].data(), into, length) == 0;
        if (counts) {
            std::memcpy(page, into, length);
            if (s.SumFlag == 1) s.RunningSum = static_cast<uint16_t>(s.RunningSum - firstSum + sumOf(page));
            FillChunkEnd(u, page);
            s.OpStatus = osDone;
            return;
        }
        ++good;
    }
    s.OpStatus = osExchangeFailed;
}

void ReadChipToBuffer(UnitContext& u, int16_t quiet, bool checked, ChunkSink* sink) {
    UnitContext& s = u;
    if (s.OpSupportedRead == 0) {
        TellOutcome(u.Op(), Outcome::NotSupported, Operation::ReadChip);
        return;
    }
    // The old contents are gone from here on; no one may take the old
    // length for pages that no longer exist.
    s.BufferPages->FreeAll();
    s.NewPage = nullptr;
    s.BufferLength = 0;
    s.OpStatus = osDone;
    s.ChunkSize = ChunkUnitsForChip(u);
    BeginRead(u, Operation::ReadChip);

    while (s.DoneCount < s.TotalCount && s.OpStatus == osDone) {
        if (!PageReserveAvailable(u)) {
            s.OpStatus = osNoMemory;
        } else {
            s.NewPage = s.BufferPages->AppendPage();
            if (s.EndAddress > s.RangeEnd) s.EndAddress = s.RangeEnd;
            s.LastChunkLen = static_cast<uint16_t>((s.EndAddress - s.StartAddress + 1) * (kPageSize / s.ChunkSize));
            if (checked)
                ReadChunkChecked(u, s.NewPage);
            else
                ReadChunk(u, s.NewPage);
            if (sink && s.OpStatus == osDone && !sink->Take(s.NewPage, s.LastChunkLen)) s.OpStatus = osAborted;
            s.StartAddress += s.ChunkSize;
            s.EndAddress += s.ChunkSize;
        }
        if (KeyAbortWaiting(u)) s.OpStatus = osAborted;
    }
    u.Op().EndProgress();
    s.SumFlag = 0;

    if (s.OpStatus >= osExchangeFailed && s.OpStatus <= osAborted) {
        s.BufferPages->FreeAll();
        s.NewPage = nullptr;
        s.RunningSum = 0;
        s.BufferLength = 0;
    } else {
        // Done, or stopped for lack of memory: the pages read count.
        const int32_t pages = s.BufferPages->Count();
        s.BufferLength = pages == 0 ? 0 : (pages - 1) * kPageSize + s.LastChunkLen;
    }
    if (quiet == 0) {
        switch (s.OpStatus) {
        case osDone:
        case osNoMemory:
            TellDone(u, s.OpStatus == osDone ? Outcome::ChipRead : Outcome::ReadNoMemory, Operation::ReadChip, {},
                     s.BufferLength);
            break;
        case osAborted: break;
        default: ReportExchangeError(u, Operation::ReadChip); break;
        }
    }
    u.Op().Refresh();
}

bool RefuseWideChip(UnitContext& u, Operation op) {
    if (u.DataWidth <= 8) return false;
    TellOutcome(u.Op(), Outcome::NotSupportedWide, op);
    return true;
}

void ReadChipToFile(UnitContext& u, const std::string& path) {
    UnitContext& s = u;
    if (RefuseWideChip(u, Operation::ReadChipToFile)) return;
    OutputFile file(path);
    if (!file.IsOpen()) {
        TellDone(u, Outcome::FileWriteFailed, Operation::ReadChipToFile, path);
        return;
    }
    s.OpStatus = osDone;
    s.ChunkSize = kPageSize;
    BeginRead(u, Operation::ReadChipToFile);

    // No key is looked for: the read runs to its end or to a failure. Only
    // a stop signal ends it early, after a chunk, with no outcome told; the
    // file keeps what was written.
    int32_t written = 0;
    bool stopped = false;
    while (s.DoneCount < s.TotalCount && s.OpStatus == osDone && !stopped) {
        if (s.EndAddress > s.RangeEnd) s.EndAddress = s.RangeEnd;
        ReadChunk(u, s.TempPage.get());
        // The chunk's length stays local: LastChunkLen describes the buffer's
        // last page, which this read leaves alone, and the binary writer cuts
        // that page by it.
        const int chunkLen = s.EndAddress - s.StartAddress + 1;
        if (s.OpStatus == osDone) {
            if (file.WriteAll(s.TempPage.get(), static_cast<std::size_t>(chunkLen)))
                written += chunkLen;
            else
                s.OpStatus = osAborted;
        }
        s.StartAddress += kPageSize;
        s.EndAddress += kPageSize;
        stopped = s.DoneCount < s.TotalCount && StopSignalRecorded();
    }
    u.Op().EndProgress();
    s.SumFlag = 0;
    // Closed before the report, so that a failure to close (data the system
    // could not keep) is reported as the write error it is.
    if (!file.Close() && s.OpStatus == osDone) s.OpStatus = osAborted;

    switch (s.OpStatus) {
    case osDone:
    case osAborted:
        if (stopped && s.OpStatus == osDone) break;
        TellDone(u, s.OpStatus == osDone ? Outcome::ChipSaved : Outcome::FileWriteFailed, Operation::ReadChipToFile,
                 path, written);
        break;
    default: ReportExchangeError(u, Operation::ReadChipToFile); break;
    }
    u.Op().Refresh();
}
