// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sim_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/unit.h"
#include "link/serial_line.h"
#include "support/test_unit.h"

// Columns: family, device code, size K, Vpp, algorithm, Vcc, data width,
// program, erase, compare, security bit, RAM test, mode change, read, blank
// check, read id, eight reserved, option; then the name.
const char* const kSimTestCatalogue =
    "0 5 32 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 27C256\r\n"
    "0 3 8 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 2764\r\n"
    "0 19 64 1 1 0 16 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 27C1024\r\n"
    "1 10 4 0 1 0 8 1 1 1 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 AT89C51\r\n"
    "1 11 8 0 1 0 8 1 1 1 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 AT89C52\r\n"
    "2 15 64 0 3 0 8 1 1 1 0 0 0 1 1 1 0 0 0 0 0 0 0 0 1 28F512\r\n"
    "2 16 128 1 0 1 8 1 1 1 0 0 0 1 1 1 0 0 0 0 0 0 0 0 0 29C010\r\n"
    "2 17 256 1 0 1 8 1 1 1 0 0 0 1 1 1 0 0 0 0 0 0 0 0 0 29C020\r\n"
    "2 30 128 0 2 0 8 1 1 1 0 0 0 1 1 1 0 0 0 0 0 0 0 0 1 W29EE011\r\n"
    "3 8 8 0 0 0 8 1 0 1 0 1 0 1 0 0 0 0 0 0 0 0 0 0 0 6264\r\n"
    "4 3 2 0 3 0 8 1 1 1 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 24C02\r\n"
    "5 3 1 0 0 0 8 1 1 1 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 PIC16F84\r\n"
    "6 4 8 0 0 0 8 1 1 1 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 AT90S8515\r\n";

SimOptions SimLinkOptions::DefaultOptions() {
    SimOptions o;
    o.Timings = FastSimTimings();
    o.RecordWire = true;
    // Keep the log in memory; complaints still go to stderr through it.
    o.Log = [](const std::string& line) {
        // Other log lines are dropped by this callback.
        if (line.find("PROTOCOL VIOLATION") != std::string::npos) fprintf(stderr, "%s\n", line.c_str());
    };
    return o;
}

