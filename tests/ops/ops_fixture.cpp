// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>

#include "buffer/page_buffer.h"
#include "link/serial_line.h"
#include "ops/operation.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "tv/screen.h"

// Runs device operations against an emulated programmer, with an application that draws on a
// memory backend. SetUp brings up the screen, the application and the emulator link in that order,
// then puts a recorder between the operations and their operator; TearDown takes the pieces away
// again. Tests pick a chip, fill the page buffer and run an operation, then read the result from
// the recorder, the emulator's memory, the wire and the screen. The emulator's log lines drive
// fault injection: OnSimLog counts matching packets under the mutex that InjectOnPacket also
// takes.
const char* const kOpsTestCatalogue = [] {
    // The string is static because the returned pointer refers to its characters; a plain local
    // would leave that pointer dangling.
    static const std::string text = std::string(kSimTestCatalogue) +
                                    "4 5 256 0 3 0 8 1 1 1 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 24C256\r\n"
                                    "1 20 64 0 1 0 16 1 1 1 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 MC16W\r\n";
    return text.c_str();
}();

SimLinkOptions OpsTest::Options() {
    SimLinkOptions o;
    o.Catalogue = kOpsTestCatalogue;
    // A program that gave up in the middle of a chunk (a key, a failure)
    // leaves the emulator waiting for the rest; it gives up soon, so that
    // the next test step meets it waiting for a packet.
    o.Sim.Timings.BlockWait = std::chrono::milliseconds(300);
    o.Sim.Timings.AckWait = std::chrono::milliseconds(300);
    o.Sim.Log = [this](const std::string& line) { OnSimLog(line); };
    return o;
}

void OpsTest::SetUp() {
    ResetAppStateForTest();
    Screen() = TScreenBuffer{};
    ConsoleGotoXY(1, 1);
    ConsoleSetAttr(0x07);
    SetBackend(&backend);
    app = std::make_unique<ProgrammerApp>(TestUnit);
    app->Init();
    SimFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is tested here
    // before sim() is used. GoogleTest still calls TearDown, which therefore has to cope with a
    // null recorder.
    if (HasFatalFailure()) return;
    simForLog_ = &sim();
    CreatePageBuffer(TestUnit);
    SetOperationPauseHookForTest([this](int ms) { pauses.push_back(ms); });
    recorder = std::make_unique<RecordingOperator>(&TestUnit.Op());
    TestUnit.Speaker = recorder.get();
}

void OpsTest::TearDown() {
    // TestUnit.Speaker is a raw pointer to the recorder, so the operator is switched before the
    // recorder is destroyed.
    UseScreenOperator();
    recorder.reset();
    // Log lines that arrive while the emulator shuts down now find a null pointer and inject
    // nothing.
    simForLog_ = nullptr;
    SetOperationPauseHookForTest(nullptr);
    SetPageLimit(TestUnit, kDefaultPageLimit);
    SimFixture::TearDown();
    DestroyPageBuffer(TestUnit);
    app.reset();
    SetBackend(nullptr);
}

