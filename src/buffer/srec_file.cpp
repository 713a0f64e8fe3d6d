// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/srec_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffer/page_buffer.h"

namespace {

// Turns S-record text into bytes and bytes into S-record text. Reading is one loop, ReadRecords,
// which takes characters from CharReader, checks a record and hands its data bytes to a callback:
// ReadSrecords points it at a sparse SrecImage, ReadSrecordsInto at a PageSink that fills the page
// buffer. A callback that answers false reports a conflicting byte and ends the read at that line.
// Writing goes through AppendRecord; FormatSrecFile puts out header, data and tail, passing one
// record counter along so that the tail can state the total.
constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::size_t kRecordBytes = 32;
constexpr char kHeaderText[] = "vertan";

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Address bytes of each record type; -1 for the types that do not exist.
int AddressBytesOfType(int type) {
    // Indexed by one decoded hex digit, 0 to 15, hence 16 entries; a -1 from HexValue has to be
    // turned away before it gets here.
    static constexpr int kBytes[16] = {0, 2, 3, 4, -1, 2, 3, 4, 3, 2, -1, -1, -1, -1, -1, -1};
    return kBytes[type];
}

// Characters of a stream, read in large blocks.
class CharReader {
public:
    explicit CharReader(std::istream& in) : in_(in), block_(64 * 1024) {}

    // The next character, or -1 at the end.
    int Get() {
        if (pos_ == len_ && !Fill()) return -1;
        // Without the cast a byte FF would come out as -1 where char is signed and be taken for
        // the end of the file.
        return static_cast<unsigned char>(block_[pos_++]);
    }
    int Peek() {
        if (pos_ == len_ && !Fill()) return -1;
        return static_cast<unsigned char>(block_[pos_]);
    }
    bool Failed() const { return failed_; }

private:
    // A short last block still counts as success because the length comes from gcount; the stream
    // state it leaves makes the next call return false. End of file and a broken medium both look
    // like -1 to the caller, so failed_ remembers the second.
    bool Fill() {
        pos_ = len_ = 0;
        if (!in_) return false;
        in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
        len_ = static_cast<std::size_t>(in_.gcount());
        if (in_.bad()) failed_ = true;
        return len_ > 0;
    }

    std::istream& in_;
    std::vector<char> block_;
    std::size_t pos_ = 0, len_ = 0;
    bool failed_ = false;
};

void AppendByte(std::string& out, unsigned value) {
    out.push_back(kDigits[(value >> 4) & 0xF]);
    out.push_back(kDigits[value & 0xF]);
}

// One record of `type` with the given address and data bytes.
void AppendRecord(std::string& out, int type, uint32_t address, int addressBytes, const uint8_t* data, std::size_t n) {
    // The length counts address, data and the checksum byte, and must fit in two digits. With at
    // most 32 data bytes and 4 address bytes it reaches 37. A count record for 3 data records has
    // length 3 and sum 3 + 0 + 3 = 6, whose complement is F9: S5030003F9.
    const unsigned length = static_cast<unsigned>(addressBytes + n + 1);
    out.push_back('S');
    out.push_back(kDigits[type]);
    AppendByte(out, length);
    unsigned sum = length;
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned b = (address >> (8 * i)) & 0xFF;
        AppendByte(out, b);
        sum += b;
    }
    for (std::size_t i = 0; i < n; ++i) {
        AppendByte(out, data[i]);
        sum += data[i];
    }
    AppendByte(out, ~sum & 0xFF);
    out += "\r\n";
}

}  // namespace

