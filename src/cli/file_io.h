// SPDX-License-Identifier: GPL-3.0-or-later
// The data files of the command line: a file (or standard input, "-")
// loaded into the buffer with its format told by content unless one is
// given, and the buffer written to a file (atomically) or to standard
// output.
//
// Addresses are chip addresses, as the command-line programmers of the
// field have them (the screen keeps its own rules):
//   - an Intel HEX or S-record file's addresses are chip addresses (a HEX
//     record's full address is segment x 16 + offset under a type 02
//     record, the linear address under type 04); the range of the
//     operation chooses which of them it touches;
//   - a binary file carries no addresses: its bytes (from --file-offset on)
//     are the range's, from the range's first address on.
// For a 16-bit chip a file address counts bytes: chip address A is file
// addresses 2A and 2A + 1.
//
// A file never goes quietly past what it goes to: data past the range
// (past the chip's end, for a HEX or S-record file without --range) refuse
// the file, naming the first address that holds some, unless --truncate
// says that they are to be left out. Bytes of 0xFF there are no data: the
// screen writes its HEX files in whole 4 KiB pages, and erased memory reads
// so. With --range, what a HEX or S-record file holds outside the range is
// left out: the range chose what to touch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/atomic_file.h"
#include "buffer/data_format.h"
#include "cli/result.h"

struct UnitContext;

struct InputFile {
    std::string Path;                      // "-" for standard input
    std::optional<DataFormat> Format;      // told by content when not given
    uint32_t FileOffset = 0;               // binary: bytes skipped; S-record: the file address of chip address 0
    std::optional<uint32_t> BufferOffset;  // whole pages dropped from the front afterwards
    bool RangeGiven = false;               // --range chose the range (see the top of this file)
    bool Truncate = false;                 // data past the range are left out instead of refusing the file
};

// What a load gave.
struct LoadedFile {
    bool Ok = false;
    DataFormat Format = DataFormat::Binary;
    std::string Problem;  // why it failed (English), when not Ok
};

// Loads the file into the buffer (BufferPages, BufferLength, LastChunkLen,
// RunningSum) for the chip and range in u (as Session::Prepare left
// them), reading it once, a block at a time, straight into the pages:
// afterwards buffer offset 0 holds the byte of the range's first address
// and BufferLength counts the bytes the operation takes (never more than
// the range has). Fails on a missing, unreadable, damaged or empty file,
// one larger than the buffer may hold, a buffer offset past the data, data
// past the range (see the top), and a file with no data within the range.
LoadedFile LoadInputFile(UnitContext& u, const InputFile& file);

// Where a written file goes, made ready before the programmer hears a
// byte, so that a target that cannot take the file is refused at once with
// the system's reason: a regular file through a temporary file beside it
// (buffer/atomic_file.h) renamed over it at Commit; a character device
// that takes writes (/dev/null) opened and written straight through; "-"
// standard output, written straight through. Any other target (a FIFO, a
// socket, a block device) is refused. A file left without Commit stays as
// it was, and no temporary file is left behind; what went to standard
// output or a device is there as it was written.
//
// Problems are "PATH: reason" ("x.bin: No space left on device"), PATH
// "standard output" for "-".
class OutputTarget {
public:
    OutputTarget();
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // False with the reason in *problem ("x.bin: No such file or directory").
    bool Open(const std::string& path, std::string* problem);
    const std::string& Path() const { return path_; }
    // Writes the next piece of the text; false with the reason in *problem.
    bool Write(std::string_view text, std::string* problem);
    // What was written becomes the target's; false with the reason.
    bool Commit(std::string* problem);
    // Writes the whole text and makes it the target's.
    bool Commit(const std::string& text, std::string* problem) { return Write(text, problem) && Commit(problem); }
    // A write failed because the reader of the output has gone (EPIPE):
    // the program's output is closed (core/stop_signal.h) rather than
    // refused.
    bool Closed() const { return closed_; }

private:
    bool Failed(int error, std::string* problem);

    std::string path_;
    std::unique_ptr<AtomicFileWriter> file_;  // a regular file
    int device_ = -1;                         // a character device
    bool standardOutput_ = false;
    bool closed_ = false;
};

// Bytes for a file in one format, made into its text a piece at a time as
// they come: binary as they are, Intel HEX and S-records at their file
// addresses from `address` on and nothing else. The pieces put together
// are the same text whatever pieces the bytes came in.
class OutputFormatter {
public:
    // `length`: the bytes expected, from which S-records take their address
    // width (by the last address); Intel HEX and binary need not know it.
    OutputFormatter(DataFormat format, uint32_t address, int64_t length);
    // The text for the next bytes, as far as they make whole records; the
    // rest is held for the next piece.
    std::string Take(const uint8_t* bytes, std::size_t n);
    // What was held and the closing records.
    std::string Finish();

private:
    std::string Records(const uint8_t* bytes, std::size_t n, bool last);

    DataFormat format_;
    uint32_t address_;      // the file address of the next byte not yet made into text
    uint32_t upper_ = 0;    // Intel HEX: the upper 16 bits the last linear address record gave
    int width_ = 2;         // S-records: the address bytes of a data record
    uint32_t records_ = 0;  // S-records: data records made
    bool begun_ = false;
    std::vector<uint8_t> held_;
};

// Writes every difference, one a line ("00100 12 34": address, chip, file,
// in hex), after a comment line naming what was compared.
bool WriteDiffFile(OutputTarget& target, const std::string& title, const std::vector<Difference>& differences,
                   std::string* problem);
