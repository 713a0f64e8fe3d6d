// SPDX-License-Identifier: GPL-3.0-or-later
// The three data file formats and how a file's format is told: by its
// content when it is read, by its name's extension when it is written.
#pragma once

#include <cstddef>
#include <string_view>

enum class DataFormat { Binary, IntelHex, Srecord };

// The format of a file that begins with `head` (its first bytes, at least
// its first line when it has one): Intel HEX when the first line is an
// Intel HEX record (":" and at least ten hex digits), S-record when it
// begins with an S record ("S" and a hex digit), else binary. A UTF-8
// byte-order mark in front of the first line (as some editors save text)
// is looked past.
DataFormat FormatOfContent(std::string_view head);

// The bytes of a UTF-8 byte-order mark at the start of `head`: 3, or 0 when
// it has none. A text file (Intel HEX, S-record) is read after them.
std::size_t ByteOrderMarkLength(std::string_view head);

// The format a file of this name is written in: Intel HEX for .hex, .ihx
// and .ihex, S-record for .s19, .s28, .s37 and .srec (either case), else
// binary.
DataFormat FormatOfName(std::string_view path);

// "bin", "hex" or "srec", as the command line names the formats; and back
// (false for another word).
const char* FormatWord(DataFormat format);
bool FormatFromWord(std::string_view word, DataFormat* format);
