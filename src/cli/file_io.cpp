// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include "buffer/atomic_file.h"
#include "buffer/binary_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "buffer/srec_file.h"
#include "core/operator.h"
#include "core/outcome_text.h"
#include "core/unit.h"

namespace {

// The most a data file may hold: the text of a full buffer in Intel HEX or
// S-records (about 2.8 characters a byte) with room to spare. A larger file
// cannot fit the buffer and is refused before it is read; standard input is
// stopped when it goes past it.
constexpr std::size_t kMaxFileBytes = 128u * 1024 * 1024;

// How much of the file is looked at to tell its format.
constexpr std::size_t kHeadBytes = 4096;

// Opens the data file; false with the reason.
bool OpenInput(const std::string& path, DataFile& file, std::string* problem) {
    switch (file.Open(path)) {
    case OpenFailure::None: break;
    case OpenFailure::NotRegular: *problem = path + ": not a regular file"; return false;
    default:
        *problem = path + ": " + (file.Error() != 0 ? std::strerror(file.Error()) : "cannot be opened");
        return false;
    }
    if (static_cast<uint64_t>(file.Size()) > kMaxFileBytes) {
        *problem = path + ": too large for the buffer";
        return false;
    }
    return true;
}

// The S-record load, told to the operator as the other loaders tell theirs.
void LoadSrecords(UnitContext& u, std::istream& in, const std::string& path, uint32_t base) {
    PageCollection& pages = *u.BufferPages;
    Report r(Outcome::FileLoaded, Operation::LoadFile);
    r.Path = path;
    u.BufferLength = 0;
    u.LastChunkLen = 0;
    u.RunningSum = 0;
    u.OpStatus = 1;
    SrecOutcome read;
    int32_t length = 0;
    const SrecPlaceEnd end = ReadSrecordsInto(in, base, PageLimit(u), pages, &length, &read);
    if (end == SrecPlaceEnd::Refused) {
        r.What = read.Problem == SrecProblem::ReadFailed ? Outcome::FileReadFailed : Outcome::FileFormatBad;
        r.Line = read.Line;
        r.Reason = SrecProblemText(read.Problem);
        if (read.Problem == SrecProblem::Conflict) r.Reason += " " + AddressText(read.Address);
        if (read.Problem == SrecProblem::CountMismatch)
            r.Reason +=
                " (the file says " + std::to_string(read.Found) + ", " + std::to_string(read.Expected) + " were read)";
    } else {
        switch (end) {
        case SrecPlaceEnd::Refused: break;
        case SrecPlaceEnd::NoData: r.What = Outcome::FileNoData; break;
        case SrecPlaceEnd::NoMemory: r.What = Outcome::FileNoMemory; break;
        case SrecPlaceEnd::Placed:
            u.BufferLength = length;
            u.LastChunkLen = static_cast<uint16_t>(length - (pages.Count() - 1) * kPageSize);
            ComputeBufferChecksum(u);
            u.OpStatus = 0;
            r.Bytes = length;
            r.Sum = u.RunningSum;
            break;
        }
    }
    u.NewPage = pages.Count() > 0 ? pages.At(pages.Count() - 1) : nullptr;
    u.Op().Tell(r);
}

std::string Describe(const Report& r) {
    std::string text = OutcomeText(r.What);
    if (r.What == Outcome::FileFormatBad) {
        if (r.Line > 0) text += " at line " + std::to_string(r.Line);
        if (!r.Reason.empty()) {
            text += ": " + r.Reason;
        } else {
            text += ": ";
            text += HexFaultText(r.Fault);
            if (r.Fault == HexFault::Type) text += " " + std::to_string(r.RecordType);
        }
    } else if (r.What == Outcome::FileNoAccess && !r.Reason.empty()) {
        text += " (" + r.Reason + ")";
    }
    return text;
}

// Tells through the unit's operator while keeping the last report.
class KeepLast : public Operator {
public:
    explicit KeepLast(UnitContext& u) : u_(u), inner_(u.Op()) { u_.Speaker = this; }
    ~KeepLast() override { u_.Speaker = &inner_; }
    void Tell(const Report& r) override {
        last = r;
        inner_.Tell(r);
    }
    void PleaseWait() override { inner_.PleaseWait(); }
    void Refresh() override { inner_.Refresh(); }
    Report last{Outcome::FileReadFailed, Operation::LoadFile};

private:
    UnitContext& u_;
    Operator& inner_;
};

}  // namespace