void OpsTest::OnSimLog(const std::string& line) {
    if (line.find("PROTOCOL VIOLATION") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    if (line.rfind("vertan-sim: packet ", 0) != 0) return;
    std::lock_guard<std::mutex> lock(triggerMu_);
    for (Trigger& t : triggers_) {
        if (line.find(t.Match) == std::string::npos) continue;
        // Equality makes a trigger fire once: with Nth 2, the first match gives Seen 1, the second
        // injects the fault, and a third gives 3 and passes. Used triggers stay in the list.
        if (++t.Seen == t.Nth)
            if (ProgrammerSim* s = simForLog_.load()) s->InjectFault(t.Fault, t.Count);
    }
}

std::vector<Outcome> OpsTest::TakeOutcomes() {
    std::vector<Outcome> out = recorder->Outcomes();
    // Clears the reports but not recorder->log, so Waited() still answers for an operation whose
    // outcomes were already taken.
    recorder->told.clear();
    return out;
}

bool OpsTest::Waited() const {
    return std::find(recorder->log.begin(), recorder->log.end(), "wait") != recorder->log.end();
}

bool OpsTest::RestartEmulator() {
    // The pointer is dropped before the restart and fetched anew after it. If the restart fails it
    // stays null, and triggers count without injecting.
    simForLog_ = nullptr;
    const bool started = link->RestartEmulator();
    if (started) simForLog_ = &sim();
    return started;
}

void OpsTest::InjectOnPacket(const std::string& match, int nth, SimFault fault, int count) {
    std::lock_guard<std::mutex> lock(triggerMu_);
    triggers_.push_back({match, nth, fault, count});
}

void OpsTest::Chip(uint8_t family, uint8_t deviceCode, int32_t units, int dataWidth, uint8_t algorithm) {
    UseChip(family, deviceCode, units, dataWidth, 1, 0, algorithm);
    UnitContext& s = TestUnit;
    s.OpSupportedProgram = s.OpSupportedErase = s.OpSupportedCompare = s.OpSupportedSecurityBit = s.OpSupportedRamTest =
        s.OpSupportedModeChange = s.OpSupportedRead = s.OpSupportedBlankCheck = s.OpSupportedReadId = 1;
}

void OpsTest::FillBuffer(const Bytes& data) {
    UnitContext& s = TestUnit;
    s.BufferPages->FreeAll();
    // 5000 bytes give two pages, with 4096 and 904 bytes copied, and LastChunkLen ends at 904.
    // Empty data appends no page and leaves LastChunkLen as it was.
    for (size_t off = 0; off < data.size(); off += kPageSize) {
        uint8_t* page = s.BufferPages->AppendPage();
        const size_t n = std::min<size_t>(kPageSize, data.size() - off);
        std::copy(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n), page);
        s.LastChunkLen = static_cast<uint16_t>(n);
    }
    s.BufferLength = static_cast<int32_t>(data.size());
}

Bytes OpsTest::BufferBytes() const {
    const UnitContext& s = TestUnit;
    Bytes out;
    for (int i = 0; i < s.BufferPages->Count(); ++i) {
        const uint8_t* page = s.BufferPages->At(i);
        out.insert(out.end(), page, page + kPageSize);
    }
    out.resize(static_cast<size_t>(std::min<int32_t>(s.BufferLength, static_cast<int32_t>(out.size()))));
    return out;
}

Bytes OpsTest::Pattern(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

uint16_t OpsTest::Sum16(const Bytes& b) { return static_cast<uint16_t>(std::accumulate(b.begin(), b.end(), 0u)); }

Bytes OpsTest::ChipBytes(size_t from, size_t n) {
    const Bytes mem = sim().Memory(TestUnit.FamilyCode, TestUnit.DeviceCode);
    if (from >= mem.size()) return {};
    return Bytes(mem.begin() + static_cast<long>(from),
                 mem.begin() + static_cast<long>(std::min(mem.size(), from + n)));
}

void OpsTest::ShortWaits() { SetLinkWaitsForTest(std::chrono::milliseconds(100), std::chrono::milliseconds(200)); }

void OpsTest::ArmResetProbe() {
    probePath_ = link->WorkFile("probe-tty");
    // symlink() fails if the name exists, so a test that arms the probe twice must unlink it in
    // between.
    ASSERT_EQ(::symlink(link->SlavePath().c_str(), probePath_.c_str()), 0);
    link->WriteWorkFile("vertan.ports", probePath_ + "\n");
}

// Without the test for an empty path, an unarmed probe would match a port whose path is empty.
bool OpsTest::LinkWasReset() const { return !probePath_.empty() && OpenPortPath(TestUnit) == probePath_; }

std::vector<HostExchange> OpsTest::HostExchanges() {
    // The cut uses the chip that is current now, so call this before choosing another one.
    return CutHostExchanges(link->HostSent(), TestUnit.FamilyCode, TestUnit.DeviceCode);
}

int OpsTest::BarCells() const {
    int n = 0;
    while (n < kBarCells && backend.Char(kBarColumn - 1 + n, kBarRow - 1) == 0xDB) ++n;
    return n;
}

std::string OpsTest::BoxText() const {
    // The information box: 40 x 9, centred on the desktop (rows 1 to 23);
    // its text stands from column 3, row 2 of the box, 34 wide, 4 rows.
    const int left = (kScreenWidth - 40) / 2 + 3;
    // The division gives 7, so the text is read from rows 10 to 13.
    const int top = 1 + (23 - 9) / 2 + 2;
    std::string text;
    for (int y = top; y < top + 4; ++y) {
        std::string line = backend.Text(left, y, 34);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) continue;
        if (!text.empty()) text += ' ';
        text += line;
    }
    return text;
}
