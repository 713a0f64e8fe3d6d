// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_unit.h"

#include <new>

// Holds the unit and catalogue shared by a test program as function-local statics, built on first
// call, so initialisers in other source files can use them in any order. The setters write to that
// unit's settings.
UnitContext& TheTestUnit() {
    static UnitContext unit;
    return unit;
}

Catalogue& TheTestCatalogue() {
    static Catalogue catalogue;
    return catalogue;
}

void ResetTestUnit() {
    UnitContext& u = TheTestUnit();
    // Rebuilding in place keeps the address, so the TestUnit reference stays valid; the catalogue
    // is untouched.
    u.~UnitContext();
    new (&u) UnitContext();
    UseScreenOperator();
}

void LoadCatalogue(UnitContext& u, void (*readSettings)(UnitContext&), const std::string& folder) {
    // Four arguments pick the overload that takes a catalogue, not this one again.
    LoadCatalogue(u, TestCatalogue, readSettings, folder);
}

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
