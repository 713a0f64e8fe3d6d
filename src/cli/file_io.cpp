// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>

#include "buffer/atomic_file.h"
#include "buffer/binary_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "buffer/srec_file.h"
#include "chips/catalogue.h"
#include "chips/chip_lookup.h"
#include "core/operator.h"
#include "core/outcome_text.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "ops/operation.h"
#include "text/write_all.h"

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
        if (last.What == Outcome::FileFormatBad && last.Line > lineShift) last.Line -= lineShift;
        inner_.Tell(last);
    }
    // Lines put in front of the file's own, not counted in what is told.
    int lineShift = 0;
    void PleaseWait() override { inner_.PleaseWait(); }
    void WaitOver() override { inner_.WaitOver(); }
    void Refresh() override { inner_.Refresh(); }
    Report last{Outcome::FileReadFailed, Operation::LoadFile};

private:
    UnitContext& u_;
    Operator& inner_;
};

// An Intel HEX record that sets the linear address 0. Put in front of a
// file's text, it makes the reader take every address as it stands: the
// reader counts addresses from the first address record when one comes
// before any data (the screen's rule, which puts a file placed high in
// the address space at the start of its buffer), and from this one that is
// chip address 0. Segment (02) and linear (04) records of the file then
// give the full addresses as they say.
constexpr char kLinearZeroRecord[] = ":020000040000FA\r\n";

