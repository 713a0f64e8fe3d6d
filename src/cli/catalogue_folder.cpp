/*
 * Lists the folders to look in, in order of preference, and picks the first with the chip list in
 * it; file system errors count as not found.
 */
#include "cli/catalogue_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

constexpr char kChipList[] = "prgplus.lst";

std::string InstalledDataFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    // Two levels up from the program: /usr/bin/vertan gives /usr/share/vertan.
    return (exe.parent_path().parent_path() / "share" / "vertan").lexically_normal().string();
}

}  // namespace

std::vector<std::string> CatalogueFolders(const std::string& chosen) {
    if (!chosen.empty()) return {chosen};
    std::vector<std::string> folders{"."};
    // A variable set to nothing counts as unset.
    if (const char* data = std::getenv("VERTAN_DATA"); data && *data) folders.emplace_back(data);
    if (std::string installed = InstalledDataFolder(); !installed.empty()) folders.push_back(installed);
    return folders;
}

std::string FindCatalogueFolder(const std::string& chosen) {
    for (const std::string& folder : CatalogueFolders(chosen)) {
        std::error_code ec;
        // With ec an unreadable folder yields false instead of throwing, and the search goes on.
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / kChipList, ec)) return folder;
    }
    return {};
}
