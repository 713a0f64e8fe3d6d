// What the binary and the Intel HEX files share: opening a data file for
// reading, the name kept for display, and the outcomes both formats tell.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "core/operator.h"

// How much of a loaded file's name is kept in InputFileName and shown. The
// file itself is always opened by its whole name.
inline constexpr std::size_t kShownFileNameLength = 79;

// The first 79 characters of a CP866 file name.
std::string ShownFileName(std::string_view name);

// Opens `path` (a file-system name, UTF-8 or whatever bytes the folder holds)
// for reading bytes. False when it does not exist, cannot be read, or is a
// folder.
bool OpenDataFile(const std::string& path, std::ifstream& in);

// A file outcome of `op` for the file `path`, shown as `name` (CP866).
Report FileReport(Outcome what, Operation op, const std::string& path, std::string_view name);

// Tells FileNotFound for a file to load, its shown name cut for display.
void TellFileNotFound(const std::string& path, std::string_view name);
