// What every device operation shares: the status word, the progress bar, the
// operation window and the ending of an operation that lost the link.
//
// The skeleton each operation follows:
//   1. the support test (a chip flag, or the data width for the file
//      variants); a refused operation shows its text and does nothing else;
//   2. set-up: OpStatus 0, StartAddress/EndAddress on the first chunk,
//      DoneCount 0, TotalCount the units to do, ProgressShown 0, the name;
//   3. the "Сообщение" window and the console cursor on its track;
//   4. the chunk loop while DoneCount < TotalCount and OpStatus is 0, with the
//      bar advanced per chunk and a waiting key press (looked at, never
//      taken) ending it with osAborted;
//   5. the window disposed of;
//   6. the report: the success text, nothing for a key, or
//      "Ошибка обмена данными" and a link reset for a failed exchange.
// The event loop stands still while an operation runs: the bar is written
// through the console output, which reaches the screen at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ProgrammerApp;

// The values of AppState.OpStatus.
enum OperationStatus : int16_t {
    osDone = 0,
    osExchangeFailed = 1,  // a command or data exchange failed after its retries
    osBlockRefused = 2,    // a data block to the programmer was refused three times
    osNoBlockStatus = 3,   // the status block after a data block did not arrive
    osCancelled = 5,       // cancelled at a compare difference, a write error, a check's status missing
    osNotReady = 6,        // the programmer did not report itself ready for programming
    osNegative = 8,        // negative verdict of a check
    osAborted = 9,         // a key press; in the file operations also a short file read or write
    osNoMemory = 10,       // no room for another page
};

// The bar's track in screen coordinates (1-based), 32 cells wide.
inline constexpr int kBarColumn = 25;
inline constexpr int kBarRow = 16;
inline constexpr int kBarCells = 32;

// One step of the progress bar after the caller has updated DoneCount:
// ProgressCells := trunc(DoneCount / TotalCount * 32), plus 1 while below 32;
// ProgressChar written (ProgressCells - ProgressShown) times at the console
// cursor; ProgressShown := ProgressCells.
void ProgressBarStep();

// Writes the ProgressShown cells again from the start of the track, the
// cursor ending behind them: a box shown during an operation covers the
// track, and the window draws it empty again when the box closes.
void RedrawProgressBar();

// Opens the operation window for OperationName and puts the console cursor
// at the start of its track.
void OpenOperationWindow(ProgrammerApp* App);

// "Ошибка обмена данными" on the message line, then ResetLink.
void ReportExchangeError(ProgrammerApp* App);

// True when a key press is waiting (the key stays for the application), or
// when a stop signal has been recorded: the program is asked to end, and an
// operation ends where a key would end it.
bool KeyAbortWaiting();

// Units per chunk for the current chip: 2048 for chips wider than 8 bits
// (two bytes a unit), else 4096, so that one chunk fills one page.
int16_t ChunkUnitsForChip();
// Bytes per address unit of the current chip: 2 above 8 data bits, else 1.
int BytesPerUnitForChip();

// A value as exactly `digits` upper-case hex digits, the lowest ones kept.
std::string HexDigits(uint32_t value, int digits);

// The fixed pauses of the operations (the 500 ms before each chunk read from
// a serial EEPROM, the 1 ms before each programming chunk). Tests may route
// them elsewhere to see them without waiting; a null hook sleeps again.
void OperationPause(int milliseconds);
void SetOperationPauseHookForTest(std::function<void(int)> hook);

// Texts every operation may show (CP866).
const std::string& MsgExchangeError();     // "Ошибка обмена данными"
const std::string& MsgBufferEmpty();       // "Ошибка ! Буфер пуст"
const std::string& MsgNotSupported();      // "Операция не поддерживается " (no-break space)
const std::string& MsgProgrammingError();  // "Ошибка программирования"
// "Операция \"<what>\" не поддерживается" and the no-break space.
std::string NotSupportedText(const char* whatUtf8);
