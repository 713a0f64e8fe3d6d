// SPDX-License-Identifier: GPL-3.0-or-later
// Intel HEX data files.
//
// Writing: 16-byte data records (type 00) for every page of the buffer,
// whole, then the end record ":00000001FF"; lines end with CR LF, digits are
// capitals. A buffer of at most 16 pages (64 KiB) is written with record
// addresses 0000, 0010, ... and nothing else. A larger one would wrap those
// 16-bit addresses, so each 64 KiB of it is preceded by an address record:
// extended segment address records (type 02, segments 0000, 1000, 2000, ...)
// up to 1 MiB, the most a segment can reach; beyond 1 MiB extended linear
// address records (type 04, upper addresses 0000, 0001, ...) throughout.
//
// Reading: data records (00) go into the buffer; extended segment (02) and
// extended linear address records (04) move the base. Addresses are taken
// relative to the first address record when that comes before any data
// record (a file placed high in the address space lands at offset 0), else
// relative to 0. Under a segment a record's offsets wrap from FFFF to 0000
// of the same segment; under a linear address, or before any address record,
// they go on past it. Start records (03, 05) and the end record (01) are
// passed over; data after the end record still loads. A line ends at CR, LF
// or CR LF, a Ctrl-Z ends the text, empty lines are passed over, blanks after
// a record too.
//
// Every record is checked: the ":", hex digits in every field, a line as
// long as its byte count says, the checksum, two bytes in an address record,
// four in a start record, a known type, and no data below the file's base.
// The first record that fails refuses the whole file: nothing it holds is
// ever half loaded into the buffer.
//
// Two records that give one buffer byte different values: the screen's
// loader keeps the last, as it always has; the command line refuses the
// file with the line of the second record, as srec_cat and the S-record
// reader do (the same value twice is taken).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

struct UnitContext;

class PageCollection;

inline constexpr char kHexEndRecord[] = ":00000001FF";

// Appends the 256 data records of one 4096-byte page to `out`, each line
// ended by CR LF. `recordAddress` is the address of the first record and is
// left at the one after the last (it wraps at 64 KiB).
void WriteHexPage(const uint8_t* page, uint16_t& recordAddress, std::string& out);

// The lines that come before page `index` of a buffer of `count` pages: none
// for a buffer of at most 16 pages, else at every 64 KiB the address record of
// the 64 KiB that starts there (see above). Lines end with CR LF.
std::string HexAddressRecordBefore(int index, int count);

// The whole file text of `pages` (none when null), piece by piece to `put`:
// for each page the address record due before it and its data records, then
// the end record. A false from `put` stops the writing; false then.
bool WriteHexRecords(const PageCollection* pages, const std::function<bool(std::string_view)>& put);

// The whole file text for `pages`: address records, data records, end record.
std::string FormatHexFile(const PageCollection& pages);

// Loads the Intel HEX file `name` (CP866, opened whole). A file that cannot
// be opened (missing, not readable, not a regular file) tells why
// (TellOpenFailure) and leaves everything as it was.
void LoadHexFile(UnitContext& u, std::string_view name);

// The same with the file-system name given apart from the CP866 name.
void LoadHexPath(UnitContext& u, const std::string& path, std::string_view name);

// What a load does with two values for one byte (see above).
enum class HexConflicts { KeepLast, Refuse };

// The load itself, on an opened stream (`path` names it in the outcome).
// Empties the buffer, then on success (FileLoaded, OpStatus 0): pages up to
// the highest byte stored, BufferLength = page count * 4096, LastChunkLen =
// bytes of the last page up to that byte, RunningSum recomputed,
// InputFileName set. Otherwise the buffer is left empty with BufferLength 0
// and RunningSum 0, LastChunkLen and InputFileName as they were:
//   OpStatus 10  FileFormatBad with the line of the first record that fails
//                (see above) and what is wrong with it (a conflict: Reason
//                names it with the file address of the byte);
//   OpStatus 1   FileNoMemory when the data reach past the page limit,
//                FileReadFailed when the medium fails.
void LoadHexStream(UnitContext& u, std::istream& in, std::string_view name, const std::string& path = {},
                   HexConflicts conflicts = HexConflicts::KeepLast);

// Saves the buffer as Intel HEX under `name` (CP866, as typed; an empty name
// does nothing), through a temporary file renamed over the target once all is
// written. Outcomes and OpStatus as for the binary save.
void SaveHexFileAs(UnitContext& u, std::string_view name);
