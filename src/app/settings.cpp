#include "app/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <streambuf>
#include <string_view>

#include "chips/list_readers.h"
#include "core/app_state.h"

namespace {

// A number is a token of at most this many characters.
constexpr std::size_t kMaxToken = 32;

void SetDefaults() {
    AppState.PortIndex = 0;
    AppState.ChipIndex = 1;
    AppState.LastBaseEntry = 1;
    AppState.FileFormat = 1;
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

// write(2) until every byte is out; false on any error.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The folder part of a path, for the fsync that makes the rename durable.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void ReadSettings(std::istream& in) {
    SetDefaults();
    std::streambuf* buf = in.rdbuf();
    int16_t v = 0;

    if (!ReadValue(buf, &v)) return;
    AppState.PortIndex = (v == 1 || v == 2) ? static_cast<int16_t>(v - 1) : 0;

    if (!ReadValue(buf, &v)) {
        AppState.ChipIndex = 1;
        return;
    }
    AppState.ChipIndex = (v <= 0 || v > AppState.ChipCount) ? 1 : v;

    if (!ReadValue(buf, &v)) {
        AppState.FileFormat = 1;
        return;
    }
    AppState.FileFormat = (v == 1 || v == 2) ? v : 1;
}

void LoadSettings() {
    SetDefaults();
    std::ifstream in(kSettingsFile, std::ios::binary);
    if (!in) return;
    ReadSettings(in);
}

std::string SettingsLine() {
    return std::to_string(AppState.PortIndex + 1) + ' ' + std::to_string(AppState.ChipIndex) + ' ' +
           std::to_string(AppState.FileFormat) + "\r\n";
}

bool SaveSettingsTo(const std::string& path) {
    const std::string line = SettingsLine();

    // A name of our own beside the target; O_EXCL so that a stale or foreign
    // file of that name is never written through.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, line);
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }

    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // the rename is done either way; this only makes it last
        ::close(dir);
    }
    return true;
}

void SaveSettings() { SaveSettingsTo(kSettingsFile); }
