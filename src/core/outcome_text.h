// SPDX-License-Identifier: GPL-3.0-or-later
// The operations and outcomes of the operator interface in English: the
// words the command line and the session log use for them.
#pragma once

#include "core/operator.h"

// A short name of the operation ("read chip", "blank check", ...).
const char* OperationText(Operation op);

// What the outcome says, without its figures ("chip read", "file not
// found", "no answer from the programmer", ...).
const char* OutcomeText(Outcome what);

// What is wrong with a line of an Intel HEX file, in a few words.
const char* HexFaultText(HexFault fault);
