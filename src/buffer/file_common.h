// What the binary and the Intel HEX files share: opening a data file for
// reading, the name kept for display, and the messages both formats give.
//
// Only regular files are opened. The type is looked at before the file is
// opened (a FIFO would block the open until a writer came, a device may never
// end) and once more on the opened descriptor, so a name swapped in between
// cannot slip through.
#pragma once

#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// How much of a loaded file's name is kept in InputFileName and shown. The
// file itself is always opened by its whole name.
inline constexpr std::size_t kShownFileNameLength = 79;

// The message line's width: what a message of this folder must fit in.
inline constexpr std::size_t kMessageLineWidth = 58;

// The first 79 characters of a CP866 file name.
std::string ShownFileName(std::string_view name);

// Why a data file could not be opened.
enum class OpenFailure {
    None,
    Missing,     // no such file (or folder on its way)
    NoAccess,    // there, but the user may not read it (or search its folder)
    NotRegular,  // a folder, FIFO, device or socket
    Other,       // any other reason the system gives
};

// A stream buffer over a file descriptor opened for reading. A failed read(2)
// makes the stream that reads through it bad, as a damaged medium should.
class FdReadBuf : public std::streambuf {
public:
    FdReadBuf() : Block(64 * 1024) {}
    void Attach(int fd) { Fd = fd; }

protected:
    int_type underflow() override;

private:
    int Fd = -1;
    std::vector<char> Block;
};

// A data file opened for reading, closed when it goes.
class DataFile {
public:
    DataFile() : In(&Buf) {}
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Opens `path` (a file-system name: UTF-8 or whatever bytes the folder
    // holds); OpenFailure::None when the file is open.
    OpenFailure Open(const std::string& path);

    // The file's bytes from its start.
    std::istream& Stream() { return In; }

private:
    int Fd = -1;
    FdReadBuf Buf;
    std::istream In;
};

// Opens `path` for reading bytes through a standard file stream. False when it
// does not exist, cannot be read, or is not a regular file.
bool OpenDataFile(const std::string& path, std::ifstream& in);

// The message for a file that could not be opened; `name` is CP866:
//   Missing     "   Файл  <name>  не найден" (the name cut for display);
//   NoAccess    "Нет доступа к файлу <name>";
//   NotRegular  "<name> не является обычным файлом";
//   Other       "Ошибка при чтении файла".
// A long name in the last two is shortened from its left with "...", so that
// the whole message fits the message line.
std::string OpenFailureMessage(OpenFailure failure, std::string_view name);

// "   Файл  <name>  не найден", the name cut for display.
std::string FileNotFoundMessage(std::string_view name);

// "Файл больше 16 МБ" for the page limit in force (a lowered one in КБ):
// what a file that the buffer cannot hold is told with. `data` begins it
// with "Данные файла", for a file whose addresses reach past the limit.
std::string FileTooBigMessage(bool data = false);

// Message texts of the two formats, CP866.
const std::string& MsgPleaseWait();       // "Ждите ..."
const std::string& MsgFileLoaded();       // "Файл считан в буфер успешно"
const std::string& MsgFileSaved();        // "Файл сохранен успешно"
const std::string& MsgWriteError();       // "Ошибка при записи файла"
const std::string& MsgReadError();        // "Ошибка при чтении файла"
