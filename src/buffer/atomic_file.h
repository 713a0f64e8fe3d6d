// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file so that it is either wholly new or wholly as it was: the
// one writer of the buffer's files and of "vertan.cfg".
//
// The bytes go to a temporary file beside the target (same folder, so the
// final rename stays on one file system). Commit() flushes it to the disk and
// renames it over the target; until then the target is untouched, and a
// writer that fails or is destroyed without a successful Commit() removes
// its temporary file, always.
//
// A target that is a symbolic link is written through: the link stays and
// the file it names is replaced, keeping its permission bits (and its owner
// and group where the system lets us); a new file gets the usual 0666 less
// the umask. A target the user may not write is refused, as a plain open
// would refuse it, and so is one that is not a regular file (a FIFO, a
// device). When only the folder is not writable, so that no temporary file
// can be made beside a target the user may write, the target is written in
// place, as a plain save would: then a failure leaves it cut short.
#pragma once

#include <cstddef>
#include <string>

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Prepares the writing of `path` (a file-system name, UTF-8). False when
    // it cannot be written (no such folder, no permission, a folder or other
    // file that is not regular); Error() tells why.
    bool Open(const std::string& path);

    // Writes all `size` bytes; false on any error or short write (a write
    // past the file-size limit fails with EFBIG once SIGXFSZ is ignored).
    // A failure removes the temporary file there and then; every further
    // Write and the Commit fail too.
    bool Write(const void* data, std::size_t size);

    // fsync, close, rename over the target. False when any of them fails or
    // an earlier Write failed; the target is then as it was before (in place:
    // as far as it was written) and no temporary file is left.
    bool Commit();

    // Drops the temporary file; the target is left as it was.
    void Abandon();

    // The errno of the first failure (0 while nothing failed).
    int Error() const { return Err; }
    // The first failure in words: the system's text, or, when Open could
    // make no temporary file beside a target that is there (a folder such
    // as /proc that takes no new file), that and the system's reason:
    // "no temporary file can be made in /proc (No such file or directory)".
    std::string Problem() const;

    // True when the target is written in place (its folder is not writable).
    bool InPlace() const { return Direct; }

    // The name of the temporary file of `target` at the given attempt
    // (a file name beside it; the writer takes the first that is free).
    static std::string TemporaryName(const std::string& target, int attempt);

private:
    bool Fail(int error);

    int Fd = -1;
    int Err = 0;
    bool Direct = false;
    bool NoTemporary = false;  // the first failure was making the temporary file
    std::string TargetPath;
    std::string TempPath;
};
