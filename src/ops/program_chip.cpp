// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/program_chip.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "buffer/file_common.h"
#include "buffer/page_buffer.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "ops/blank_chunks.h"
#include "ops/operation.h"
#include "ops/read_chip.h"

namespace {

constexpr uint8_t kFamilySerialEeprom = 4;
constexpr uint8_t kAccepted = 0x55;
// The status after a data block: one byte when it was written, else the
// write-error report.
constexpr int kBlockWrittenLen = 1;
constexpr int kWriteErrorLen = 5;
// The programmer needs a moment between the end of one chunk and the next
// command.
constexpr int kChunkPauseMs = 1;

// Bytes of the buffer that pages really hold: BufferLength, never more than
// the pages in the collection, so that no chunk reaches past the last page.
int32_t BufferBytesHeld(UnitContext& u) {
    const UnitContext& s = u;
    return std::min<int32_t>(s.BufferLength, s.BufferPages->Count() * kPageSize);
}

// Set-up of the skeleton for a run over `dataUnits` units of data from
// RangeStart on: the first chunk of chunkUnits units, TotalCount cut to the
// data. Returns the last unit to work on.
int32_t BeginDataRun(UnitContext& u, int32_t chunkUnits, int32_t dataUnits) {
    UnitContext& s = u;
    s.OpStatus = osDone;
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.StartAddress + chunkUnits - 1;
    s.DoneCount = 0;
    s.TotalCount = s.RangeEnd - s.RangeStart + 1;
    if (dataUnits < s.TotalCount) {
        s.TotalCount = dataUnits;
        return s.RangeStart + s.TotalCount - 1;
    }
    return s.RangeEnd;
}

// The speed-toggle packet at the speed the line is still set to, then the
// link reset that sets the new one.
void ToggleLineSpeed(UnitContext& u, int16_t newMode) {
    UnitContext& s = u;
    s.OperationCode = opSpeedToggle;
    s.TurboMode = newMode;
    SendCommand(u);  // a refused toggle shows in the exchanges that follow
    ResetLink(u);
    u.Op().Refresh();
}

// Whether a chunk that ProgramChunk ended with this status sent data to the
// unit: only a failed command and a unit not ready end it before the first
// data block.
bool ChunkDataWentOut(int16_t opStatus) { return opStatus != osExchangeFailed && opStatus != osNotReady; }

}  // namespace

void ChooseBlockSize(UnitContext& u) {
    UnitContext& s = u;
    if (s.FamilyCode == kFamilySerialEeprom) {
        static constexpr int16_t kBySerialAlgorithm[] = {80, 4, 8, 16, 32, 64};
        if (s.AlgorithmIndex < std::size(kBySerialAlgorithm))
            s.BlockSize = kBySerialAlgorithm[s.AlgorithmIndex];
        else if (s.BlockSize < 1 || s.BlockSize > 256)
            s.BlockSize = 80;  // no size chosen yet: a block size of 0 would never end a chunk
        return;
    }
    switch (s.DeviceCode) {
    case 16: s.BlockSize = 128; break;
    case 17: s.BlockSize = 256; break;
    case 30: s.BlockSize = 64; break;
    default: s.BlockSize = 80; break;
    }
}

void ProgramChunk(UnitContext& u, uint16_t pageNo) {
    UnitContext& s = u;
    s.OperationCode = opProgram;
    s.DoneCount += s.EndAddress - s.StartAddress + 1;
    u.Op().Progress(s.DoneCount, s.TotalCount);
    const uint8_t* page = pageNo == 0 ? s.TempPage.get() : s.BufferPages->At(pageNo - 1);
    OperationPause(u, kChunkPauseMs);
    if (SendCommand(u) != 0) {
        s.OpStatus = osExchangeFailed;
        return;
    }
    if (ReceiveStatus(u, s.StatusBuf, s.StatusLen) != 0 || s.StatusBuf[0] != kAccepted) {
        // A unit that said "not ready" may wait for blocks all the same.
        MarkLinkOutOfStep(u);
        s.OpStatus = osNotReady;
        return;
    }
    // The stop request is only granted between chunks: a chunk left half
    // sent would leave the unit waiting for blocks, and it would take the
    // next command for one. Once it is seen the operator is asked to wait
    // until the chunk has ended.
    std::optional<WaitingNotice> stopSeen;
    for (int block = 0;; ++block) {
        const int offset = block * s.BlockSize;
        int count = s.BlockSize;
        bool last = false;
        if (s.ChunkBytes < offset + s.BlockSize) {
            count = s.ChunkBytes - offset;
            last = true;
        }
        // A chunk that is a whole number of blocks ends with an empty block,
        // which is not sent.
        if (count > 0) {
            if (SendBlock(u, std::span<const uint8_t>(page + offset, static_cast<std::size_t>(count))) != 0) {
                s.OpStatus = osBlockRefused;
                return;
            }
            // When another block of the chunk follows, the acknowledgement
            // of this one's status goes out with it, in one write.
            if (s.ChunkBytes > offset + s.BlockSize) AckWithNextBlock(u);
            if (ReceiveStatus(u, s.StatusBuf, s.StatusLen) != 0) {
                s.OpStatus = osNoBlockStatus;
                return;
            }
            if (s.StatusLen != kBlockWrittenLen) {
                // A write-error report, left in StatusBuf: the unit ends the
                // exchange with it. A status of any other length makes no
                // sense, and the unit may still be inside the exchange.
                if (s.StatusLen != kWriteErrorLen) MarkLinkOutOfStep(u);
                s.OpStatus = osCancelled;
                return;
            }
        }
        if (last) break;
        if (!stopSeen && KeyAbortWaiting(u)) stopSeen.emplace(u.Op());
    }
    s.OpStatus = stopSeen || KeyAbortWaiting(u) ? osAborted : osDone;
}

