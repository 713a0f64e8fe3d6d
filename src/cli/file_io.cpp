// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_io.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>

#include "buffer/atomic_file.h"
#include "buffer/binary_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "buffer/srec_file.h"
#include "core/app_state.h"
#include "core/operator.h"
#include "core/outcome_text.h"
#include "core/stop_signal.h"

namespace {

// The most a data file may hold: the text of a full buffer in Intel HEX or
// S-records (about 2.8 characters a byte) with room to spare. A larger file
// cannot fit the buffer and is refused before it is read into memory.
constexpr std::size_t kMaxFileBytes = 128u * 1024 * 1024;

// The whole file (or standard input) as bytes; false with the reason.
bool ReadWhole(const std::string& path, std::string* text, std::string* problem) {
    if (path == "-") {
        char block[65536];
        text->clear();
        while (std::cin.read(block, sizeof block) || std::cin.gcount() > 0) {
            text->append(block, static_cast<std::size_t>(std::cin.gcount()));
            if (text->size() > kMaxFileBytes) {
                *problem = "standard input: too large for the buffer";
                return false;
            }
        }
        if (std::cin.bad()) {
            *problem = "standard input cannot be read";
            return false;
        }
        return true;
    }
    DataFile file;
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
    text->assign(std::istreambuf_iterator<char>(file.Stream()), std::istreambuf_iterator<char>());
    if (file.Stream().bad()) {
        *problem = path + ": read error";
        return false;
    }
    return true;
}

// The S-record load, told to the operator as the other loaders tell theirs.
void LoadSrecords(std::istream& in, const std::string& path, uint32_t base) {
    PageCollection& pages = *AppState.BufferPages;
    SrecImage image;
    const SrecOutcome read = ReadSrecords(in, image);
    Report r(Outcome::FileLoaded, Operation::LoadFile);
    r.Path = path;
    AppState.BufferLength = 0;
    AppState.LastChunkLen = 0;
    AppState.RunningSum = 0;
    AppState.OpStatus = 1;
    if (read.Problem != SrecProblem::None) {
        pages.FreeAll();
        r.What = read.Problem == SrecProblem::ReadFailed ? Outcome::FileReadFailed : Outcome::FileFormatBad;
        r.Line = read.Line;
        r.Reason = SrecProblemText(read.Problem);
        if (read.Problem == SrecProblem::Conflict) r.Reason += " " + AddressText(read.Address);
        if (read.Problem == SrecProblem::CountMismatch)
            r.Reason +=
                " (the file says " + std::to_string(read.Found) + ", " + std::to_string(read.Expected) + " were read)";
    } else {
        int32_t length = 0;
        switch (PlaceSrecImage(image, base, pages, &length)) {
        case SrecPlaceEnd::NoData: r.What = Outcome::FileNoData; break;
        case SrecPlaceEnd::NoMemory: r.What = Outcome::FileNoMemory; break;
        case SrecPlaceEnd::Placed:
            AppState.BufferLength = length;
            AppState.LastChunkLen = static_cast<uint16_t>(length - (pages.Count() - 1) * kPageSize);
            ComputeBufferChecksum();
            AppState.OpStatus = 0;
            r.Bytes = length;
            r.Sum = AppState.RunningSum;
            break;
        }
    }
    AppState.NewPage = pages.Count() > 0 ? pages.At(pages.Count() - 1) : nullptr;
    TheOperator().Tell(r);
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

// Tells through the operator in force while keeping the last report.
class KeepLast : public Operator {
public:
    explicit KeepLast(Operator& inner) : inner_(inner) { SetOperator(this); }
    ~KeepLast() override { SetOperator(&inner_); }
    void Tell(const Report& r) override {
        last = r;
        inner_.Tell(r);
    }
    void PleaseWait() override { inner_.PleaseWait(); }
    void Refresh() override { inner_.Refresh(); }
    Report last{Outcome::FileReadFailed, Operation::LoadFile};

private:
    Operator& inner_;
};

}  // namespace

LoadedFile LoadInputFile(const InputFile& file) {
    LoadedFile result;
    std::string text;
    if (!ReadWhole(file.Path, &text, &result.Problem)) return result;
    result.Format = file.Format ? *file.Format : FormatOfContent(std::string_view(text).substr(0, 4096));
    if (file.FileOffset != 0 && result.Format == DataFormat::IntelHex) {
        result.Problem = "--file-offset applies to binary and S-record files only";
        return result;
    }
    const std::string shown = file.Path == "-" ? "(standard input)" : file.Path;
    CreatePageBuffer();
    std::istringstream in(text);
    Report told;
    {
        KeepLast keep(TheOperator());
        switch (result.Format) {
        case DataFormat::Binary:
            AppState.FileOffset = file.FileOffset;
            LoadBinaryStream(in, shown, shown);
            AppState.FileOffset = 0;
            break;
        case DataFormat::IntelHex: LoadHexStream(in, shown, shown); break;
        case DataFormat::Srecord: LoadSrecords(in, shown, static_cast<uint32_t>(file.FileOffset)); break;
        }
        told = keep.last;
    }
    if (told.What != Outcome::FileLoaded) {
        result.Problem = shown + ": " + Describe(told);
        return result;
    }
    if (AppState.BufferLength <= 0) {
        result.Problem = shown + ": " + OutcomeText(Outcome::FileNoData);
        return result;
    }
    if (file.BufferOffset && !ApplyBufferOffset(*file.BufferOffset)) {
        result.Problem = "--buffer-offset " + AddressText(static_cast<uint32_t>(*file.BufferOffset)) +
                         " lies past the " + std::to_string(AppState.BufferLength) + " bytes of " + shown;
        return result;
    }
    result.Ok = true;
    return result;
}

bool WriteOutputFile(const std::string& path, DataFormat format, std::string* problem) {
    const PageCollection& pages = *AppState.BufferPages;
    std::string text;
    switch (format) {
    case DataFormat::Binary:
        for (int32_t at = 0; at < AppState.BufferLength && at / kPageSize < pages.Count(); at += kPageSize)
            text.append(reinterpret_cast<const char*>(pages.At(at / kPageSize)),
                        static_cast<std::size_t>(std::min<int32_t>(kPageSize, AppState.BufferLength - at)));
        break;
    case DataFormat::IntelHex: text = FormatHexFile(pages); break;
    case DataFormat::Srecord: text = FormatSrecFile(pages, AppState.BufferLength); break;
    }
    if (path == "-") {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        if (!std::cout) {
            if (errno == EPIPE) RecordOutputClosed();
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
