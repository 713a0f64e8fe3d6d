// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds the files it ships with: the catalogue
// ("prgplus.lst", "schf.lst") and the help file ("prghelp.HLP").
//
// The folders, in the order they are searched:
//   1. the working folder, so that a folder set up for one programmer or one
//      job keeps its own lists;
//   2. the folder named by $VERTAN_DATA, when it is set and not empty;
//   3. the data folder of the installation the program runs from:
//      share/vertan beside the bin/ folder that holds the running program,
//      found through /proc/self/exe, so that an install into any prefix (and
//      a program started through a symbolic link) finds its own data.
// A file counts only as a regular file (or a link to one). Nothing here reads
// the environment or the program's location before it is called.
//
// The settings file "vertan.cfg" is not searched: it stays in the working
// folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The installed data folder of the running program (the last folder of the
// search), lexically normalised; empty when the program's location cannot be
// read. The folder need not exist: a program run from its build tree has none.
std::filesystem::path InstalledDataFolder();

// The folders of the search in order: "." first, then $VERTAN_DATA when set
// and not empty, then InstalledDataFolder() when known.
std::vector<std::filesystem::path> DataFolders();

// The first folder of DataFolders() that holds `name` as a regular file;
// "." when none does, so that opening the file there fails as it always has.
std::filesystem::path DataFolderOf(std::string_view name);

// DataFolderOf(name) / name: the path to open for a shipped file.
std::filesystem::path FindDataFile(std::string_view name);

// The first of `folders` that holds `name` as a regular file; empty when
// none does, and then *why says for each folder, in the system's words, what
// stood in the way ("./prgplus.lst: No such file or directory;
// /srv/lists/prgplus.lst: Permission denied" when the folder may not be
// searched).
std::filesystem::path FolderHolding(std::string_view name, const std::vector<std::filesystem::path>& folders,
                                    std::string* why);

// Why `path` cannot be opened for reading as a regular file, in the
// system's words ("Permission denied", "Is a directory" ...); empty when it
// can.
std::string UnreadableReason(const std::filesystem::path& path);
