// SPDX-License-Identifier: GPL-3.0-or-later
// Motorola S-record files: read to exactly the bytes srec_cat reads from
// them, and written so that srec_cat reads them back to the same bytes.
//
// A record is "S", its type digit, a length byte n, then n bytes (address,
// data, checksum) as pairs of hex digits of either case; the checksum is the
// one's complement of the low byte of the sum of n and the bytes before it.
// Types: S0 header (ignored); S1, S2, S3 data with a 2-, 3- or 4-byte
// address; S5, S6 the count of data records so far (the big-endian value of
// up to its first four bytes); S7, S8, S9 termination with a 4-, 3- or
// 2-byte start address.
//
// Reading follows srec_cat 1.64, but loses no line:
//   - empty lines and lines of Ctrl-Z alone (a DOS end of text) are passed
//     over; any other line that does not begin with a capital S (a comment,
//     a blank in front, a lower-case "s") refuses the file, where srec_cat
//     would drop it and its data without a word;
//   - a line that begins with S is a record and must be whole: a digit that
//     is not hex, a length of 0, a record shorter than its address, a type
//     of 4 or A-F, a wrong checksum, or anything but the end of the line
//     (LF, CR LF or the end of the file) after the checksum refuses the file;
//   - a count record that disagrees with the data records before it refuses
//     the file, as does a byte given two different values; the same value
//     twice is taken;
//   - data records after a termination record still count, as do empty ones;
//   - addresses are 32 bits and wrap at 4 GiB; no record type wraps at its
//     own address width.
// A file without any data byte reads as empty; callers decide what that is.
//
// Writing: a header record naming vertan, data records of 32 bytes with the
// narrowest address that the highest address needs (S1 up to FFFF, S2 up to
// FFFFFF, else S3), the count (S5, or S6 past 65535 records) and the
// termination record of the same width (S9, S8, S7) with start address 0.
// Lines end with CR LF, as the Intel HEX files of the program do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>

class PageCollection;

// What refused a file.
enum class SrecProblem {
    None,
    NotRecord,      // a line that is neither empty nor begins with "S"
    NotHexDigit,    // a character where a hex digit is due (also a record cut short)
    UnknownType,    // S4, or a type A-F
    ZeroLength,     // a length byte of 0
    TooShort,       // fewer bytes than the record type's address
    Checksum,       // the checksum does not match
    LineEnd,        // more after the checksum than the end of the line
    CountMismatch,  // a count record that disagrees with the data records
    Conflict,       // a byte given two different values
    ReadFailed,     // the medium failed
};

struct SrecOutcome {
    SrecProblem Problem = SrecProblem::None;
    int Line = 0;           // 1-based line of the record that refused the file
    uint32_t Address = 0;   // Conflict: the address given two values
    uint32_t Expected = 0;  // CountMismatch: data records read
    uint32_t Found = 0;     // CountMismatch: the count the record gives
};

// An English description of a problem ("checksum mismatch", ...).
const char* SrecProblemText(SrecProblem problem);

// The bytes of a file, sparse over the 32-bit address space.
class SrecImage {
public:
    // Gives `address` its value; false when it already holds another one.
    bool Set(uint32_t address, uint8_t value);
    bool Empty() const { return blocks_.empty(); }
    // The number of addresses that hold a byte.
    std::size_t Size() const { return size_; }
    // Calls f(address, value) for every byte held, by ascending address.
    template <typename F>
    void ForEach(F f) const {
        for (const auto& [index, block] : blocks_)
            for (uint32_t i = 0; i < kBlock; ++i)
                if (block->Holds(i)) f(index * kBlock + i, block->Value[i]);
    }
    // The highest address that holds a byte; 0 when empty.
    uint32_t Highest() const;

private:
    static constexpr uint32_t kBlock = 4096;
    struct Block {
        uint8_t Value[kBlock];
        uint64_t Held[kBlock / 64] = {};  // a bit an address
        bool Holds(uint32_t i) const { return (Held[i / 64] >> (i % 64)) & 1; }
    };
    std::map<uint32_t, std::unique_ptr<Block>> blocks_;
    std::size_t size_ = 0;
};

// Reads a whole file. On a problem, `image` holds what was read before it.
SrecOutcome ReadSrecords(std::istream& in, SrecImage& image);

// How a file went into the buffer.
enum class SrecPlaceEnd { Placed, Refused, NoData, NoMemory };

// Reads a whole file straight into `pages` (emptied first), as ReadSrecords
// reads it: the byte at address base + k lands at buffer offset k; holes
// and the rest of the last page stay 0xFF; bytes below base are passed over
// (and still checked for a second value). Beside the pages only a bit a
// byte is kept, so that a full buffer costs little more than itself.
//   Placed    *length is the highest offset + 1;
//   Refused   *outcome says what refused the file;
//   NoData    no byte lies at or above base;
//   NoMemory  the pages up to the highest byte would pass pageLimit pages.
// Anything but Placed leaves the pages empty and *length 0; a file refused
// for its content is Refused even when it also reaches past the limit.
SrecPlaceEnd ReadSrecordsInto(std::istream& in, uint32_t base, int32_t pageLimit, PageCollection& pages,
                              int32_t* length, SrecOutcome* outcome);

// Address bytes of the data records for a highest address: 2, 3 or 4.
int SrecAddressBytes(uint32_t highest);

// The header record "S0...", with its line end.
std::string SrecHeaderRecord();

// Appends the data records of n bytes from `address` on, 32 bytes a record,
// with `addressBytes` address bytes; adds the records written to *records.
void AppendSrecData(uint32_t address, const uint8_t* data, std::size_t n, int addressBytes, std::string& out,
                    uint32_t* records);

// The count record of `records` (none past 16777215) and the termination
// record that matches addressBytes.
std::string SrecTailRecords(uint32_t records, int addressBytes);

// The whole file for the first `length` bytes of `pages`.
std::string FormatSrecFile(const PageCollection& pages, int32_t length);
