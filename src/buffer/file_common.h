// SPDX-License-Identifier: GPL-3.0-or-later
// What the binary and the Intel HEX files share: opening a data file for
// reading, the name kept for display, and the outcomes both formats tell.
//
// Only regular files are opened. The type is looked at before the file is
// opened (a FIFO would block the open until a writer came, a device may never
// end) and once more on the opened descriptor, so a name swapped in between
// cannot slip through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "core/operator.h"

struct UnitContext;

// How much of a loaded file's name is kept in InputFileName and shown. The
// file itself is always opened by its whole name.
inline constexpr std::size_t kShownFileNameLength = 79;

// The first 79 characters of a CP866 file name.
std::string ShownFileName(std::string_view name);

// Why a data file could not be opened.
enum class OpenFailure {
    None,
    Missing,     // no such file (or folder on its way)
    NoAccess,    // there, but the user may not read it (or search its folder)
    NotRegular,  // a folder, FIFO, device or socket
    Other,       // any other reason the system gives
};

// A stream buffer over a file descriptor opened for reading. A failed read(2)
// makes the stream that reads through it bad, as a damaged medium should.
class FdReadBuf : public std::streambuf {
public:
    FdReadBuf() : Block(64 * 1024) {}
    void Attach(int fd) { Fd = fd; }

protected:
    int_type underflow() override;

private:
    int Fd = -1;
    std::vector<char> Block;
};

// A data file opened for reading, closed when it goes.
class DataFile {
public:
    DataFile() : In(&Buf) {}
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Opens `path` (a file-system name: UTF-8 or whatever bytes the folder
    // holds); OpenFailure::None when the file is open. Error() keeps the
    // system's errno of a failure (0 for a file that is not regular).
    OpenFailure Open(const std::string& path);
    int Error() const { return Err; }
    // The size of the open file in bytes.
    int64_t Size() const { return Bytes; }

    // The file's bytes from its start.
    std::istream& Stream() { return In; }

private:
    int Fd = -1;
    int Err = 0;
    int64_t Bytes = 0;
    FdReadBuf Buf;
    std::istream In;
};

// A stream buffer that gives the bytes of another stream, its first bytes
// read ahead so that they can be looked at before the rest is read (the
// format told from them, a mark in front skipped): the source is read a
// block at a time and never held whole. At most `limit` bytes pass; a
// source that goes on past them fails the stream as a damaged medium would,
// and TooLong() says why.
class HeadReadBuf : public std::streambuf {
public:
    HeadReadBuf(std::istream& source, std::size_t headBytes, uint64_t limit);
    // The bytes read ahead (fewer than asked for at the end of the source).
    std::string_view Head() const { return Ahead; }
    // True when the source failed while they were read.
    bool HeadFailed() const { return AheadFailed; }
    // Passes over the first n bytes of the head; before any reading.
    void SkipHead(std::size_t n) { Skip = std::min(n, Ahead.size()); }
    bool TooLong() const { return Long; }

protected:
    int_type underflow() override;

private:
    std::istream& Source;
    std::string Ahead;
    std::size_t Skip = 0;
    bool AheadGiven = false;
    bool AheadFailed = false;
    std::vector<char> Block;
    uint64_t Taken = 0;
    uint64_t Limit;
    bool Long = false;
};

// A data file, or standard input, read through a HeadReadBuf.
class HeadedInput {
public:
    HeadedInput(std::istream& source, std::size_t headBytes, uint64_t limit)
        : Buf(source, headBytes, limit), In(&Buf) {}
    HeadReadBuf& Head() { return Buf; }
    std::istream& Stream() { return In; }

private:
    HeadReadBuf Buf;
    std::istream In;
};

// Opens `path` for reading bytes through a standard file stream. False when it
// does not exist, cannot be read, or is not a regular file.
bool OpenDataFile(const std::string& path, std::ifstream& in);

// A file outcome of `op` for the file `path`, shown as `name` (CP866).
Report FileReport(UnitContext& u, Outcome what, Operation op, const std::string& path, std::string_view name);

// Tells FileWriteFailed for a save of `path`, with the system's reason
// (`error`, an errno; 0 for none).
void TellWriteFailed(UnitContext& u, int error, const std::string& path, std::string_view name);

// Tells why the file to load could not be opened: FileNotFound (its shown
// name cut for display), FileNoAccess, FileNotRegular or FileReadFailed,
// with the system's reason.
void TellOpenFailure(UnitContext& u, const DataFile& file, OpenFailure failure, const std::string& path,
                     std::string_view name);
