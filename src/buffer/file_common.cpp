// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/file_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>

#include "core/unit.h"

namespace {

// Opens regular files for reading and builds the reports that loads and saves tell. DataFile::Open
// checks the path, opens it and attaches the descriptor to an FdReadBuf, from which its stream
// draws blocks; HeadReadBuf does the like over another stream, giving out the bytes it read ahead
// first. Both throw from underflow() on a failed read, because returning eof would pass for a
// plain end. The errno kept by DataFile becomes the reason text in TellOpenFailure.
OpenFailure FailureOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return OpenFailure::Missing;
    case EACCES:
    case EPERM: return OpenFailure::NoAccess;
    default: return OpenFailure::Other;
    }
}

// What keeps a path from being read as a data file before it is opened;
// `error` gets the system's errno of a failure.
OpenFailure CheckPath(const std::string& path, int& error) {
    struct stat st;
    error = 0;
    // `error` stays 0 here, so an empty path is reported without a system reason.
    if (path.empty()) return OpenFailure::Missing;
    // stat follows symbolic links, so a link to a regular file passes.
    if (stat(path.c_str(), &st) != 0) {
        error = errno;
        return FailureOf(error);
    }
    return S_ISREG(st.st_mode) ? OpenFailure::None : OpenFailure::NotRegular;
}

}  // namespace

FdReadBuf::int_type FdReadBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (Fd < 0) return traits_type::eof();
    ssize_t n;
    // A read interrupted by a signal before any byte came is simply tried again.
    do n = ::read(Fd, Block.data(), Block.size());
    while (n < 0 && errno == EINTR);
    // The stream catches this and turns it into badbit: the reader sees a
    // failed medium, not an end of file.
    if (n < 0) throw std::ios_base::failure("read error");
    if (n == 0) return traits_type::eof();
    setg(Block.data(), Block.data(), Block.data() + n);
    return traits_type::to_int_type(*gptr());
}

HeadReadBuf::HeadReadBuf(std::istream& source, std::size_t headBytes, uint64_t limit)
    : Source(source), Block(64 * 1024), Limit(limit) {
    Ahead.resize(headBytes);
    Source.read(Ahead.data(), static_cast<std::streamsize>(headBytes));
    // A source shorter than headBytes leaves fewer bytes, and the string must shrink to them or
    // Head() would show padding.
    Ahead.resize(static_cast<std::size_t>(Source.gcount()));
    // Kept for later: underflow() first gives out the bytes that did arrive and reports the
    // failure after them.
    AheadFailed = Source.bad();
    // The head counts toward Limit, skipped bytes included.
    Taken = Ahead.size();
}

HeadReadBuf::int_type HeadReadBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!AheadGiven) {
        AheadGiven = true;
        // A head that is empty or skipped whole must fall through to the source, since there would
        // be no character to return from it.
        if (Skip < Ahead.size()) {
            setg(Ahead.data(), Ahead.data() + Skip, Ahead.data() + Ahead.size());
            return traits_type::to_int_type(*gptr());
        }
    }
    // A source that ran out during the head read is no longer good; without badbit that is an
    // ordinary end.
    if (AheadFailed || !Source) {
        if (AheadFailed || Source.bad()) throw std::ios_base::failure("read error");
        return traits_type::eof();
    }
    Source.read(Block.data(), static_cast<std::streamsize>(Block.size()));
    const auto n = static_cast<std::size_t>(Source.gcount());
    // Thrown, the reading stream turns this into badbit, as FdReadBuf does.
    if (Source.bad()) throw std::ios_base::failure("read error");
    if (n == 0) return traits_type::eof();
    Taken += n;
    // The block that crosses the limit is withheld whole, not cut: with a head of 512 and a limit
    // of 100000, the first 65536-byte block brings Taken to 66048 and passes, the second brings it
    // to 131584 and fails.
    if (Taken > Limit) {
        Long = true;
        throw std::ios_base::failure("too long");
    }
    setg(Block.data(), Block.data(), Block.data() + n);
    return traits_type::to_int_type(*gptr());
}

DataFile::~DataFile() {
    if (Fd >= 0) ::close(Fd);
}

OpenFailure DataFile::Open(const std::string& path) {
    if (const OpenFailure before = CheckPath(path, Err); before != OpenFailure::None) return before;
    // O_NONBLOCK: should a FIFO have taken the name since the check, the open
    // still returns at once; the type test below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        Err = errno;
        return FailureOf(Err);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Err is still 0 from CheckPath, so no system reason goes with this refusal.
        return OpenFailure::NotRegular;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A descriptor from an earlier Open is closed only now, once the new one has passed its
    // checks.
    if (Fd >= 0) ::close(Fd);
    Fd = fd;
    Bytes = st.st_size;
    Buf.Attach(fd);
    In.clear();
    return OpenFailure::None;
}

bool OpenDataFile(const std::string& path, std::ifstream& in) {
    int error = 0;
    if (CheckPath(path, error) != OpenFailure::None) return false;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open();
}

std::string ShownFileName(std::string_view name) { return std::string(name.substr(0, kShownFileNameLength)); }

Report FileReport(UnitContext& u, Outcome what, Operation op, const std::string& path, std::string_view name) {
    Report r;
    r.What = what;
    r.Op = op;
    r.Name = std::string(name);
    r.Path = path;
    // BufferLength and RunningSum are read as they stand, so a load must set both before it asks
    // for its report.
    r.Bytes = what == Outcome::FileLoaded || what == Outcome::FileNoMemory ? u.BufferLength : 0;
    r.Sum = u.RunningSum;
    return r;
}

void TellWriteFailed(UnitContext& u, int error, const std::string& path, std::string_view name) {
    Report r = FileReport(u, Outcome::FileWriteFailed, Operation::SaveFile, path, name);
    if (error != 0) r.Reason = std::strerror(error);
    u.Op().Tell(r);
}

void TellOpenFailure(UnitContext& u, const DataFile& file, OpenFailure failure, const std::string& path,
                     std::string_view name) {
    Outcome what = Outcome::FileReadFailed;
    switch (failure) {
    case OpenFailure::None:
    case OpenFailure::Missing: what = Outcome::FileNotFound; break;
    case OpenFailure::NoAccess: what = Outcome::FileNoAccess; break;
    case OpenFailure::NotRegular: what = Outcome::FileNotRegular; break;
    // Keeps the FileReadFailed set above.
    case OpenFailure::Other: break;
    }
    Report r =
        FileReport(u, what, Operation::LoadFile, path, what == Outcome::FileNotFound ? ShownFileName(name) : name);
    // strerror(0) would still give a text, so a failure without an errno gets no reason.
    if (file.Error() != 0) r.Reason = std::strerror(file.Error());
    u.Op().Tell(r);
}
