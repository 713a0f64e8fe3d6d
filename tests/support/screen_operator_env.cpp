// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program starts with the screen operator in force, as the screen
// program does: the operations' outcomes land on the message line
// (AppState.MessageText) whether or not a test has built an application.
// Tests of another operator install their own and put this one back.
#include "app/screen_operator.h"

namespace {

[[maybe_unused]] const bool kScreenOperatorInstalled = [] {
    UseScreenOperator();
    return true;
}();

}  // namespace
