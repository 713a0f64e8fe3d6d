// SPDX-License-Identifier: GPL-3.0-or-later
// Raw binary data files: the buffer's bytes in order, with no header, no
// address and no end mark.
//
// Loading reads the file from u.FileOffset on into new pages, the
// last one filled up with 0xFF; saving writes every page whole except the
// last, which is cut to LastChunkLen. Names in the unit and the names these
// routines take are CP866; the file system sees them in UTF-8.
#pragma once

#include <istream>
#include <string>
#include <string_view>

struct UnitContext;

// Loads the file `name` (CP866, as chosen in the file dialog, opened whole).
// A file that cannot be opened (missing, not readable, not a regular file)
// tells why (TellOpenFailure) and leaves the buffer and the names as they
// were.
void LoadBinaryFile(UnitContext& u, std::string_view name);

// The same for a file whose file-system name is given apart from the CP866
// name that is kept and shown (a name on disk that is not UTF-8).
void LoadBinaryPath(UnitContext& u, const std::string& path, std::string_view name);

// The load itself, on an opened stream (`path` names it in the outcome):
// empties the buffer, skips FileOffset bytes, reads pages until the end, the
// page limit or a read error, and sets BufferLength, LastChunkLen,
// RunningSum, InputFileName, OpStatus (0 = read to the end, 1 = anything
// else) and tells the outcome:
//   FileLoaded      read to the end;
//   FileNoMemory    page limit reached ("Файл больше 16 МБ"), pages read so far kept;
//   FileNoData      nothing at or after FileOffset, buffer empty;
//   FileReadFailed  the medium failed, pages read so far kept.
void LoadBinaryStream(UnitContext& u, std::istream& in, std::string_view name, const std::string& path = {});

// Saves the buffer under `name` (CP866, as typed; an empty name does
// nothing). The bytes go to a temporary file renamed over the target once all
// are written, so a failure (FileWriteFailed) leaves any earlier file whole.
// On success: FileSaved, OutputFileName set to name, the operator refreshed.
// OpStatus is 0 on success, 1 on failure.
void SaveBinaryFileAs(UnitContext& u, std::string_view name);
