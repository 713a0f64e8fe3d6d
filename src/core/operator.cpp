// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/operator.h"

// Sends outcomes with default figures and ties a wait's end to scope.
void TellOutcome(Operator& to, Outcome what, Operation op) {
    Report r;
    r.What = what;
    r.Op = op;
    to.Tell(r);
}

WaitingNotice::WaitingNotice(Operator& op) : op_(op) { op_.PleaseWait(); }
// Runs on early returns too, so the operator must outlive this notice.
WaitingNotice::~WaitingNotice() { op_.WaitOver(); }
