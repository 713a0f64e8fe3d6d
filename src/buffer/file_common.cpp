#include "buffer/file_common.h"

#include <sys/stat.h>

#include "tv/cp866.h"

std::string ShownFileName(std::string_view name) {
    return std::string(name.substr(0, kShownFileNameLength));
}

bool OpenDataFile(const std::string& path, std::ifstream& in) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open();
}

std::string FileNotFoundMessage(std::string_view name) {
    return "   Файл  "_cp + ShownFileName(name) + "  не найден"_cp;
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