ProgramReach ProgramFromBuffer(UnitContext& u, int16_t quiet, bool skipBlankChunks) {
    UnitContext& s = u;
    ProgramReach reach{s.RangeStart};
    if (s.OpSupportedProgram == 0) {
        TellOutcome(u.Op(), Outcome::NotSupported, Operation::Program);
        return reach;
    }
    ChooseBlockSize(u);
    // Device codes 16 and 17 are programmed at 9600 baud only.
    if ((s.DeviceCode == 16 || s.DeviceCode == 17) && s.TurboMode == 1) {
        ToggleLineSpeed(u, 0);
        s.SpeedDropped = 1;
    }
    s.ChunkSize = ChunkUnitsForChip(u);
    const int32_t dataUnits = BufferBytesHeld(u) / BytesPerUnitForChip(u);
    const int32_t lastUnit = BeginDataRun(u, s.ChunkSize, dataUnits);
    // Also a word-wide chip's buffer of a single byte: it holds no unit to
    // program, and "programmed" would claim what never happened. A speed
    // drop stays until the next programming from the buffer raises it.
    if (s.BufferLength == 0 || dataUnits == 0) {
        TellOutcome(u.Op(), Outcome::BufferEmpty, Operation::Program);
        return reach;
    }
    // One buffer page per chunk: the chunks the run may leave out.
    std::vector<bool> blank;
    if (skipBlankChunks && SkipsBlankChunks(s.FamilyCode, s.DeviceCode))
        blank = BlankChunksOf(*s.BufferPages, s.TotalCount * BytesPerUnitForChip(u));
    u.Op().BeginProgress(Operation::Program, s.TotalCount);
    s.OpStatus = osDone;
    for (uint16_t k = 1; s.DoneCount < s.TotalCount && s.OpStatus == osDone; ++k) {
        if (s.EndAddress > lastUnit) s.EndAddress = lastUnit;
        s.ChunkBytes = static_cast<int16_t>((s.EndAddress - s.StartAddress + 1) * BytesPerUnitForChip(u));
        if (k - 1u < blank.size() && blank[k - 1u]) {
            s.DoneCount += s.EndAddress - s.StartAddress + 1;
            u.Op().Progress(s.DoneCount, s.TotalCount);
            if (KeyAbortWaiting(u)) s.OpStatus = osAborted;
            reach.FirstUnsent = s.EndAddress + 1;
        } else {
            ProgramChunk(u, k);
            if (ChunkDataWentOut(s.OpStatus)) reach.FirstUnsent = s.EndAddress + 1;
        }
        s.StartAddress += s.ChunkSize;
        s.EndAddress += s.ChunkSize;
    }
    u.Op().EndProgress();
    if (s.SpeedDropped == 1) {
        // Raised only while the line is still down: should the operator have
        // switched to 57600 meanwhile, another toggle would take the
        // programmer down to 9600 with the line at 57600.
        if (s.TurboMode == 0) ToggleLineSpeed(u, 1);
        s.SpeedDropped = 0;
    }
    if (quiet != 0) return reach;
    switch (s.OpStatus) {
    case osDone:
        if (s.AutoVerify == 2)
            TellDone(u, Outcome::Programmed, Operation::Program, {}, s.TotalCount * BytesPerUnitForChip(u));
        else
            CompareChipWithBuffer(u);
        break;
    case osCancelled: ReportWriteError(u); break;
    case osAborted: break;
    default: ReportExchangeError(u, Operation::Program); break;
    }
    return reach;
}

