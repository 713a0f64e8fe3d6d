// SPDX-License-Identifier: GPL-3.0-or-later
// What the binary and the Intel HEX files share: opening a data file for
// reading, the name kept for display, and the outcomes both formats tell.
//
// Only regular files are opened. The type is looked at before the file is
// opened (a FIFO would block the open until a writer came, a device may never
// end) and once more on the opened descriptor, so a name swapped in between
// cannot slip through.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "core/operator.h"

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

// Opens `path` for reading bytes through a standard file stream. False when it
// does not exist, cannot be read, or is not a regular file.
bool OpenDataFile(const std::string& path, std::ifstream& in);

// A file outcome of `op` for the file `path`, shown as `name` (CP866).
Report FileReport(Outcome what, Operation op, const std::string& path, std::string_view name);

// Tells FileWriteFailed for a save of `path`, with the system's reason
// (`error`, an errno; 0 for none).
void TellWriteFailed(int error, const std::string& path, std::string_view name);

// Tells why the file to load could not be opened: FileNotFound (its shown
// name cut for display), FileNoAccess, FileNotRegular or FileReadFailed,
// with the system's reason.
void TellOpenFailure(const DataFile& file, OpenFailure failure, const std::string& path, std::string_view name);
