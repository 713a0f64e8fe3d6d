// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/outcome_text.h"

// Turns operations, outcomes and Intel HEX faults into short English phrases through three
// independent lookups. The session log joins the first two, as in "erase: erased", and appends the
// figures itself, so the phrases end without punctuation. The pointers lead to string literals:
// they stay valid for the whole run and must be neither freed nor changed. No switch has a
// default, so a value without a case drops to the return below it, and a compiler that checks enum
// switches can report a forgotten enumerator.
const char* OperationText(Operation op) {
    switch (op) {
    case Operation::None: return "none";
    case Operation::ReadChip: return "read chip";
    case Operation::ReadChipToFile: return "read chip to file";
    case Operation::Program: return "program";
    case Operation::ProgramFromFile: return "program from file";
    // The phrase differs from the enumerator: with a total of 8192, the log's progress line for
    // Compare reads "verify: begins, 8192 units".
    case Operation::Compare: return "verify";
    case Operation::BlankCheck: return "blank check";
    case Operation::Erase: return "erase";
    case Operation::SecurityBit: return "security bit";
    case Operation::ReadId: return "read id";
    case Operation::RamTest: return "RAM test";
    case Operation::SelectChip: return "select chip";
    case Operation::SelectSpeed: return "select speed";
    case Operation::SelectPort: return "select port";
    case Operation::LoadFile: return "load file";
    case Operation::SaveFile: return "save file";
    }
    // Text rather than null, because LoggingOperator builds a std::string straight from the
    // result.
    return "unknown operation";
}

// Says only how the operation ended; the session log adds the details, so PortUnavailable with
// port 0 is logged as "port unavailable port=COM1".
const char* OutcomeText(Outcome what) {
    switch (what) {
    case Outcome::NotSupported: return "not allowed for this chip";
    case Outcome::NotSupportedWide: return "not allowed for chips wider than 8 bits";
    case Outcome::BufferEmpty: return "the buffer is empty";
    case Outcome::ExchangeFailed: return "exchange with the programmer failed";
    case Outcome::PortUnavailable: return "port unavailable";
    case Outcome::Blank: return "blank";
    case Outcome::NotBlank: return "not blank";
    case Outcome::RamTestPassed: return "RAM test passed";
    case Outcome::RamTestFailed: return "RAM test failed";
    case Outcome::Erased: return "erased";
    case Outcome::EraseFailed: return "erase failed";
    case Outcome::SecurityBitSet: return "security bit set";
    case Outcome::SecurityBitFailed: return "security bit not set";
    case Outcome::IdRead: return "identification read";
    case Outcome::ChipRead: return "chip read";
    case Outcome::ReadNoMemory: return "not enough memory for the chip";
    case Outcome::ChipSaved: return "chip saved to the file";
    case Outcome::Programmed: return "programmed";
    case Outcome::ProgrammingFailed: return "programming failed";
    case Outcome::VerifyEqual: return "equal";
    case Outcome::VerifyDiffers: return "differs";
    case Outcome::FileNotFound: return "file not found";
    case Outcome::FileNoAccess: return "no access to the file";
    case Outcome::FileNotRegular: return "not a regular file";
    case Outcome::FileOpenFailed: return "file cannot be opened";
    case Outcome::FileLoaded: return "file loaded";
    case Outcome::FileNoMemory: return "file too large for the buffer";
    case Outcome::FileNoData: return "file holds no data";
    case Outcome::FileReadFailed: return "file cannot be read";
    case Outcome::FileFormatBad: return "file damaged";
    case Outcome::FileSaved: return "file saved";
    case Outcome::FileWriteFailed: return "file cannot be written";
    }
    // LoggingOperator::Tell appends this result to a std::string, so it must not be null either.
    return "unknown outcome";
}

// The Digit cases tell the fields of a record apart: in ":10010000" the "10" is the byte count,
// "0100" the address and "00" the type.
const char* HexFaultText(HexFault fault) {
    switch (fault) {
    case HexFault::NoColon: return "no \":\" at the start";
    case HexFault::DigitCount: return "not a hex digit in the byte count";
    case HexFault::DigitAddress: return "not a hex digit in the address";
    case HexFault::DigitType: return "not a hex digit in the record type";
    case HexFault::DigitData: return "not a hex digit in the data";
    case HexFault::DigitSum: return "not a hex digit in the checksum";
    case HexFault::Short: return "line cut short";
    case HexFault::Long: return "characters after the checksum";
    case HexFault::Sum: return "checksum wrong";
    case HexFault::Length: return "record of the wrong length";
    case HexFault::Type: return "unknown record type";
    case HexFault::BelowBase: return "data below the first address";
    }
    // A value without a case still reads as a fault.
    return "damaged record";
}
