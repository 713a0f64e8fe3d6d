// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program starts with the screen operator speaking for the test
// unit, as the screen program does: the operations' outcomes land on the
// message line (TestUnit.MessageText) whether or not a test has built an
// application. Tests of another operator install their own and put this one
// back.
#include "app/screen_operator.h"
#include "support/test_unit.h"

namespace {

ScreenOperator& ScreenOfTestUnit() {
    static ScreenOperator op(TheTestUnit());
    return op;
}

LoggingOperator& LoggedOfTestUnit() {
    static LoggingOperator op;
    return op;
}

[[maybe_unused]] const bool kScreenOperatorInstalled = [] {
    UseScreenOperator();
    return true;
}();

}  // namespace

ScreenOperator& TheScreenOperator() { return ScreenOfTestUnit(); }

void UseScreenOperator() { UseScreenOperator(TheTestUnit(), ScreenOfTestUnit(), LoggedOfTestUnit()); }
