// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands on the buffer and its files: the working address
// range, the binary file offset, the buffer offset, loading a file chosen in
// the file dialog and saving the buffer under a typed name.
//
// Every typed number goes through ParseHex, with six hex digits: offsets
// reach the 16 MiB the page limit allows, addresses the largest chip the
// catalogue takes. A number that is not hex or lies outside its limits brings
// the same prompt back, empty, without a message. Only Cancel leaves a prompt
// without a value.
#pragma once

#include <string_view>

struct UnitContext;

// Command cmSetAddresses: asks for the start address, then the end address.
// Each must lie within the chip (at most ChipSize - 1), the end not below the
// start. Cancel at the first prompt changes nothing; Cancel at the second
// gives RangeStart back the value it had before and redraws the panel with
// it. Redraws the status panel once RangeEnd is set.
void SetAddressRange(UnitContext& u);

// Command cmFileOffset: asks for FileOffset, the number of bytes the next
// binary load skips at the start of its file.
void SetFileOffset(UnitContext& u);

// Command cmBufferOffset: asks for an offset below BufferLength and drops the
// whole pages in front of it (offset div 4096 of them). RunningSum and
// LastChunkLen stay as they were.
void SetBufferOffset(UnitContext& u);

// Command cmReadFile: the file dialog on `mask` ("*.*" from the command
// dispatch); the chosen file goes to the binary loader when FileFormat is 1,
// else to the Intel HEX loader. Cancel does nothing.
void ReadFileCommand(UnitContext& u, std::string_view mask);

// Command cmWriteFile: SaveBinaryFile when FileFormat is 1, else SaveHexFile.
void WriteFileCommand(UnitContext& u);

// Ask for a file name (at most 15 characters) and save the buffer under it,
// as raw bytes or as Intel HEX. Cancel or an empty name does nothing.
void SaveBinaryFile(UnitContext& u);
void SaveHexFile(UnitContext& u);
