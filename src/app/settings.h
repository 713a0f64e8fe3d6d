// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file "vertan.cfg": serial port, current chip and file format,
// one line "port chip format" in the working directory.
//
// Reading is tolerant: every problem ends in a default and nothing is
// reported. Writing goes through the atomic writer of the buffer's files
// (buffer/atomic_file.h): the new line goes to a temporary file beside the
// old one, which is renamed over it only when every byte is on disk, so a
// failed save leaves the previous file whole; a symbolic link is followed and
// the file's mode kept, a file the user may not write is left alone.
#pragma once

#include <istream>
#include <string>

struct UnitContext;

inline constexpr const char* kSettingsFile = "vertan.cfg";

// Sets the defaults (COM1, chip 1, base entry 1, binary files) and reads
// "vertan.cfg" over them. Needs u.ChipCount for the check of the
// stored chip number.
void LoadSettings(UnitContext& u);

// The reading of LoadSettings on any stream: defaults first, then port, chip
// and format in turn; a token that is not a number stops the reading (the
// chip number and the format then fall back to 1).
void ReadSettings(UnitContext& u, std::istream& in);

// The line SaveSettings writes, CR LF included.
std::string SettingsLine(UnitContext& u);

// Writes SettingsLine(u) to `path` through the atomic writer. Returns true
// when the new line is in place; on failure errno says why, no temporary
// file is left and whatever `path` held before is untouched.
bool SaveSettingsTo(UnitContext& u, const std::string& path);

// SaveSettingsTo(u, "vertan.cfg"); a failure is said on standard error, with
// the system's reason (it runs after the screen has closed).
void SaveSettings(UnitContext& u);