// A stream that reads `head`, then everything `rest` holds.
class PrefixedBuf : public std::streambuf {
public:
    PrefixedBuf(std::string head, std::istream& rest) : head_(std::move(head)), rest_(*rest.rdbuf()) {
        char* begin = head_.data();
        setg(begin, begin, begin + head_.size());
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::streamsize n = rest_.sgetn(block_, sizeof block_);
        if (n <= 0) return traits_type::eof();
        setg(block_, block_, block_ + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string head_;
    std::streambuf& rest_;
    char block_[65536];
};

// The byte at buffer offset `at`.
uint8_t BufferByte(UnitContext& u, int64_t at) {
    return u.BufferPages->At(static_cast<int>(at / kPageSize))[at % kPageSize];
}

// The buffer offset of the first byte from `at` on that is not 0xFF; -1
// when there is none.
int64_t FirstDataFrom(UnitContext& u, int64_t at) {
    for (; at < u.BufferLength; ++at)
        if (BufferByte(u, at) != 0xFF) return at;
    return -1;
}

// Keeps the buffer's bytes from `from` up to `to` (within BufferLength),
// moved to offset 0; the rest of the last page is 0xFF.
void KeepBufferBytes(UnitContext& u, int64_t from, int64_t to) {
    PageCollection& pages = *u.BufferPages;
    if (from != 0 || to < u.BufferLength) {
        std::vector<uint8_t> kept(static_cast<std::size_t>(to - from));
        for (int64_t at = from; at < to; ++at) kept[static_cast<std::size_t>(at - from)] = BufferByte(u, at);
        pages.FreeAll();
        for (std::size_t at = 0; at < kept.size(); at += kPageSize) {
            uint8_t* page = pages.AppendPage();
            std::memcpy(page, kept.data() + at, std::min<std::size_t>(kPageSize, kept.size() - at));
        }
    }
    const auto length = static_cast<int32_t>(to - from);
    u.BufferLength = length;
    u.LastChunkLen = static_cast<uint16_t>(length - (pages.Count() - 1) * kPageSize);
    u.NewPage = pages.Count() > 0 ? pages.At(pages.Count() - 1) : nullptr;
    ComputeBufferChecksum(u);
}

// "00000-07FFF", chip units.
std::string RangeText(int32_t start, int32_t end) {
    return AddressText(static_cast<uint32_t>(start)) + "-" + AddressText(static_cast<uint32_t>(end));
}

// The loaded bytes fitted to the range of the operation (see file_io.h):
// buffer offset 0 at the range's first address, BufferLength the bytes the
// operation takes. False with the reason.
bool FitToRange(UnitContext& u, const InputFile& file, DataFormat format, const std::string& shown,
                std::string* problem) {
    const int64_t bytesPerUnit = BytesPerUnitForChip(u);
    const int32_t start = u.RangeStart, end = u.RangeEnd;
    // Buffer offsets of what the range takes: a binary file from its first
    // byte on, a file with addresses at the range's own.
    const bool addressed = format != DataFormat::Binary;
    const int64_t from = addressed ? start * bytesPerUnit : 0;
    const int64_t past = from + (int64_t{end} - start + 1) * bytesPerUnit;
    // What lies past the range is refused, unless --truncate leaves it out
    // or --range chose what a file with addresses gives.
    if (!file.Truncate && !(addressed && file.RangeGiven)) {
        if (const int64_t beyond = FirstDataFrom(u, past); beyond >= 0) {
            const std::string chip = TableName(u.ChipName);
            // The buffer's offset 0 was this far into the file (its offset
            // or first address, and the pages --buffer-offset dropped).
            const int64_t dropped = file.BufferOffset ? *file.BufferOffset / kPageSize * kPageSize : 0;
            const int64_t inFile = beyond + dropped + (file.FileOffset > 0 ? file.FileOffset : 0);
            if (!addressed) {
                *problem = shown + " holds more than the " + std::to_string(past) + " bytes of " + chip + " " +
                           RangeText(start, end) + ": data at file offset " +
                           AddressText(static_cast<uint32_t>(inFile)) + "; --truncate leaves the rest out";
            } else {
                const auto address = static_cast<uint32_t>(beyond / bytesPerUnit);
                *problem = shown + " holds data at " + AddressText(address);
                if (inFile != address) *problem += " (file address " + AddressText(static_cast<uint32_t>(inFile)) + ")";
                *problem += ", past the end of " + chip + " (" + RangeText(start, end) + "); --truncate leaves it out";
            }
            return false;
        }
    }
    const int64_t to = std::min<int64_t>(u.BufferLength, past);
    if (to <= from) {
        *problem = shown + " holds no data within " + RangeText(start, end);
        return false;
    }
    KeepBufferBytes(u, from, to);
    return true;
}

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
        case DataFormat::IntelHex: {
            PrefixedBuf addressed(kLinearZeroRecord, in);
            std::istream withAddresses(&addressed);
            keep.lineShift = 1;
            LoadHexStream(u, withAddresses, shown, shown, HexConflicts::Refuse);
            // The reader fills whole pages; the data end at its highest byte.
            if (u.BufferPages->Count() > 0) u.BufferLength = (u.BufferPages->Count() - 1) * kPageSize + u.LastChunkLen;
            break;
        }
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
    if (!FitToRange(u, file, result.Format, shown, &result.Problem)) return result;
    result.Ok = true;
    return result;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// One Intel HEX record, with its checksum and a CR LF.
void AppendHexRecord(std::string& out, uint8_t type, uint16_t address, const uint8_t* data, std::size_t n) {
    unsigned sum = 0;
    auto put = [&](unsigned byte) {
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
        sum += byte;
    };
    out.push_back(':');
    put(static_cast<unsigned>(n));
    put(address >> 8u);
    put(address & 0xFFu);
    put(type);
    for (std::size_t i = 0; i < n; ++i) put(data[i]);
    put((256 - sum % 256) % 256);
    out += "\r\n";
}

// Intel HEX data records of up to 16 bytes end on 16-byte boundaries (so
// that none crosses 64 KiB); an extended linear address record (04) comes
// wherever the upper 16 bits change from 0000 or the last one.
constexpr uint32_t kHexRecordBytes = 16;
// S-records: 32 bytes a data record, from the first address on.
constexpr std::size_t kSrecRecordBytes = 32;

}  // namespace

OutputFormatter::OutputFormatter(DataFormat format, uint32_t address, int64_t length)
    : format_(format), address_(address) {
    if (format_ == DataFormat::Srecord)
        width_ = SrecAddressBytes(address + static_cast<uint32_t>(std::max<int64_t>(length, 1) - 1));
}

std::string OutputFormatter::Records(const uint8_t* bytes, std::size_t n, bool last) {
    std::string out;
    std::size_t at = 0;
    switch (format_) {
    case DataFormat::Binary:
        out.assign(reinterpret_cast<const char*>(bytes), n);
        at = n;
        break;
    case DataFormat::IntelHex:
        while (at < n) {
            const uint32_t here = address_;
            const std::size_t whole = kHexRecordBytes - here % kHexRecordBytes;
            if (n - at < whole && !last) break;
            const std::size_t take = std::min(whole, n - at);
            if (here >> 16 != upper_) {
                upper_ = here >> 16;
                const uint8_t word[2] = {static_cast<uint8_t>(upper_ >> 8), static_cast<uint8_t>(upper_)};
                AppendHexRecord(out, 0x04, 0, word, 2);
            }
            AppendHexRecord(out, 0x00, static_cast<uint16_t>(here), bytes + at, take);
            at += take;
            address_ += static_cast<uint32_t>(take);
        }
        break;
    case DataFormat::Srecord: {
        const std::size_t take = last ? n : n / kSrecRecordBytes * kSrecRecordBytes;
        if (take > 0) AppendSrecData(address_, bytes, take, width_, out, &records_);
        at = take;
        address_ += static_cast<uint32_t>(take);
        break;
    }
    }
    held_.assign(bytes + at, bytes + n);
    return out;
}

std::string OutputFormatter::Take(const uint8_t* bytes, std::size_t n) {
    std::string out;
    if (!begun_ && format_ == DataFormat::Srecord) out = SrecHeaderRecord();
    begun_ = true;
    if (held_.empty()) return out + Records(bytes, n, false);
    std::vector<uint8_t> joined = std::move(held_);
    joined.insert(joined.end(), bytes, bytes + n);
    return out + Records(joined.data(), joined.size(), false);
}

std::string OutputFormatter::Finish() {
    std::string out = Take(nullptr, 0);
    const std::vector<uint8_t> rest = std::move(held_);
    out += Records(rest.data(), rest.size(), true);
    switch (format_) {
    case DataFormat::Binary: break;
    case DataFormat::IntelHex: out += std::string(kHexEndRecord) + "\r\n"; break;
    case DataFormat::Srecord: out += SrecTailRecords(records_, width_); break;
    }
    return out;
}

OutputTarget::OutputTarget() = default;

OutputTarget::~OutputTarget() {
    if (device_ >= 0) ::close(device_);
}

bool OutputTarget::Open(const std::string& path, std::string* problem) {
    path_ = path;
    if (path == "-") {
        standardOutput_ = true;
        return true;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (!S_ISCHR(st.st_mode)) {
            const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                               : S_ISSOCK(st.st_mode) ? "a socket"
                               : S_ISBLK(st.st_mode)  ? "a block device"
                                                      : "not a regular file";
            *problem = path + ": " + kind + "; vertan writes regular files and character devices";
            return false;
        }
        // A device takes the bytes as they come: no temporary file, no rename.
        device_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (device_ < 0) {
            *problem = path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // A folder is refused by the writer, with its reason.
    file_ = std::make_unique<AtomicFileWriter>();
    if (!file_->Open(path)) {
        *problem = path + ": " + file_->Problem();
        file_.reset();
        return false;
    }
    return true;
}

bool OutputTarget::Failed(int error, std::string* problem) {
    if (error == EPIPE) {
        closed_ = true;
        RecordOutputClosed();
    }
    *problem = (standardOutput_ ? std::string("standard output") : path_) + ": " + std::strerror(error);
    return false;
}

bool OutputTarget::Write(std::string_view text, std::string* problem) {
    if (standardOutput_ || device_ >= 0) {
        if (standardOutput_) std::cout.flush();  // what the stream holds goes first
        if (!WriteAll(standardOutput_ ? 1 : device_, text.data(), text.size())) return Failed(errno, problem);
        return true;
    }
    if (!file_) return Failed(EBADF, problem);
    if (!file_->Write(text.data(), text.size())) {
        *problem = path_ + ": " + file_->Problem();
        return false;
    }
    return true;
}

bool OutputTarget::Commit(std::string* problem) {
    if (standardOutput_) return true;
    if (device_ >= 0) {
        const bool closed = ::close(device_) == 0;
        const int error = errno;
        device_ = -1;
        return closed || Failed(error, problem);
    }
    if (!file_ || !file_->Commit()) {
        *problem = path_ + ": " + (file_ ? file_->Problem() : std::string(std::strerror(EBADF)));
        return false;
    }
    return true;
}

bool WriteDiffFile(OutputTarget& target, const std::string& title, const std::vector<Difference>& differences,
                   std::string* problem) {
    std::string text = "# " + title + "\n# address chip file\n";
    char line[32];
    for (const Difference& d : differences) {
        std::snprintf(line, sizeof line, "%s %02X %02X\n", AddressText(d.Address).c_str(), d.Chip, d.File);
        text += line;
    }
    return target.Commit(text, problem);
}