const char* SrecProblemText(SrecProblem problem) {
    switch (problem) {
    case SrecProblem::None: return "no problem";
    case SrecProblem::NotRecord: return "no \"S\" at the start";
    case SrecProblem::NotHexDigit: return "hexadecimal digit expected";
    case SrecProblem::UnknownType: return "record type not recognised";
    case SrecProblem::ZeroLength: return "record length 0";
    case SrecProblem::TooShort: return "record shorter than its address";
    case SrecProblem::Checksum: return "checksum mismatch";
    case SrecProblem::LineEnd: return "end of line expected after the checksum";
    case SrecProblem::CountMismatch: return "data record count mismatch";
    case SrecProblem::Conflict: return "two different values for one address";
    case SrecProblem::ReadFailed: return "read error";
    }
    return "unknown problem";
}

// Blocks are made on first touch, so widely scattered addresses cost only the blocks they fall in.
// The Held bit, not the stored value, tells whether a byte was given; a repeat of the same value
// is accepted and leaves size_ alone, a different one returns false and keeps the first.
bool SrecImage::Set(uint32_t address, uint8_t value) {
    auto& block = blocks_[address / kBlock];
    if (!block) block = std::make_unique<Block>();
    const uint32_t i = address % kBlock;
    if (block->Holds(i)) return block->Value[i] == value;
    block->Held[i / 64] |= uint64_t{1} << (i % 64);
    block->Value[i] = value;
    ++size_;
    return true;
}

// Relies on blocks_ running in ascending order, so only the last block is searched, from its top
// down. An empty image gives 0, the same answer as one holding just address 0.
uint32_t SrecImage::Highest() const {
    if (blocks_.empty()) return 0;
    const auto& [index, block] = *blocks_.rbegin();
    for (uint32_t i = kBlock; i-- > 0;)
        if (block->Holds(i)) return index * kBlock + i;
    return index * kBlock;
}

namespace {

// Reads a whole file, handing every data byte to put(address, value), which
// is false when the address already holds another value.
template <typename Put>
SrecOutcome ReadRecords(std::istream& in, Put&& put) {
    CharReader reader(in);
    SrecOutcome result;
    uint32_t dataRecords = 0;
    uint8_t bytes[256];
    // Works on the shared `result`, so Address, Expected and Found must be set before the call to
    // be part of the outcome returned.
    auto fail = [&](SrecProblem p, int line) {
        result.Problem = p;
        result.Line = line;
        return result;
    };
    for (int line = 1;; ++line) {
        int c = reader.Get();
        if (c < 0) break;
        if (c != 'S') {
            // Only an empty line, or a DOS end of text, is no record.
            bool empty = true;
            // The whole line is consumed before the verdict, which keeps the line count right for
            // the next record. A final Ctrl-Z with no line end after it leaves c negative and ends
            // the loop normally.
            for (; c >= 0 && c != '\n'; c = reader.Get())
                if (c != '\r' && c != 0x1A) empty = false;
            if (!empty) return fail(SrecProblem::NotRecord, line);
            if (c < 0) break;
            continue;
        }
        const int type = HexValue(reader.Get());
        if (type < 0) return fail(SrecProblem::NotHexDigit, line);
        auto byte = [&]() {
            const int hi = HexValue(reader.Get());
            if (hi < 0) return -1;
            const int lo = HexValue(reader.Get());
            return lo < 0 ? -1 : hi * 16 + lo;
        };
        const int length = byte();
        if (length < 0) return fail(SrecProblem::NotHexDigit, line);
        if (length == 0) return fail(SrecProblem::ZeroLength, line);
        unsigned sum = static_cast<unsigned>(length);
        for (int i = 0; i < length; ++i) {
            const int b = byte();
            if (b < 0) return fail(SrecProblem::NotHexDigit, line);
            bytes[i] = static_cast<uint8_t>(b);
            sum += static_cast<unsigned>(b);
        }
        // The checksum byte is already in the sum, being the last of the `length` bytes. It is the
        // complement of the rest, so a sound record adds up to FF in the low byte: 03 + 00 + 03 +
        // F9 = FF.
        if ((sum & 0xFF) != 0xFF) return fail(SrecProblem::Checksum, line);
        c = reader.Get();
        if (c == '\r') c = reader.Get();
        if (c >= 0 && c != '\n') return fail(SrecProblem::LineEnd, line);
        const int addressBytes = AddressBytesOfType(type);
        if (addressBytes < 0) return fail(SrecProblem::UnknownType, line);
        // Leaves out the checksum but still includes the address, so the data proper are
        // bytes[addressBytes] up to bytes[dataBytes - 1].
        const int dataBytes = length - 1;
        if (dataBytes < addressBytes) return fail(SrecProblem::TooShort, line);

        uint32_t address = 0;
        for (int i = 0; i < std::min(addressBytes, 4); ++i) address = address << 8 | bytes[i];
        if (type >= 1 && type <= 3) {
            ++dataRecords;
            for (int i = addressBytes; i < dataBytes; ++i) {
                const uint32_t at = address + static_cast<uint32_t>(i - addressBytes);  // wraps at 4 GiB
                if (!put(at, bytes[i])) {
                    result.Address = at;
                    return fail(SrecProblem::Conflict, line);
                }
            }
        } else if (type == 5 || type == 6) {
            // The count is compared with the data records met so far, not with the whole file's,
            // and sits where other records have their address.
            uint32_t count = 0;
            for (int i = 0; i < std::min(dataBytes, 4); ++i) count = count << 8 | bytes[i];
            if (count != dataRecords) {
                result.Expected = dataRecords;
                result.Found = count;
                return fail(SrecProblem::CountMismatch, line);
            }
        }
        // S0 (header) and S7-S9 (termination) carry nothing for the buffer.
        if (c < 0) break;
    }
    if (reader.Failed()) return fail(SrecProblem::ReadFailed, 0);
    return result;
}

// The bytes of a file going straight into the buffer's pages, with a bit a
// byte for those a record gave, so that a second value is told from the
// first; bytes below the base are kept apart, only to be checked the same
// way, and bytes past the page limit are only noted.
class PageSink {
public:
    PageSink(PageCollection& pages, uint32_t base, int32_t pageLimit)
        : pages_(pages), base_(base), limit_(uint64_t{static_cast<uint32_t>(pageLimit)} * kPageSize) {}

