#include "buffer/file_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ios>

#include "buffer/page_buffer.h"
#include "tv/cp866.h"

namespace {

OpenFailure FailureOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return OpenFailure::Missing;
    case EACCES:
    case EPERM: return OpenFailure::NoAccess;
    default: return OpenFailure::Other;
    }
}

// What keeps a path from being read as a data file before it is opened.
OpenFailure CheckPath(const std::string& path) {
    struct stat st;
    if (path.empty()) return OpenFailure::Missing;
    if (stat(path.c_str(), &st) != 0) return FailureOf(errno);
    return S_ISREG(st.st_mode) ? OpenFailure::None : OpenFailure::NotRegular;
}

// `name` cut from its left with "..." so that it takes at most `room` characters.
std::string NameWithin(std::string_view name, std::size_t room) {
    if (name.size() <= room) return std::string(name);
    const std::size_t keep = room > 3 ? room - 3 : 0;
    return "..." + std::string(name.substr(name.size() - keep));
}

}  // namespace

FdReadBuf::int_type FdReadBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (Fd < 0) return traits_type::eof();
    ssize_t n;
    do n = ::read(Fd, Block.data(), Block.size());
    while (n < 0 && errno == EINTR);
    // The stream catches this and turns it into badbit: the reader sees a
    // failed medium, not an end of file.
    if (n < 0) throw std::ios_base::failure("read error");
    if (n == 0) return traits_type::eof();
    setg(Block.data(), Block.data(), Block.data() + n);
    return traits_type::to_int_type(*gptr());
}

DataFile::~DataFile() {
    if (Fd >= 0) ::close(Fd);
}

OpenFailure DataFile::Open(const std::string& path) {
    if (const OpenFailure before = CheckPath(path); before != OpenFailure::None) return before;
    // O_NONBLOCK: should a FIFO have taken the name since the check, the open
    // still returns at once; the type test below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FailureOf(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenFailure::NotRegular;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (Fd >= 0) ::close(Fd);
    Fd = fd;
    Buf.Attach(fd);
    In.clear();
    return OpenFailure::None;
}

bool OpenDataFile(const std::string& path, std::ifstream& in) {
    if (CheckPath(path) != OpenFailure::None) return false;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open();
}

std::string ShownFileName(std::string_view name) {
    return std::string(name.substr(0, kShownFileNameLength));
}

std::string OpenFailureMessage(OpenFailure failure, std::string_view name) {
    switch (failure) {
    case OpenFailure::None:
    case OpenFailure::Missing: return FileNotFoundMessage(name);
    case OpenFailure::NoAccess: {
        const std::string head = "Нет доступа к файлу "_cp;
        return head + NameWithin(name, kMessageLineWidth - head.size());
    }
    case OpenFailure::NotRegular: {
        const std::string tail = " не является обычным файлом"_cp;
        return NameWithin(name, kMessageLineWidth - tail.size()) + tail;
    }
    case OpenFailure::Other: break;
    }
    return MsgReadError();
}

std::string FileNotFoundMessage(std::string_view name) {
    return "   Файл  "_cp + ShownFileName(name) + "  не найден"_cp;
}

std::string FileTooBigMessage(bool data) {
    const int64_t bytes = int64_t{PageLimit()} * kPageSize;
    const bool mebibytes = bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0;
    const std::string amount = std::to_string(mebibytes ? bytes / (1024 * 1024) : bytes / 1024);
    return (data ? "Данные файла больше "_cp : "Файл больше "_cp) + amount + (mebibytes ? " МБ"_cp : " КБ"_cp);
}

const std::string& MsgPleaseWait() {
    static const std::string text = "Ждите ..."_cp;
    return text;
}

const std::string& MsgFileLoaded() {
    static const std::string text = "Файл считан в буфер успешно"_cp;
    return text;
}

const std::string& MsgFileSaved() {
    static const std::string text = "Файл сохранен успешно"_cp;
    return text;
}

const std::string& MsgWriteError() {
    static const std::string text = "Ошибка при записи файла"_cp;
    return text;
}

const std::string& MsgReadError() {
    static const std::string text = "Ошибка при чтении файла"_cp;
    return text;
}
