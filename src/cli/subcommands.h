// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands of the command line, each run with its parsed options;
// each returns the exit status (result.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/file_io.h"
#include "cli/session.h"
#include "ops/blank_chunks.h"

struct UnitContext;

struct OutputFile {
    std::string Path;                  // "-" for standard output
    std::optional<DataFormat> Format;  // from the name when not given
};

struct ProgramOptions {
    bool Verify = true;
    bool Repeat = false;
    bool SkipBlank = true;   // leave out all-0xFF chunks where the chip allows it (--no-skip: never)
    std::string BackupPath;  // --backup: the whole chip into this file first; empty: none
};

int RunChips(const std::string& pattern, const std::string& catalogue, bool json);
// vertan chips --check: the findings of the catalogue check, one a line.
int RunCatalogueCheck(const std::string& catalogue, bool json);
// The serial devices, by-id names and COM ports (ports_command.cpp); 0 when
// the list was made, 3 when the device folder cannot be read.
int RunPorts(bool json);
// The environment variable that makes `vertan ports` look at a device tree
// of a test's own (its dev/ and sys/) instead of /dev and /sys.
inline constexpr char kDeviceRootVariable[] = "VERTAN_DEVICE_ROOT";
// check: every chunk read until two readings agree (ReadChunkChecked).
int RunRead(const DeviceOptions& device, const OutputFile& file, bool check = false);
int RunProgram(const DeviceOptions& device, const InputFile& file, const ProgramOptions& options);
int RunVerify(const DeviceOptions& device, const InputFile& file, const std::string& diffPath, bool map = false);
int RunBlankCheck(const DeviceOptions& device, bool map = false);
int RunErase(const DeviceOptions& device);
int RunReadId(const DeviceOptions& device);
int RunLock(const DeviceOptions& device);
int RunRamTest(const DeviceOptions& device);

// The comparison of the chip with the buffer loaded from `file`: its
// result told, every difference written to `diff` (--diff, opened before
// the line) unless it is null. Returns the verdict.
Verdict VerifyAgainstBuffer(Session& session, const std::string& file, OutputTarget* diff, bool map = false);

// The chip map of a result (--map): the picture and its characters, one
// chunk of `unitsPerChunk` units from the result's range start each.
void AttachChipMap(UnitContext& u, OperationResult& r, const std::vector<ChunkState>& chunks, uint32_t unitsPerChunk);

// The chip (its range as u holds it) read into the buffer and
// written to `target` (opened before the line) in `format`: `r` (a result
// of s.NewResult) gets the figures or the failure. Used by read and by
// program --backup. With check every chunk is read until two readings
// agree, and the result says so.
void ReadChipIntoFile(Session& s, OperationResult& r, OutputTarget& target, DataFormat format, bool check = false);

// "sum 3FC0" of the first `bytes` bytes of the buffer.
uint16_t BufferSumOf(UnitContext& u, int64_t bytes);
