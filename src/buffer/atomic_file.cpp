#include "buffer/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Open(const std::string& path) {
    Abandon();
    Failed = false;
    if (path.empty() || path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    TargetPath = ResolveLinks(path);

    struct stat old;
    const bool replacing = stat(TargetPath.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }

    // The base name is cut so that the temporary name stays within NAME_MAX.
    const std::string stem = FolderOf(TargetPath) + "." + BaseOf(TargetPath).substr(0, 200) + ".tmp" +
                             std::to_string(static_cast<long>(getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + std::to_string(attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            Fd = fd;
            TempPath = std::move(name);
            if (replacing) (void)fchmod(Fd, old.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (Fd < 0 || Failed) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(Fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Failed = true;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (Fd < 0) return false;
    if (Failed) {
        Abandon();
        return false;
    }
    int rc;
    do rc = fsync(Fd);
    while (rc != 0 && errno == EINTR);
    const bool synced = rc == 0;
    const bool closed = ::close(Fd) == 0;
    Fd = -1;
    if (!synced || !closed || rename(TempPath.c_str(), TargetPath.c_str()) != 0) {
        const int saved = errno;
        unlink(TempPath.c_str());
        TempPath.clear();
        errno = saved;
        return false;
    }
    TempPath.clear();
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
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
    if (!TempPath.empty()) {
        unlink(TempPath.c_str());
        TempPath.clear();
    }
}