LoadedFile LoadInputFile(UnitContext& u, const InputFile& file) {
    LoadedFile result;
    const bool standardInput = file.Path == "-";
    // The file is read once, a block at a time, straight into the buffer.
    DataFile opened;
    if (!standardInput && !OpenInput(file.Path, opened, &result.Problem)) return result;
    HeadedInput input(standardInput ? std::cin : opened.Stream(), kHeadBytes, kMaxFileBytes);
    HeadReadBuf& head = input.Head();
    if (head.HeadFailed()) {
        result.Problem = standardInput ? "standard input cannot be read" : file.Path + ": read error";
        return result;
    }
    result.Format = file.Format ? *file.Format : FormatOfContent(head.Head());
    if (file.FileOffset != 0 && result.Format == DataFormat::IntelHex) {
        result.Problem = "--file-offset applies to binary and S-record files only";
        return result;
    }
    // A text file saved with a byte-order mark is read after it.
    if (result.Format != DataFormat::Binary) head.SkipHead(ByteOrderMarkLength(head.Head()));
    const std::string shown = standardInput ? "(standard input)" : file.Path;
    CreatePageBuffer(u);
    std::istream& in = input.Stream();
    Report told;
    {
        KeepLast keep(u);
        switch (result.Format) {
        case DataFormat::Binary:
            // No file the buffer can take is 2 GiB long: an offset past that
            // leaves nothing, as the longest offset does.
            u.FileOffset = static_cast<int32_t>(std::min<uint32_t>(file.FileOffset, INT32_MAX));
            LoadBinaryStream(u, in, shown, shown);
            u.FileOffset = 0;
            break;
        case DataFormat::IntelHex: LoadHexStream(u, in, shown, shown, HexConflicts::Refuse); break;
        case DataFormat::Srecord: LoadSrecords(u, in, shown, file.FileOffset); break;
        }
        told = keep.last;
    }
    if (head.TooLong()) {
        u.BufferPages->FreeAll();
        u.BufferLength = 0;
        result.Problem = (standardInput ? std::string("standard input") : file.Path) + ": too large for the buffer";
        return result;
    }
    if (told.What != Outcome::FileLoaded) {
        result.Problem = shown + ": " + Describe(told);
        return result;
    }
    if (u.BufferLength <= 0) {
        result.Problem = shown + ": " + OutcomeText(Outcome::FileNoData);
        return result;
    }
    if (file.BufferOffset &&
        (*file.BufferOffset > INT32_MAX || !ApplyBufferOffset(u, static_cast<int32_t>(*file.BufferOffset)))) {
        result.Problem = "--buffer-offset " + AddressText(*file.BufferOffset) + " lies past the " +
                         std::to_string(u.BufferLength) + " bytes of " + shown;
        return result;
    }
    result.Ok = true;
    return result;
}

bool WriteOutputFile(UnitContext& u, const std::string& path, DataFormat format, std::string* problem) {
    const PageCollection& pages = *u.BufferPages;
    std::string text;
    switch (format) {
    case DataFormat::Binary:
        for (int32_t at = 0; at < u.BufferLength && at / kPageSize < pages.Count(); at += kPageSize)
            text.append(reinterpret_cast<const char*>(pages.At(at / kPageSize)),
                        static_cast<std::size_t>(std::min<int32_t>(kPageSize, u.BufferLength - at)));
        break;
    case DataFormat::IntelHex: text = FormatHexFile(pages); break;
    case DataFormat::Srecord: text = FormatSrecFile(pages, u.BufferLength); break;
    }
    if (path == "-") {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        if (!std::cout) {
            *problem = "standard output cannot be written";
            return false;
        }
        return true;
    }
    AtomicFileWriter out;
    if (!out.Open(path) || !out.Write(text.data(), text.size()) || !out.Commit()) {
        *problem = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteDiffFile(const std::string& path, const std::string& title, const std::vector<Difference>& differences,
                   std::string* problem) {
    std::string text = "# " + title + "\n# address chip file\n";
    char line[32];
    for (const Difference& d : differences) {
        std::snprintf(line, sizeof line, "%s %02X %02X\n", AddressText(d.Address).c_str(), d.Chip, d.File);
        text += line;
    }
    AtomicFileWriter out;
    if (!out.Open(path) || !out.Write(text.data(), text.size()) || !out.Commit()) {
        *problem = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