// A file that cannot be opened gives an empty string, not an error, so a wrong name shows up later
// as an empty catalogue or part base.
std::string SimLinkOptions::SampleFile(const std::string& name) {
    std::ifstream in(std::string(VERTAN_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The steps depend on each other: the chip list must exist before the emulator loads it, and the
// slave's name is known only once the pseudo-terminal is open. A failed step sets error_ and
// returns early, leaving the TestUnit fields untouched and the link unopened.
SimLink::SimLink(SimLinkOptions options) {
    char tmpl[] = "/tmp/vertan-sim-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    oldDir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    WriteWorkFile("prgplus.lst", options.Catalogue);
    if (!options.PartBase.empty()) WriteWorkFile("schf.lst", options.PartBase);

    options.Sim.CataloguePath = WorkFile("prgplus.lst");
    simOptions_ = options.Sim;
    if (!StartEmulator()) return;
    WriteWorkFile("vertan.ports", pty_.SlavePath + "\n");

    UnitContext& s = TestUnit;
    s.PortIndex = 0;
    s.TurboMode = 0;
    s.PacketText.clear();
    s.MessageText.clear();
    for (auto& b : s.StatusBuf) b = 0;
    s.StatusLen = 0;
    s.RunningSum = 0;
    s.SumFlag = 0;
    s.SpeedDropped = 0;
    // The order matters: RestoreLinkWaits also clears UnitBlockWait, so calling it second would
    // wipe out the emulator's value set on the next line.
    RestoreLinkWaits();
    SetUnitBlockWaitForTest(options.Sim.Timings.BlockWait);
    // TestUnit is shared by the tests of a program, so a link left from an earlier one is closed
    // before ResetLink works with the new port file.
    CloseLink(TestUnit);
    if (options.OpenLink) ResetLink(TestUnit);
}

bool SimLink::StartEmulator() {
    sim_ = std::make_unique<ProgrammerSim>(simOptions_);
    std::string why;
    if (!sim_->LoadCatalogue(&why)) {
        error_ = "catalogue: " + why;
        return false;
    }
    if (!OpenSimPty(pty_, &why)) {
        error_ = why;
        return false;
    }
    sim_->Start(pty_.Master, SimLine::Kind::PtyMaster);
    // The unit's byte count can already be above zero from earlier links. With 120 here and 150
    // later, Settle waits for the 30 bytes meant for this emulator.
    sentBefore_ = LinkBytesSent(TestUnit);
    return true;
}

bool SimLink::Settle() const {
    return sim_->WaitIdle(std::chrono::milliseconds(5000), LinkBytesSent(TestUnit) - sentBefore_);
}

bool SimLink::RestartEmulator() {
    sim_->Stop();
    // The local copy keeps the old pseudo-terminal open while StartEmulator fills pty_; it is
    // closed below even when the new start fails.
    SimPty old = pty_;
    pty_ = SimPty{};
    // The new one first, so that it cannot get the old one's name.
    const bool started = StartEmulator();
    CloseSimPty(old);
    return started;
}

// The leading :: is needed: inside the class the plain name finds this member, which takes no
// argument.
void SimLink::ReleaseAbandonedExclusive() const { ::ReleaseAbandonedExclusive(pty_.KeepSlave); }

// Also runs after a set-up that stopped halfway, hence the checks for a missing emulator and empty
// paths. The working directory is put back before dir_ is removed, and the error_code overloads
// keep file system errors from throwing out of a destructor.
SimLink::~SimLink() {
    CloseLink(TestUnit);
    RestoreLinkWaits();
    if (sim_) sim_->Stop();
    CloseSimPty(pty_);
    std::error_code ec;
    if (!oldDir_.empty()) std::filesystem::current_path(oldDir_, ec);
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void SimLink::WriteWorkFile(const std::string& name, const std::string& text) const {
    std::ofstream out(WorkFile(name), std::ios::binary);
    out << text;
}

// Filters the emulator's wire record, so it depends on RecordWire, which DefaultOptions turns on.
std::vector<uint8_t> SimLink::HostSent() const {
    std::vector<uint8_t> out;
    for (const auto& w : sim_->Wire())
        if (w.Dir == WireDir::HostToSim) out.push_back(w.Byte);
    return out;
}

std::vector<uint8_t> SimLink::SimSent() const {
    std::vector<uint8_t> out;
    for (const auto& w : sim_->Wire())
        if (w.Dir == WireDir::SimToHost) out.push_back(w.Byte);
    return out;
}

void SimFixture::SetUp() {
    link = std::make_unique<SimLink>(Options());
    // A fatal failure here makes GoogleTest skip the test body.
    ASSERT_EQ(link->Error(), "");
}

void SimFixture::TearDown() {
    if (link && !complaintsAllowed) {
        const auto complaints = link->Sim().Complaints();
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(complaints.empty()) << "the emulator complained: " << complaints.front();
    }
    link.reset();
}

void SimFixture::UseChip(uint8_t family, uint8_t deviceCode, int32_t units, int dataWidth, uint8_t vpp, uint8_t vcc,
                         uint8_t algorithm) {
    UnitContext& s = TestUnit;
    s.FamilyCode = family;
    s.DeviceCode = deviceCode;
    s.VppIndex = vpp;
    s.VccIndex = vcc;
    s.AlgorithmIndex = algorithm;
    s.ChipOption = 0;
    s.VppOptionFlag = s.AlgorithmOptionFlag = s.VccOptionFlag = 0;
    // For these device codes, whatever the family, the values passed in move to the option flags
    // and the index fields get fixed values. UseChip(2, 16, 131072, 8, 1, 1, 0) gives flags Vpp 1,
    // algorithm 0, Vcc 1 and indexes 3, 3, 0.
    if (deviceCode == 15 || deviceCode == 16 || deviceCode == 30) {
        s.VppOptionFlag = vpp;
        s.AlgorithmOptionFlag = algorithm;
        s.VccOptionFlag = vcc;
        s.VppIndex = 3;
        s.AlgorithmIndex = 3;
        s.VccIndex = 0;
    }
    s.DataWidth = static_cast<int16_t>(dataWidth);
    s.ChipSize = units;
    s.RangeStart = 0;
    // Both ranges include their last address: 32768 units run from 0 to 32767.
    s.RangeEnd = units - 1;
    s.StartAddress = 0;
    s.EndAddress = units - 1;
}
