// The subcommands of the command line, each run with its parsed options;
// each returns the exit status (result.h).
#pragma once

#include <optional>
#include <string>

#include "cli/file_io.h"
#include "cli/session.h"

struct OutputFile {
    std::string Path;                  // "-" for standard output
    std::optional<DataFormat> Format;  // from the name when not given
};

struct ProgramOptions {
    bool Verify = true;
    bool Repeat = false;
};

int RunChips(const std::string& pattern, const std::string& catalogue, bool json);
// The serial devices, by-id names and COM ports (ports_command.cpp); 0 when
// the list was made, 3 when the device folder cannot be read.
int RunPorts(bool json);
// The environment variable that makes `vertan ports` look at a device tree
// of a test's own (its dev/ and sys/) instead of /dev and /sys.
inline constexpr char kDeviceRootVariable[] = "VERTAN_DEVICE_ROOT";
int RunRead(const DeviceOptions& device, const OutputFile& file);
int RunProgram(const DeviceOptions& device, const InputFile& file, const ProgramOptions& options);
int RunVerify(const DeviceOptions& device, const InputFile& file, const std::string& diffPath);
int RunBlankCheck(const DeviceOptions& device);
int RunErase(const DeviceOptions& device);
int RunReadId(const DeviceOptions& device);
int RunLock(const DeviceOptions& device);
int RunRamTest(const DeviceOptions& device);

// The comparison of the chip with the buffer loaded from `file`: its
// result told, --diff written when `diffPath` is not empty. Returns the
// verdict.
Verdict VerifyAgainstBuffer(Session& session, const std::string& file, const std::string& diffPath);

// "sum 3FC0" of the first `bytes` bytes of the buffer.
uint16_t BufferSumOf(int64_t bytes);

// The folder the catalogue is read from: `chosen` (--catalogue) when given,
// else the first data folder (chips/data_files.h) holding "prgplus.lst";
// empty when none does, with the folders looked in in *searched.
std::string CatalogueFolder(const std::string& chosen, std::string* searched);
