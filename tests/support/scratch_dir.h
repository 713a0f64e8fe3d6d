// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a test inside a fresh empty directory and goes back afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Switches the whole process into a new temporary directory for its lifetime, so relative paths
// land there.
class ScratchDir {
public:
    ScratchDir() : old_(std::filesystem::current_path()) {
        std::string templ = (std::filesystem::temp_directory_path() / "vertan-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so templ holds the real name only after this call.
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        dir_ = templ;
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        // Leave first, so the directory removed is not the current one.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};
