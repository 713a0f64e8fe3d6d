#include "buffer/file_common.h"

#include <sys/stat.h>

#include "core/app_state.h"

std::string ShownFileName(std::string_view name) {
    return std::string(name.substr(0, kShownFileNameLength));
}

bool OpenDataFile(const std::string& path, std::ifstream& in) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open();
}

Report FileReport(Outcome what, Operation op, const std::string& path, std::string_view name) {
    Report r;
    r.What = what;
    r.Op = op;
    r.Name = std::string(name);
    r.Path = path;
    r.Bytes = what == Outcome::FileLoaded || what == Outcome::FileNoMemory ? AppState.BufferLength : 0;
    r.Sum = AppState.RunningSum;
    return r;
}

void TellFileNotFound(const std::string& path, std::string_view name) {
    TheOperator().Tell(FileReport(Outcome::FileNotFound, Operation::LoadFile, path, ShownFileName(name)));
}
