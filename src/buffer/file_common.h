// What the binary and the Intel HEX files share: opening a data file for
// reading, the name kept for display, and the messages both formats give.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

// How much of a loaded file's name is kept in InputFileName and shown. The
// file itself is always opened by its whole name.
inline constexpr std::size_t kShownFileNameLength = 79;

// The first 79 characters of a CP866 file name.
std::string ShownFileName(std::string_view name);

// Opens `path` (a file-system name, UTF-8 or whatever bytes the folder holds)
// for reading bytes. False when it does not exist, cannot be read, or is a
// folder.
bool OpenDataFile(const std::string& path, std::ifstream& in);

// "   Файл  <name>  не найден", the name cut for display.
std::string FileNotFoundMessage(std::string_view name);

// Message texts of the two formats, CP866.
const std::string& MsgPleaseWait();       // "Ждите ..."
const std::string& MsgFileLoaded();       // "Файл считан в буфер успешно"
const std::string& MsgFileSaved();        // "Файл сохранен успешно"
const std::string& MsgWriteError();       // "Ошибка при записи файла"
const std::string& MsgReadError();        // "Ошибка при чтении файла"
