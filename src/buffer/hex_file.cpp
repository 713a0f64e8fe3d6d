// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/hex_file.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "buffer/atomic_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/page_buffer.h"
#include "core/operator.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "text/hex_digits.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Pages of 64 KiB of data: one record address range.
constexpr int kPagesPerSegment = 0x10000 / kPageSize;

// Up to this many pages the segment records of type 02 reach (1 MiB).
constexpr int kSegmentReachPages = 0x100000 / kPageSize;

// How much of a line is looked at: the longest record there can be (255 data
// bytes) has 521 characters, so this holds any record whole.
constexpr std::size_t kHexLineLimit = 1024;

constexpr int16_t kFormatError = 10;
constexpr int16_t kLoadFailed = 1;

void AppendByte(std::string& out, unsigned value) {
    out.push_back(kDigits[(value >> 4) & 0xF]);
    out.push_back(kDigits[value & 0xF]);
}

// One two-byte record of the given type: ":02000002SSSSCC" or ":02000004UUUUCC".
std::string AddressRecord(unsigned type, unsigned value) {
    std::string line = ":020000";
    AppendByte(line, type);
    AppendByte(line, value >> 8);
    AppendByte(line, value & 0xFF);
    const unsigned sum = 2 + type + (value >> 8) + (value & 0xFF);
    AppendByte(line, (256 - sum % 256) % 256);
    line += "\r\n";
    return line;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// Lines of a text file: a line ends at CR, at LF, or at CR LF; Ctrl-Z ends
// the text as the physical end does. Reads the stream in large blocks.
class HexLineReader {
public:
    explicit HexLineReader(std::istream& in) : In(in), Block(64 * 1024) {}

    // The next line into `line` (its first kHexLineLimit characters); false at
    // the end of the text. A last line without a line end still counts.
    bool Next(std::string& line) {
        line.clear();
        Cut = false;
        bool any = false;
        for (;;) {
            if (Stopped) return any;
            if (Pos == Len && !Fill()) return any;
            if (SkipLf) {
                SkipLf = false;
                if (Block[Pos] == '\n') {
                    ++Pos;
                    continue;
                }
            }
            std::size_t end = Pos;
            while (end < Len && Block[end] != '\r' && Block[end] != '\n' && Block[end] != '\x1A') ++end;
            if (end > Pos) {
                any = true;
                const std::size_t room = kHexLineLimit - line.size();
                const std::size_t take = std::min(end - Pos, room);
                line.append(&Block[Pos], take);
                for (std::size_t k = Pos + take; k < end && !Cut; ++k) Cut = !IsBlankChar(Block[k]);
            }
            Pos = end;
            if (Pos == Len) continue;
            const char c = Block[Pos++];
            if (c == '\x1A') {
                Stopped = true;
                return any;
            }
            SkipLf = c == '\r';
            return true;
        }
    }

    // True when the last line went on past kHexLineLimit with more than blanks.
    bool LineCut() const { return Cut; }

    // True when the medium failed while the text was read.
    bool Failed() const { return ReadFailed; }

private:
    bool Fill() {
        Pos = Len = 0;
        if (!In) {
            ReadFailed = ReadFailed || In.bad();
            Stopped = true;
            return false;
        }
        In.read(Block.data(), static_cast<std::streamsize>(Block.size()));
        Len = static_cast<std::size_t>(In.gcount());
        if (In.bad()) ReadFailed = true;
        if (Len == 0) {
            Stopped = true;
            return false;
        }
        return true;
    }

    std::istream& In;
    std::vector<char> Block;
    std::size_t Pos = 0, Len = 0;
    bool SkipLf = false;
    bool Stopped = false;
    bool ReadFailed = false;
    bool Cut = false;
};

int DigitValue(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// The field that character `i` of a record (after the ":") belongs to, for a
// record of `count` data bytes.
HexFault DigitFault(std::size_t i, std::size_t count) {
    if (i < 2) return HexFault::DigitCount;
    if (i < 6) return HexFault::DigitAddress;
    if (i < 8) return HexFault::DigitType;
    if (i < 8 + 2 * count) return HexFault::DigitData;
    return HexFault::DigitSum;
}

// One record line: its bytes (count, address high and low, type, the data,
// the checksum) into `bytes`, which holds 260. Blanks after the checksum are
// passed over; `cut` says the line went on past what was kept. Nothing
// when the record is well formed.
std::optional<HexFault> DecodeRecord(std::string_view line, bool cut, uint8_t* bytes) {
    if (line.empty() || line[0] != ':') return HexFault::NoColon;
    std::string_view body = line.substr(1);
    while (!body.empty() && IsBlankChar(body.back())) body.remove_suffix(1);

    for (std::size_t i = 0; i < 2 && i < body.size(); ++i)
        if (DigitValue(body[i]) < 0) return HexFault::DigitCount;
    if (body.size() < 2) return HexFault::Short;
    const auto count = static_cast<std::size_t>(DigitValue(body[0]) * 16 + DigitValue(body[1]));
    const std::size_t digits = 2 * (count + 5);
    for (std::size_t i = 2; i < digits && i < body.size(); ++i)
        if (DigitValue(body[i]) < 0) return DigitFault(i, count);
    if (body.size() < digits) return HexFault::Short;
    if (body.size() > digits || cut) return HexFault::Long;

    unsigned sum = 0;
    for (std::size_t k = 0; k < count + 5; ++k) {
        bytes[k] = static_cast<uint8_t>(DigitValue(body[2 * k]) * 16 + DigitValue(body[2 * k + 1]));
        sum += bytes[k];
    }
    if (sum % 256 != 0) return HexFault::Sum;
    return std::nullopt;
}

enum class HexEnd { Loaded, Format, Conflict, TooBig, ReadFailed };

// The state of one load.
struct HexLoader {
    UnitContext& u;
    PageCollection& Pages;
    // The address that buffer offset 0 stands for: that of the first address
    // record when it comes before any data record, else 0.
    int64_t Base = 0;
    bool BaseFixed = false;
    // The address the record offsets count from, and whether a segment
    // (type 02) is in force: its offsets wrap at 64 KiB within the segment,
    // where linear addresses (type 04, or none given) go on.
    int64_t Upper = 0;
    bool Segmented = false;
    int64_t AllocatedEnd = 0;
    int64_t Highest = -1;
    // With conflicts refused: a bit for every buffer byte a record gave, and
    // the file address of the byte that was given a second value.
    bool RefuseConflicts = false;
    std::vector<uint64_t> Given{};
    int64_t ConflictAddress = 0;

    void AddressRecord(int64_t address, bool segmented) {
        if (!BaseFixed) {
            Base = address;
            BaseFixed = true;
        }
        Upper = address;
        Segmented = segmented;
    }

    // Stores the data of one record; a fault, or TooBig at the page limit.
    HexEnd Data(unsigned offset, const uint8_t* data, unsigned count, HexFault& fault) {
        // The address in force at the start of every file is 0: once data has
        // been placed relative to it, a later address record cannot move it.
        BaseFixed = true;
        for (unsigned j = 0; j < count; ++j) {
            const unsigned at = Segmented ? (offset + j) & 0xFFFFu : offset + j;
            const int64_t address = Upper + at - Base;
            if (address < 0) {
                fault = HexFault::BelowBase;
                return HexEnd::Format;
            }
            while (address >= AllocatedEnd) {
                if (!PageReserveAvailable(u)) return HexEnd::TooBig;
                u.NewPage = Pages.AppendPage();
                AllocatedEnd += kPageSize;
                if (RefuseConflicts) Given.resize(static_cast<std::size_t>(AllocatedEnd / 64));
            }
            uint8_t& byte = Pages.At(static_cast<int>(address / kPageSize))[address % kPageSize];
            if (RefuseConflicts) {
                uint64_t& word = Given[static_cast<std::size_t>(address / 64)];
                const uint64_t bit = uint64_t{1} << (address % 64);
                if ((word & bit) && byte != data[j]) {
                    ConflictAddress = Upper + at;
                    return HexEnd::Conflict;
                }
                word |= bit;
            }
            byte = data[j];
            if (address > Highest) Highest = address;
        }
        return HexEnd::Loaded;
    }

    // One well-formed record.
    HexEnd Take(const uint8_t* record, HexFault& fault) {
        const unsigned count = record[0];
        const uint8_t* data = record + 4;
        const auto word = [&] { return int64_t{data[0]} << 8 | data[1]; };
        switch (record[3]) {
        case 0x00: return Data(unsigned{record[1]} << 8 | record[2], data, count, fault);
        case 0x01: return HexEnd::Loaded;  // the end record: data after it still loads
        case 0x02:
        case 0x04:
            if (count != 2) break;
            if (record[3] == 0x02)
                AddressRecord(word() << 4, true);
            else
                AddressRecord(word() << 16, false);
            return HexEnd::Loaded;
        case 0x03:
        case 0x05: return count == 4 ? HexEnd::Loaded : (fault = HexFault::Length, HexEnd::Format);
        default: fault = HexFault::Type; return HexEnd::Format;
        }
        fault = HexFault::Length;
        return HexEnd::Format;
    }
};

}  // namespace

void WriteHexPage(const uint8_t* page, uint16_t& recordAddress, std::string& out) {
    out.reserve(out.size() + 256 * 45);
    for (int r = 0; r < 256; ++r) {
        const uint8_t* bytes = page + r * 16;
        out += ":10";
        AppendByte(out, recordAddress >> 8);
        AppendByte(out, recordAddress & 0xFF);
        out += "00";
        unsigned sum = 16 + (recordAddress >> 8) + (recordAddress & 0xFF);
        for (int k = 0; k < 16; ++k) {
            AppendByte(out, bytes[k]);
            sum += bytes[k];
        }
        AppendByte(out, (256 - sum % 256) % 256);
        out += "\r\n";
        recordAddress = static_cast<uint16_t>(recordAddress + 16);
    }
}

std::string HexAddressRecordBefore(int index, int count) {
    if (count <= kPagesPerSegment || index % kPagesPerSegment != 0) return {};
    const auto block = static_cast<unsigned>(index / kPagesPerSegment);
    if (count <= kSegmentReachPages) return AddressRecord(0x02, block * 0x1000);
    return AddressRecord(0x04, block);
}

bool WriteHexRecords(const PageCollection* pages, const std::function<bool(std::string_view)>& put) {
    uint16_t address = 0;
    std::string piece;
    const int count = pages ? pages->Count() : 0;
    for (int i = 0; i < count; ++i) {
        piece = HexAddressRecordBefore(i, count);
        WriteHexPage(pages->At(i), address, piece);
        if (!put(piece)) return false;
    }
    return put(std::string(kHexEndRecord) + "\r\n");
}

std::string FormatHexFile(const PageCollection& pages) {
    std::string text;
    WriteHexRecords(&pages, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

void LoadHexFile(UnitContext& u, std::string_view name) { LoadHexPath(u, Utf8FromCp866(name), name); }

void LoadHexPath(UnitContext& u, const std::string& path, std::string_view name) {
    DataFile file;
    if (const OpenFailure failure = file.Open(path); failure != OpenFailure::None) {
        TellOpenFailure(u, file, failure, path, name);
        return;
    }
    LoadHexStream(u, file.Stream(), name, path);
}

void LoadHexStream(UnitContext& u, std::istream& in, std::string_view name, const std::string& path,
                   HexConflicts conflicts) {
    // "Ждите ..." until the outcome is told.
    const WaitingNotice wait(u.Op());
    CreatePageBuffer(u);
    PageCollection& pages = *u.BufferPages;
    pages.FreeAll();
    u.NewPage = nullptr;
    u.OpStatus = 0;

    HexLoader loader{u, pages};
    loader.RefuseConflicts = conflicts == HexConflicts::Refuse;
    HexLineReader reader(in);
    std::string line;
    uint8_t record[5 + 255] = {};
    int64_t lineNumber = 0;
    HexEnd end = HexEnd::Loaded;
    HexFault fault = HexFault::NoColon;
    while (end == HexEnd::Loaded && reader.Next(line)) {
        ++lineNumber;
        if (line.empty()) continue;
        if (const std::optional<HexFault> bad = DecodeRecord(line, reader.LineCut(), record)) {
            fault = *bad;
            end = HexEnd::Format;
        } else {
            end = loader.Take(record, fault);
        }
    }
    if (end == HexEnd::Loaded && reader.Failed()) end = HexEnd::ReadFailed;

    if (end != HexEnd::Loaded) {
        const bool format = end == HexEnd::Format || end == HexEnd::Conflict;
        u.OpStatus = format ? kFormatError : kLoadFailed;
        pages.FreeAll();
        u.NewPage = nullptr;
        u.BufferLength = 0;
        u.RunningSum = 0;
        const Outcome what = format                  ? Outcome::FileFormatBad
                             : end == HexEnd::TooBig ? Outcome::FileNoMemory
                                                     : Outcome::FileReadFailed;
        Report failed = FileReport(u, what, Operation::LoadFile, path, name);
        if (format) {
            failed.Line = static_cast<int32_t>(std::min<int64_t>(lineNumber, INT32_MAX));
            failed.Fault = fault;
            failed.RecordType = record[3];
        }
        if (end == HexEnd::Conflict) {
            const auto address = static_cast<uint32_t>(loader.ConflictAddress);
            failed.Reason =
                "two different values for one address " + HexDigitsAtLeast(address, address > 0xFFFFF ? 6 : 5);
        }
        u.Op().Tell(failed);
        return;
    }

    SetText(u.InputFileName, ShownFileName(name));
    const int32_t count = pages.Count();
    u.LastChunkLen =
        loader.Highest < 0 ? 0 : static_cast<uint16_t>(loader.Highest - int64_t{count - 1} * kPageSize + 1);
    ComputeBufferChecksum(u);
    u.BufferLength = count * kPageSize;
    u.Op().Tell(FileReport(u, Outcome::FileLoaded, Operation::LoadFile, path, name));
    u.Op().Refresh();
}

void SaveHexFileAs(UnitContext& u, std::string_view name) {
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
    const bool whole = WriteHexRecords(u.BufferPages.get(), [&](std::string_view piece) {
        if (!out.Write(piece.data(), piece.size())) return false;
        written += static_cast<int32_t>(piece.size());
        return true;
    });
    if (!whole || !out.Commit()) {
        u.OpStatus = 1;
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