    bool Put(uint32_t address, uint8_t value) {
        // Must come before the subtraction below, which would wrap for an address under the base
        // and give a huge offset.
        if (address < base_) return below_.Set(address, value);
        const uint64_t offset = address - base_;
        // Reported as taken, so that reading goes on and a bad record further down is still found;
        // the caller asks Beyond() afterwards.
        if (offset >= limit_) {
            beyond_ = true;
            return true;
        }
        // A gap in the addresses is filled with whole FF pages. given_ grows by 64 zero words a
        // page, one bit for each byte: offset 4100 is byte 4 of page 1, and bit 4 of word 64.
        while (offset >= static_cast<uint64_t>(pages_.Count()) * kPageSize) {
            pages_.AppendPage();
            given_.resize(static_cast<std::size_t>(pages_.Count()) * (kPageSize / 64));
        }
        uint8_t& byte = pages_.At(static_cast<int>(offset / kPageSize))[offset % kPageSize];
        uint64_t& word = given_[offset / 64];
        const uint64_t bit = uint64_t{1} << (offset % 64);
        // The page content cannot answer this, since an untouched byte holds FF and a record may
        // give FF too.
        if (word & bit) return byte == value;
        word |= bit;
        byte = value;
        if (static_cast<int64_t>(offset) > highest_) highest_ = static_cast<int64_t>(offset);
        return true;
    }

    bool Beyond() const { return beyond_; }
    int64_t Highest() const { return highest_; }

private:
    PageCollection& pages_;
    uint32_t base_;
    uint64_t limit_;
    std::vector<uint64_t> given_;
    SrecImage below_;
    bool beyond_ = false;
    int64_t highest_ = -1;
};

}  // namespace

