// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/app_fixture.h"

#include "chips/catalogue.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/screen.h"

// Tests share TestUnit, so what an earlier test changed is set back here. The addresses must
// agree: a ChipSize of 0x8000 makes 0x7FFF the last one, in RangeEnd and EndAddress alike.
void ResetAppStateForTest() {
    UnitContext& s = TestUnit;
    s.PortIndex = 0;
    s.TurboMode = 0;
    s.FileFormat = 1;
    s.FormatText = "BIN";
    s.AutoVerify = 2;
    s.ChipIndex = 1;
    s.ChipName = "27C256";
    s.DeviceCode = 5;
    s.FamilyCode = 0;
    s.VppIndex = 0;
    s.VccIndex = 0;
    s.AlgorithmIndex = 2;
    s.VppText = "Vpp=12.50V";
    s.VccText = ", Vcc=5.00V";
    s.AlgorithmText = "QUICK PULSE";
    s.DataWidth = 8;
    s.ChipSize = 0x8000;
    s.RangeStart = 0;
    s.RangeEnd = 0x7FFF;
    s.StartAddress = 0;
    s.EndAddress = 0x7FFF;
    s.BufferLength = 0;
    s.RunningSum = 0;
    s.FileOffset = 0;
    s.InputFileName.clear();
    s.OutputFileName.clear();
    s.PacketText.clear();
    s.MessageText.clear();
    for (auto& b : s.IdBytes) b = 0;
    s.ProgressChar.assign(1, static_cast<char>(0xDB));
}

// The state is reset before the application is built on TestUnit, and the backend is in place
// before Init() runs.
void AppFixture::SetUp() {
    ResetAppStateForTest();
    Screen() = TScreenBuffer{};
    SetBackend(&backend);
    app = std::make_unique<ProgrammerApp>(TestUnit);
    app->Init();
}

void AppFixture::TearDown() {
    // The application goes while its backend is still set; the pointer is cleared next because the
    // backend dies with the fixture.
    app.reset();
    SetBackend(nullptr);
}

void AppFixture::Pump() {
    // Handling one event may queue another, so both sources are asked again each round.
    while (!backend.Empty() || app->HasPendingEvent()) {
        TEvent e;
        app->GetEvent(e);
        app->HandleEvent(e);
    }
}

// Skips GetEvent, so the command does not wait behind scripted events.
void AppFixture::Command(uint16_t command) {
    TEvent e;
    e.what = evCommand;
    e.command = command;
    app->HandleEvent(e);
}
