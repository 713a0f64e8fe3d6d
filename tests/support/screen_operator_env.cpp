// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program starts with the screen operator speaking for the test
// unit, as the screen program does: the operations' outcomes land on the
// message line (TestUnit.MessageText) whether or not a test has built an
// application. Tests of another operator install their own and put this one
// back.
#include "support/test_unit.h"

namespace {

[[maybe_unused]] const bool kScreenOperatorInstalled = [] {
    UseScreenOperator();
    return true;
}();

}  // namespace
