// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/operator.h"

namespace {

Operator*& Installed() {
    static Operator* op = nullptr;
    return op;
}

}  // namespace

Operator& TheOperator() {
    static Operator silent;
    Operator* op = Installed();
    return op ? *op : silent;
}

void SetOperator(Operator* op) { Installed() = op; }

void TellOutcome(Outcome what, Operation op) {
    Report r;
    r.What = what;
    r.Op = op;
    TheOperator().Tell(r);
}

WaitingNotice::WaitingNotice() { TheOperator().PleaseWait(); }
WaitingNotice::~WaitingNotice() { TheOperator().WaitOver(); }