void ProgramFromFile(UnitContext& u, const std::string& path) {
    UnitContext& s = u;
    if (RefuseWideChip(u, Operation::ProgramFromFile)) return;
    ChooseBlockSize(u);
    std::ifstream file;
    if (!OpenDataFile(path, file)) {
        TellDone(u, Outcome::FileOpenFailed, Operation::ProgramFromFile, path);
        return;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // An empty file gives nothing to program: "programmed" would be untrue.
    if (size <= 0 || !file) {
        TellDone(u, Outcome::FileReadFailed, Operation::ProgramFromFile, path);
        return;
    }
    const int32_t dataUnits = static_cast<int32_t>(std::min<std::streamoff>(size, 0x7FFFFFFF));
    const int32_t lastUnit = BeginDataRun(u, kPageSize, dataUnits);
    u.Op().BeginProgress(Operation::ProgramFromFile, s.TotalCount);
    s.OpStatus = osDone;
    bool shortRead = false;
    while (s.DoneCount < s.TotalCount && s.OpStatus == osDone) {
        if (s.EndAddress > lastUnit) s.EndAddress = lastUnit;
        s.ChunkBytes = static_cast<int16_t>(s.EndAddress - s.StartAddress + 1);
        file.read(reinterpret_cast<char*>(s.TempPage.get()), s.ChunkBytes);
        if (file.gcount() < s.ChunkBytes) {
            s.OpStatus = osAborted;
            shortRead = true;
        } else {
            ProgramChunk(u, 0);
        }
        s.StartAddress += kPageSize;
        s.EndAddress += kPageSize;
    }
    u.Op().EndProgress();
    switch (s.OpStatus) {
    case osDone: TellDone(u, Outcome::Programmed, Operation::ProgramFromFile, path, s.TotalCount); break;
    case osCancelled:
        ReportWriteError(u);
        TellOutcome(u.Op(), Outcome::ProgrammingFailed, Operation::ProgramFromFile);
        break;
    case osAborted:
        if (shortRead) TellDone(u, Outcome::FileReadFailed, Operation::ProgramFromFile, path);
        break;
    default: ReportExchangeError(u, Operation::ProgramFromFile); break;
    }
}

void CompareChipWithBuffer(UnitContext& u) {
    UnitContext& s = u;
    if (s.OpSupportedCompare == 0) {
        TellOutcome(u.Op(), Outcome::NotSupported, Operation::Compare);
        return;
    }
    s.ChunkSize = ChunkUnitsForChip(u);
    const int bytesPerUnit = BytesPerUnitForChip(u);
    const int32_t dataUnits = BufferBytesHeld(u) / bytesPerUnit;
    const int32_t lastUnit = BeginDataRun(u, s.ChunkSize, dataUnits);
    if (s.BufferLength == 0 || dataUnits == 0) {
        TellOutcome(u.Op(), Outcome::BufferEmpty, Operation::Compare);
        return;
    }
    u.Op().BeginProgress(Operation::Compare, s.TotalCount);
    s.OpStatus = osDone;
    int32_t differences = 0;
    for (int k = 1; s.DoneCount < s.TotalCount && s.OpStatus == osDone; ++k) {
        if (s.EndAddress > lastUnit) s.EndAddress = lastUnit;
        s.ChunkBytes = static_cast<int16_t>((s.EndAddress - s.StartAddress + 1) * bytesPerUnit);
        ReadChunk(u, s.TempPage.get());
        if (s.OpStatus != osDone) break;
        const uint8_t* page = s.BufferPages->At(k - 1);
        // A chunk counts as different only when it reads so again: one
        // block whose bytes changed with their sum kept makes no good chip
        // differ.
        if (std::memcmp(s.TempPage.get(), page, static_cast<std::size_t>(s.ChunkBytes)) != 0) {
            ConfirmDifferingChunk(u, s.TempPage.get(), page);
            if (s.OpStatus != osDone) break;
        }
        for (int i = 0; i < s.ChunkBytes && s.OpStatus == osDone; ++i) {
            const uint8_t chip = s.TempPage[i];
            const uint8_t due = page[i];
            if (chip == due) continue;
            // The address of the unit that holds the byte: for word-wide
            // chips two bytes make one unit.
            s.MismatchAddress = s.StartAddress + i / bytesPerUnit;
            const auto offset = static_cast<uint32_t>((s.StartAddress - s.RangeStart) * bytesPerUnit + i);
            if (u.Op().ConfirmDifference({static_cast<uint32_t>(s.MismatchAddress), chip, due, offset}))
                ++differences;
            else
                s.OpStatus = osCancelled;
        }
        s.StartAddress += s.ChunkSize;
        s.EndAddress += s.ChunkSize;
        if (KeyAbortWaiting(u)) s.OpStatus = osAborted;
    }
    u.Op().EndProgress();
    switch (s.OpStatus) {
    case osDone: {
        Report r(differences > 0 ? Outcome::VerifyDiffers : Outcome::VerifyEqual, Operation::Compare);
        r.Bytes = s.TotalCount * bytesPerUnit;
        r.Count = differences;
        u.Op().Tell(r);
        break;
    }
    case osCancelled:
    case osAborted: break;
    default: ReportExchangeError(u, Operation::Compare); break;
    }
}

void ReportWriteError(UnitContext& u) {
    const uint8_t* b = u.StatusBuf;
    const uint32_t address = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    u.Op().ReportWriteError({address, b[4], b[3]});
}
