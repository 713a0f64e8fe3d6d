// SPDX-License-Identifier: GPL-3.0-or-later
// The data files of the command line: a file (or standard input, "-")
// loaded into the buffer as the screen's file loading does, with its
// format told by content unless one is given, and the buffer written to a
// file (atomically) or to standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buffer/data_format.h"
#include "cli/result.h"

struct UnitContext;

struct InputFile {
    std::string Path;                      // "-" for standard input
    std::optional<DataFormat> Format;      // told by content when not given
    uint32_t FileOffset = 0;               // binary: bytes skipped; S-record: the address at buffer offset 0
    std::optional<uint32_t> BufferOffset;  // whole pages dropped from the front afterwards
};

// What a load gave.
struct LoadedFile {
    bool Ok = false;
    DataFormat Format = DataFormat::Binary;
    std::string Problem;  // why it failed (English), when not Ok
};

// Loads the file into the buffer (BufferPages, BufferLength, LastChunkLen,
// RunningSum), reading it once, a block at a time, straight into the pages:
// beside the buffer, memory holds a bit a byte at most. Fails on a missing,
// unreadable, damaged or empty file, one larger than the buffer may hold,
// and a buffer offset past the data.
LoadedFile LoadInputFile(UnitContext& u, const InputFile& file);

// Writes the first BufferLength bytes of the buffer in `format` to `path`
// ("-": standard output); false with the reason in *problem.
bool WriteOutputFile(UnitContext& u, const std::string& path, DataFormat format, std::string* problem);

// Writes every difference, one a line ("00100 12 34": address, chip, file,
// in hex), after a comment line naming what was compared.
bool WriteDiffFile(const std::string& path, const std::string& title, const std::vector<Difference>& differences,
                   std::string* problem);
