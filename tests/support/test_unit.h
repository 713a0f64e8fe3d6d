// SPDX-License-Identifier: GPL-3.0-or-later
// The unit the tests of one test program drive, with the catalogue it
// selects from, and the settings the tests change on it.
//
// The program itself keeps no unit of its own: each face makes its context.
// The tests share one, as most of them drive one unit through many steps;
// the screen operator speaks for it from the start (screen_operator_env.cpp),
// so that the operations' outcomes read as the screen shows them.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "chips/catalogue.h"
#include "core/unit.h"

class ScreenOperator;

// Made on first use, so that start-up code of a test program may use them.
UnitContext& TheTestUnit();
Catalogue& TheTestCatalogue();
inline UnitContext& TestUnit = TheTestUnit();
inline Catalogue& TestCatalogue = TheTestCatalogue();

// The test unit's context made afresh (every field as at start-up, the link
// closed), with the screen operator speaking for it again.
void ResetTestUnit();

// LoadCatalogue into TestCatalogue for the test unit.
void LoadCatalogue(UnitContext& u, void (*readSettings)(UnitContext&) = nullptr, const std::string& folder = {});

// The screen operator of the test unit; UseScreenOperator makes it speak for
// the unit again (after a test used another).
ScreenOperator& TheScreenOperator();
void UseScreenOperator();

// The link's waits of the test unit (a silent programmer then costs little
// per attempt); RestoreLinkWaits puts back the link's constants.
void SetLinkWaitsForTest(std::chrono::milliseconds byteWait, std::chrono::milliseconds longFirstByteWait);
void SetUnitBlockWaitForTest(std::chrono::milliseconds wait);
void RestoreLinkWaits();

// The operations' pauses of the test unit go to `hook` (empty: they sleep).
void SetOperationPauseHookForTest(std::function<void(int)> hook);

// The device the test unit's ports name (empty: PortDevicePath's rule).
void SetPortDeviceOverride(const std::string& path);
