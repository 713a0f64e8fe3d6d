// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_unit.h"

#include <new>

#include "app/screen_operator.h"

UnitContext& TheTestUnit() {
    static UnitContext unit;
    return unit;
}

Catalogue& TheTestCatalogue() {
    static Catalogue catalogue;
    return catalogue;
}

namespace {

ScreenOperator& ScreenOfTestUnit() {
    static ScreenOperator op(TheTestUnit());
    return op;
}

LoggingOperator& LoggedOfTestUnit() {
    static LoggingOperator op;
    return op;
}

}  // namespace

void ResetTestUnit() {
    UnitContext& u = TheTestUnit();
    u.~UnitContext();
    new (&u) UnitContext();
    UseScreenOperator();
}

void LoadCatalogue(UnitContext& u, void (*readSettings)(UnitContext&), const std::string& folder) {
    LoadCatalogue(u, TestCatalogue, readSettings, folder);
}

ScreenOperator& TheScreenOperator() { return ScreenOfTestUnit(); }

void UseScreenOperator() { UseScreenOperator(TheTestUnit(), ScreenOfTestUnit(), LoggedOfTestUnit()); }

void SetLinkWaitsForTest(std::chrono::milliseconds byteWait, std::chrono::milliseconds longFirstByteWait) {
    TestUnit.Settings.ByteWait = byteWait;
    TestUnit.Settings.LongFirstByteWait = longFirstByteWait;
}

void SetUnitBlockWaitForTest(std::chrono::milliseconds wait) { TestUnit.Settings.UnitBlockWait = wait; }

void RestoreLinkWaits() {
    TestUnit.Settings.ByteWait = {};
    TestUnit.Settings.LongFirstByteWait = {};
    TestUnit.Settings.UnitBlockWait = {};
}

void SetOperationPauseHookForTest(std::function<void(int)> hook) { TestUnit.Settings.Pause = std::move(hook); }

void SetPortDeviceOverride(const std::string& path) { TestUnit.PortDevice = path; }
