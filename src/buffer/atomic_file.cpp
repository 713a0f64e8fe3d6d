// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "text/write_all.h"

namespace {

// The folder part of `path` with its closing slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at `path` (a chain of them too), so that the rename
// replaces the file a link names and not the link.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        std::string next(target, static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : FolderOf(path) + next;
    }
    return path;
}

// The folder refuses a new entry: the case for writing in place.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

std::string AtomicFileWriter::TemporaryName(const std::string& target, int attempt) {
    // The base name is cut so that the temporary name stays within NAME_MAX.
    return FolderOf(target) + "." + BaseOf(target).substr(0, 200) + ".tmp" +
           std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(attempt);
}

std::string AtomicFileWriter::Problem() const {
    const std::string reason = std::strerror(Err);
    if (!NoTemporary) return reason;
    std::string folder = FolderOf(TargetPath);
    if (folder.empty()) folder = ".";
    if (folder.size() > 1) folder.pop_back();  // its closing slash
    return "no temporary file can be made in " + folder + " (" + reason + ")";
}

bool AtomicFileWriter::Fail(int error) {
    if (Err == 0) Err = error;
    errno = Err;
    return false;
}

bool AtomicFileWriter::Open(const std::string& path) {
    Abandon();
    Err = 0;
    Direct = false;
    NoTemporary = false;
    if (path.empty() || path.back() == '/') return Fail(EISDIR);
    TargetPath = ResolveLinks(path);

    struct stat old;
    const bool replacing = stat(TargetPath.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode)) return Fail(EISDIR);
        // Renaming over a FIFO or a device would put a plain file in its place.
        if (!S_ISREG(old.st_mode)) return Fail(EINVAL);
        // The rename would replace a file the user may not write.
        if (faccessat(AT_FDCWD, TargetPath.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
    }

    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(TargetPath, attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            Fd = fd;
            TempPath = std::move(name);
            if (replacing) {
                // Owner first: a change of owner clears the set-id bits. A
                // file we may not give away stays ours (glibc's fortified
                // fchown may not be ignored with a cast).
                [[maybe_unused]] const int owned = fchown(Fd, old.st_uid, old.st_gid);
                (void)fchmod(Fd, old.st_mode & 07777);
            }
            return true;
        }
        if (errno == EEXIST) continue;
        if (replacing && FolderRefuses(errno)) break;
        NoTemporary = replacing;
        return Fail(errno);
    }
    if (!replacing) return Fail(EEXIST);

    // No temporary file beside a file the user may write: write it in place.
    const int fd = ::open(TargetPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Fail(errno);
    Fd = fd;
    Direct = true;
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (Fd < 0) return Fail(EBADF);
    if (Err != 0) return Fail(Err);
    if (WriteAll(Fd, data, size)) return true;
    // The save has failed: its temporary file goes at once.
    Fail(errno);
    Abandon();
    return false;
}

bool AtomicFileWriter::Commit() {
    if (Fd < 0) return Fail(EBADF);
    if (Err != 0) {
        Abandon();
        return Fail(Err);
    }
    int rc;
    do rc = fsync(Fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) Fail(errno);
    if (::close(Fd) != 0) Fail(errno);
    Fd = -1;
    if (Err == 0 && !Direct && rename(TempPath.c_str(), TargetPath.c_str()) != 0) Fail(errno);
    if (Err != 0) {
        Abandon();
        return Fail(Err);
    }
    TempPath.clear();
    if (Direct) return true;
    // Make the rename itself durable: sync the folder that holds the entry.
    const std::string folder = FolderOf(TargetPath);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        ::close(dir);
    }
    return true;
}

void AtomicFileWriter::Abandon() {
    const int saved = errno;
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
    if (!TempPath.empty()) {
        unlink(TempPath.c_str());
        TempPath.clear();
    }
    errno = saved;
}
