// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips/data_files.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The installed layout, as the install rules lay it out: the programs in
// PREFIX/bin, their data in PREFIX/share/vertan.
const char* const kDataFromBin = "../share/vertan";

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
    for (const fs::path& folder : DataFolders()) {
        std::error_code ec;
        // With ec, a folder that is missing or cannot be examined counts as not holding the file,
        // so the search moves on to the next one instead of throwing.
        if (fs::is_regular_file(folder / name, ec)) return folder;
    }
    return ".";
}

fs::path FindDataFile(std::string_view name) { return DataFolderOf(name) / name; }
