#include "buffer/hex_file.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "buffer/atomic_file.h"
#include "buffer/buffer_state.h"
#include "buffer/file_common.h"
#include "buffer/page_buffer.h"
#include "buffer/parse_hex.h"
#include "core/app_state.h"
#include "core/operator.h"
#include "text/cp866.h"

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
constexpr int16_t kNoMemory = 1;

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

// Lines of a text file: a line ends at CR, at LF, or at CR LF; Ctrl-Z ends
// the text as the physical end does. Reads the stream in large blocks.
class HexLineReader {
public:
    explicit HexLineReader(std::istream& in) : In(in), Block(64 * 1024) {}

    // The next line into `line` (its first kHexLineLimit characters); false at
    // the end of the text. A last line without a line end still counts.
    bool Next(std::string& line) {
        line.clear();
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
                if (line.size() < kHexLineLimit)
                    line.append(&Block[Pos], std::min(end - Pos, kHexLineLimit - line.size()));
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
};

// ParseHex of the field at 1-based `position`, `length` characters long; a
// field cut short by the end of the line is read from what is there.
int32_t Field(const std::string& line, std::size_t position, std::size_t length) {
    const std::size_t from = position - 1;
    if (from >= line.size()) return ParseHex({}).Value;
    return ParseHex(std::string_view(line).substr(from, length)).Value;
}

// The state of one load.
struct HexLoader {
    PageCollection& Pages;
    // Base and current segment in 16-byte units; a type 04 record's upper
    // address U stands for the segment U * 0x1000.
    int64_t HexBaseSegment = 0;
    int64_t HexSegmentDelta = 0;
    int64_t HexAllocatedEnd = 0;
    int64_t Highest = -1;
    bool BaseFixed = false;

    void SegmentRecord(int64_t segment) {
        if (!BaseFixed) {
            HexBaseSegment = segment;
            BaseFixed = true;
        }
        HexSegmentDelta = segment - HexBaseSegment;
    }

    void DataRecord(const std::string& line) {
        // The segment in force at the start of every file is 0: once data has
        // been placed relative to it, a later address record cannot move it.
        BaseFixed = true;
        const int32_t count = Field(line, 2, 2);
        const int32_t offset = Field(line, 4, 4);
        const int64_t base = HexSegmentDelta * 16 + offset;
        for (int32_t j = 1; j <= count; ++j) {
            const auto value = static_cast<uint8_t>(Field(line, 10 + 2 * (j - 1), 2));
            const int64_t address = base + j - 1;
            if (address < 0) continue;  // below the first address record: no place in the buffer
            while (address >= HexAllocatedEnd) {
                if (!PageReserveAvailable()) {
                    AppState.OpStatus = kNoMemory;
                    return;  // the rest of the record is passed over
                }
                AppState.NewPage = Pages.AppendPage();
                HexAllocatedEnd += kPageSize;
            }
            Pages.At(static_cast<int>(address / kPageSize))[address % kPageSize] = value;
            if (address > Highest) Highest = address;
        }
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

std::string FormatHexFile(const PageCollection& pages) {
    std::string text;
    uint16_t address = 0;
    const int count = pages.Count();
    for (int i = 0; i < count; ++i) {
        text += HexAddressRecordBefore(i, count);
        WriteHexPage(pages.At(i), address, text);
    }
    text += kHexEndRecord;
    text += "\r\n";
    return text;
}

void LoadHexFile(std::string_view name) { LoadHexPath(Utf8FromCp866(name), name); }

void LoadHexPath(const std::string& path, std::string_view name) {
    std::ifstream in;
    if (!OpenDataFile(path, in)) {
        TellFileNotFound(path, name);
        return;
    }
    LoadHexStream(in, name, path);
}

void LoadHexStream(std::istream& in, std::string_view name, const std::string& path) {
    TheOperator().PleaseWait();
    CreatePageBuffer();
    PageCollection& pages = *AppState.BufferPages;
    pages.FreeAll();
    AppState.NewPage = nullptr;
    AppState.OpStatus = 0;

    HexLoader loader{pages};
    HexLineReader reader(in);
    std::string line;
    int32_t lineNumber = 0;
    while (AppState.OpStatus == 0 && reader.Next(line)) {
        ++lineNumber;
        if (line.empty()) continue;
        if (line[0] != ':') {
            AppState.OpStatus = kFormatError;
            break;
        }
        const std::string_view type = std::string_view(line).substr(std::min<std::size_t>(7, line.size()), 2);
        if (type == "00")
            loader.DataRecord(line);
        else if (type == "02")
            loader.SegmentRecord(Field(line, 10, 4));
        else if (type == "04")
            loader.SegmentRecord(static_cast<int64_t>(Field(line, 10, 4)) * 0x1000);
    }
    if (AppState.OpStatus == 0 && reader.Failed()) AppState.OpStatus = kNoMemory;

    if (AppState.OpStatus != 0) {
        pages.FreeAll();
        AppState.NewPage = nullptr;
        AppState.BufferLength = 0;
        AppState.RunningSum = 0;
        Report failed = FileReport(AppState.OpStatus == kFormatError ? Outcome::FileFormatBad : Outcome::FileReadFailed,
                                   Operation::LoadFile, path, name);
        if (AppState.OpStatus == kFormatError) failed.Line = lineNumber;
        TheOperator().Tell(failed);
        return;
    }

    SetText(AppState.InputFileName, ShownFileName(name));
    const int32_t count = pages.Count();
    AppState.LastChunkLen =
        loader.Highest < 0 ? 0 : static_cast<uint16_t>(loader.Highest - int64_t{count - 1} * kPageSize + 1);
    ComputeBufferChecksum();
    AppState.BufferLength = count * kPageSize;
    TheOperator().Tell(FileReport(Outcome::FileLoaded, Operation::LoadFile, path, name));
    TheOperator().Refresh();
}

void SaveHexFileAs(std::string_view name) {
    if (name.empty()) return;
    const std::string path = Utf8FromCp866(name);
    AtomicFileWriter out;
    if (!out.Open(path)) {
        AppState.OpStatus = 1;
        TheOperator().Tell(FileReport(Outcome::FileWriteFailed, Operation::SaveFile, path, name));
        return;
    }
    AppState.OpStatus = 0;
    int32_t written = 0;
    uint16_t address = 0;
    std::string chunk;
    const int count = AppState.BufferPages ? AppState.BufferPages->Count() : 0;
    for (int i = 0; i < count && AppState.OpStatus == 0; ++i) {
        chunk = HexAddressRecordBefore(i, count);
        WriteHexPage(AppState.BufferPages->At(i), address, chunk);
        if (out.Write(chunk.data(), chunk.size())) written += static_cast<int32_t>(chunk.size());
        else AppState.OpStatus = 1;
    }
    if (AppState.OpStatus == 0) {
        chunk = std::string(kHexEndRecord) + "\r\n";
        if (out.Write(chunk.data(), chunk.size()) && out.Commit()) written += static_cast<int32_t>(chunk.size());
        else AppState.OpStatus = 1;
    }
    if (AppState.OpStatus == 1) {
        out.Abandon();
        TheOperator().Tell(FileReport(Outcome::FileWriteFailed, Operation::SaveFile, path, name));
        return;
    }
    Report saved = FileReport(Outcome::FileSaved, Operation::SaveFile, path, name);
    saved.Bytes = written;
    TheOperator().Tell(saved);
    SetText(AppState.OutputFileName, name);
    TheOperator().Refresh();
}
