// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The installed layout, as the install rules lay it out: the programs in
// PREFIX/bin, their data in PREFIX/share/vertan.
const char* const kDataFromBin = "../share/vertan";

// Why a file of this status is no data file: empty for a regular file.
std::string NotRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    return S_ISDIR(st.st_mode) ? std::generic_category().message(EISDIR) : "not a regular file";
}

}  // namespace

fs::path InstalledDataFolder() {
    // The error_code overload reports failure through ec instead of throwing; the empty path then
    // returned makes DataFolders leave this folder out.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    // Works on the text alone: /opt/v/bin/prog gives /opt/v/bin/../share/vertan, which normalises
    // to /opt/v/share/vertan.
    return (self.parent_path() / kDataFromBin).lexically_normal();
}

std::vector<fs::path> DataFolders() {
    std::vector<fs::path> folders{"."};
    if (const char* named = std::getenv("VERTAN_DATA"); named != nullptr && *named != '\0') folders.emplace_back(named);
    if (fs::path installed = InstalledDataFolder(); !installed.empty()) folders.push_back(std::move(installed));
    return folders;
}

fs::path DataFolderOf(std::string_view name) {
    std::string why;
    fs::path folder = FolderHolding(name, DataFolders(), &why);
    return folder.empty() ? fs::path(".") : folder;
}

fs::path FolderHolding(std::string_view name, const std::vector<fs::path>& folders, std::string* why) {
    why->clear();
    for (const fs::path& folder : folders) {
        const fs::path path = folder / name;
        struct stat st {};
        const std::string reason =
            stat(path.c_str(), &st) != 0 ? std::generic_category().message(errno) : NotRegular(st);
        if (reason.empty()) return folder;
        *why += (why->empty() ? "" : "; ") + path.string() + ": " + reason;
    }
    return {};
}

std::string UnreadableReason(const fs::path& path) {
    // Without O_NONBLOCK a FIFO in its place would hold the open up.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::generic_category().message(errno);
    struct stat st {};
    const std::string reason = fstat(fd, &st) != 0 ? std::generic_category().message(errno) : NotRegular(st);
    close(fd);
    return reason;
}

fs::path FindDataFile(std::string_view name) { return DataFolderOf(name) / name; }
