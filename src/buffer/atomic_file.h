// Writing a file so that it is either wholly new or wholly as it was.
//
// The bytes go to a temporary file beside the target (same folder, so the
// final rename stays on one file system). Commit() flushes it to the disk and
// renames it over the target; until then the target is untouched, and a
// writer destroyed without a successful Commit() removes its temporary file.
// A target that is a symbolic link is written through: the link stays and
// the file it names is replaced. A replaced file keeps its permission bits;
// a new one gets the usual 0666 less the umask.
#pragma once

#include <cstddef>
#include <string>

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file for `path` (a file-system name, UTF-8).
    // False when it cannot be created (no such folder, not writable, the
    // target is a folder); errno tells why.
    bool Open(const std::string& path);

    // Writes all `size` bytes; false on any error or short write. After a
    // failure every further Write and the Commit fail too.
    bool Write(const void* data, std::size_t size);

    // fsync, close, rename over the target. False when any of them fails or
    // an earlier Write failed; the target is then as it was before.
    bool Commit();

    // Drops the temporary file; the target is left as it was.
    void Abandon();

private:
    int Fd = -1;
    bool Failed = false;
    std::string TargetPath;
    std::string TempPath;
};
