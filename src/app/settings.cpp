// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>

#include "buffer/atomic_file.h"
#include "buffer/file_common.h"
#include "chips/list_readers.h"
#include "core/unit.h"

namespace {

// A number is a token of at most this many characters.
constexpr std::size_t kMaxToken = 32;

void SetDefaults(UnitContext& u) {
    u.PortIndex = 0;
    u.ChipIndex = 1;
    u.LastBaseEntry = 1;
    u.FileFormat = 1;
}

// Reads one number: characters of code 32 or less are skipped, the token ends
// at the next one. The end of the file reads as 0. The value is cut to its
// low 16 bits, taken as signed. False for a token that is not a number.
bool ReadValue(std::streambuf* buf, int16_t* value) {
    using Traits = std::char_traits<char>;
    int c = buf != nullptr ? buf->sgetc() : Traits::eof();
    while (c != Traits::eof() && static_cast<unsigned char>(c) <= 32) c = buf->snextc();
    if (c == Traits::eof()) {
        *value = 0;
        return true;
    }
    std::string token;
    while (c != Traits::eof() && static_cast<unsigned char>(c) > 32 && token.size() <= kMaxToken) {
        token.push_back(static_cast<char>(c));
        c = buf->snextc();
    }
    int32_t v = 0;
    if (!ParseListNumber(token, &v)) return false;
    *value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
    return true;
}

}  // namespace

void ReadSettings(UnitContext& u, std::istream& in) {
    SetDefaults(u);
    std::streambuf* buf = in.rdbuf();
    int16_t v = 0;

    if (!ReadValue(buf, &v)) return;
    u.PortIndex = (v == 1 || v == 2) ? static_cast<int16_t>(v - 1) : 0;

    if (!ReadValue(buf, &v)) {
        u.ChipIndex = 1;
        return;
    }
    u.ChipIndex = (v <= 0 || v > u.ChipCount) ? 1 : v;

    if (!ReadValue(buf, &v)) {
        u.FileFormat = 1;
        return;
    }
    u.FileFormat = (v == 1 || v == 2) ? v : 1;
}

void LoadSettings(UnitContext& u) {
    SetDefaults(u);
    // Only a regular file: a FIFO of that name must not hold up the start.
    DataFile file;
    if (file.Open(kSettingsFile) != OpenFailure::None) return;
    ReadSettings(u, file.Stream());
}

std::string SettingsLine(UnitContext& u) {
    return std::to_string(u.PortIndex + 1) + ' ' + std::to_string(u.ChipIndex) + ' ' + std::to_string(u.FileFormat) +
           "\r\n";
}

bool SaveSettingsTo(UnitContext& u, const std::string& path) {
    const std::string line = SettingsLine(u);
    AtomicFileWriter out;
    return out.Open(path) && out.Write(line.data(), line.size()) && out.Commit();
}

void SaveSettings(UnitContext& u) {
    // Called once the screen has closed, so the reason can go to standard error.
    if (SaveSettingsTo(u, kSettingsFile)) return;
    const int error = errno;
    std::fprintf(stderr, "vertan: настройки не сохранены в %s: %s\n", kSettingsFile, std::strerror(error));
}
