// SPDX-License-Identifier: GPL-3.0-or-later
// What every device operation shares: the status word, the progress and the
// ending of an operation that lost the link. Operations tell the operator
// (core/operator.h) everything they have to say; they show nothing
// themselves.
//
// The skeleton each operation follows:
//   1. the support test (a chip flag, or the data width for the file
//      variants); a refused operation tells its refusal and does nothing else;
//   2. set-up: OpStatus 0, StartAddress/EndAddress on the first chunk,
//      DoneCount 0, TotalCount the units to do;
//   3. BeginProgress (the screen: the "Сообщение" window);
//   4. the chunk loop while DoneCount < TotalCount and OpStatus is 0, with
//      Progress per chunk and the operator's stop request (the screen: a
//      waiting key press, looked at, never taken) ending it with osAborted;
//   5. EndProgress;
//   6. the outcome: success, nothing for a stop, or ExchangeFailed and a
//      link reset for a failed exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/operator.h"

struct UnitContext;

// The values of u.OpStatus.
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

// Tells the outcome `what` of `op` with its figures: the file `path` (may be
// empty), `bytes`, and the buffer sum in force (RunningSum).
void TellDone(UnitContext& u, Outcome what, Operation op, const std::string& path, int32_t bytes = 0);

// ExchangeFailed for `op`, then ResetLink.
void ReportExchangeError(UnitContext& u, Operation op);

// The operator's stop request (the screen: a key press is waiting, the key
// staying for the application; either program: a stop signal recorded).
bool KeyAbortWaiting(UnitContext& u);

// Units per chunk for the current chip: 2048 for chips wider than 8 bits
// (two bytes a unit), else 4096, so that one chunk fills one page.
int16_t ChunkUnitsForChip(const UnitContext& u);
// Bytes per address unit of the current chip: 2 above 8 data bits, else 1.
int BytesPerUnitForChip(const UnitContext& u);

// The fixed pauses of the operations (the 500 ms before each chunk read from
// a serial EEPROM, the 1 ms before each programming chunk). Tests may route
// them elsewhere (the Pause of the unit's settings) to see them without
// waiting; with no Pause set they sleep.
void OperationPause(UnitContext& u, int milliseconds);