// Bytes are stored as they are read, so after a failure the image still holds those that came
// before it.
SrecOutcome ReadSrecords(std::istream& in, SrecImage& image) {
    return ReadRecords(in, [&](uint32_t address, uint8_t value) { return image.Set(address, value); });
}

SrecPlaceEnd ReadSrecordsInto(std::istream& in, uint32_t base, int32_t pageLimit, PageCollection& pages,
                              int32_t* length, SrecOutcome* outcome) {
    pages.FreeAll();
    *length = 0;
    PageSink sink(pages, base, pageLimit);
    *outcome = ReadRecords(in, [&](uint32_t address, uint8_t value) { return sink.Put(address, value); });
    // The order of the tests decides which outcome wins: a faulty record outranks data past the
    // page limit. NoData covers a file without data bytes as well as one whose data all lie below
    // the base.
    SrecPlaceEnd end = SrecPlaceEnd::Placed;
    if (outcome->Problem != SrecProblem::None)
        end = SrecPlaceEnd::Refused;
    else if (sink.Beyond())
        end = SrecPlaceEnd::NoMemory;
    else if (sink.Highest() < 0)
        end = SrecPlaceEnd::NoData;
    if (end != SrecPlaceEnd::Placed) {
        pages.FreeAll();
        return end;
    }
    *length = static_cast<int32_t>(sink.Highest() + 1);
    return end;
}

int SrecAddressBytes(uint32_t highest) {
    if (highest <= 0xFFFF) return 2;
    if (highest <= 0xFFFFFF) return 3;
    return 4;
}

std::string SrecHeaderRecord() {
    std::string out;
    AppendRecord(out, 0, 0, 2, reinterpret_cast<const uint8_t*>(kHeaderText), std::strlen(kHeaderText));
    return out;
}

// Adds to *records instead of setting it, so the caller zeroes it once and may call page after
// page. A full page of 4096 bytes makes 128 records; n of 0 makes none.
void AppendSrecData(uint32_t address, const uint8_t* data, std::size_t n, int addressBytes, std::string& out,
                    uint32_t* records) {
    const int type = addressBytes - 1;  // S1, S2, S3
    for (std::size_t at = 0; at < n; at += kRecordBytes) {
        AppendRecord(out, type, address + static_cast<uint32_t>(at), addressBytes, data + at,
                     std::min(kRecordBytes, n - at));
        ++*records;
    }
}

std::string SrecTailRecords(uint32_t records, int addressBytes) {
    std::string out;
    // The count travels in the address field, two bytes in S5 and three in S6; a count too large
    // for three bytes is left out altogether.
    if (records <= 0xFFFF)
        AppendRecord(out, 5, records, 2, nullptr, 0);
    else if (records <= 0xFFFFFF)
        AppendRecord(out, 6, records, 3, nullptr, 0);
    AppendRecord(out, 11 - addressBytes, 0, addressBytes, nullptr, 0);  // S9, S8, S7
    return out;
}

std::string FormatSrecFile(const PageCollection& pages, int32_t length) {
    // Limits the length to what the pages really hold, and a negative one to 0, so At() is never
    // asked for a page that is not there. With nothing held the text is just header and tail.
    const int32_t held = std::min<int32_t>(std::max<int32_t>(length, 0), pages.Count() * kPageSize);
    // The width follows the last address, not the length: 65536 bytes end at FFFF and still fit
    // S1, one byte more turns all data records into S2.
    const int addressBytes = SrecAddressBytes(held > 0 ? static_cast<uint32_t>(held - 1) : 0);
    std::string out = SrecHeaderRecord();
    uint32_t records = 0;
    for (int32_t at = 0; at < held; at += kPageSize) {
        const auto n = static_cast<std::size_t>(std::min<int32_t>(kPageSize, held - at));
        AppendSrecData(static_cast<uint32_t>(at), pages.At(at / kPageSize), n, addressBytes, out, &records);
    }
    out += SrecTailRecords(records, addressBytes);
    return out;
}
