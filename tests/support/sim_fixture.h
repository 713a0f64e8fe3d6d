// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated programmer on a real pseudo-terminal, for tests of the link
// and of the device operations.
//
// SimLink sets up, in this order: a temporary working directory (made the
// current one), a chip list "prgplus.lst" in it, a pseudo-terminal, the
// emulator on its master side on its own thread, "vertan.ports" naming the
// slave side as COM1, and the TestUnit fields the link reads (PortIndex 0,
// TurboMode 0, PacketText, StatusBuf/StatusLen, RunningSum, SumFlag,
// MessageText), and the unit's block wait that the link resynchronises by,
// made the emulator's. With OpenLink it then calls ResetLink, as start-up
// does. The destructor closes the link, stops the emulator, puts the old
// working directory and the link's waits back and removes the directory.
//
// SimFixture is the GoogleTest fixture around it. It fails a test whose run
// made the emulator complain about a byte of the program, unless the test
// called AllowComplaints().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "programmer_sim.h"
#include "sim_pty.h"
#include "support/test_unit.h"

// The chip list the link and operation tests use (one line per chip type):
//   1  27C256    EPROM  dev  5   32K x8     7  29C010    FLASH  dev 16  128K x8 (options)
//   2  2764      EPROM  dev  3    8K x8     8  29C020    FLASH  dev 17  256K x8
//   3  27C1024   EPROM  dev 19   64K x16    9  W29EE011  FLASH  dev 30  128K x8 (options)
//   4  AT89C51   MICRO  dev 10    4K x8    10  6264      SRAM   dev  8    8K x8
//   5  AT89C52   MICRO  dev 11    8K x8    11  24C02     *SEEPROM dev 3  256 x8
//   6  28F512    FLASH  dev 15   64K x8    12  PIC16F84  *PIC   dev  3    1K x14
//                                          13  AT90S8515 *AVR   dev  4    8K x8
extern const char* const kSimTestCatalogue;

struct SimLinkOptions {
    SimOptions Sim = DefaultOptions();
    std::string Catalogue = kSimTestCatalogue;  // text of "prgplus.lst"
    std::string PartBase;                       // text of "schf.lst"; not written when empty
    bool OpenLink = true;                       // ResetLink at the end of set-up

    // Fast timings (no slow operations), wire recorded, log kept in memory.
    static SimOptions DefaultOptions();
    // The text of a file of the sample data in data/ ("prgplus.lst",
    // "schf.lst"), for tests that run on the shipped catalogue.
    static std::string SampleFile(const std::string& name);
};

class SimLink {
public:
    explicit SimLink(SimLinkOptions options = {});
    ~SimLink();
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // Empty when set-up worked, else what failed.
    const std::string& Error() const { return error_; }
    ProgrammerSim& Sim() { return *sim_; }
    const std::string& SlavePath() const { return pty_.SlavePath; }
    const std::string& WorkDir() const { return dir_; }
    std::string WorkFile(const std::string& name) const { return dir_ + "/" + name; }
    // Writes a file into the working directory.
    void WriteWorkFile(const std::string& name, const std::string& text) const;

    // Waits until the emulator has taken every byte the program sent and
    // waits for the next packet (see ProgrammerSim::WaitIdle).
    bool Settle() const;

    // The emulator ends and a new one starts on a new pseudo-terminal, with
    // fresh memories; the program's end of the old one hangs up. Neither
    // "vertan.ports" nor the link is touched. False with Error() set when
    // the new one cannot start.
    bool RestartEmulator();
    // Clears the mark of exclusive use a killed program left on the
    // pseudo-terminal, as vertan-sim does once a second.
    void ReleaseAbandonedExclusive() const;

    // The bytes on the wire so far, one direction only.
    std::vector<uint8_t> HostSent() const;
    std::vector<uint8_t> SimSent() const;

private:
    bool StartEmulator();

    SimOptions simOptions_;
    std::string error_;
    std::string dir_;
    std::string oldDir_;
    SimPty pty_;
    std::unique_ptr<ProgrammerSim> sim_;
    long sentBefore_ = 0;  // LinkBytesSent(TestUnit) when the emulator started
};

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Override to change the set-up of one test class.
    virtual SimLinkOptions Options() { return {}; }

    ProgrammerSim& sim() { return link->Sim(); }
    // A run whose complaints are expected (a test of the program misbehaving).
    void AllowComplaints() { complaintsAllowed = true; }

    // Puts a chip of the test catalogue into the TestUnit fields the packet
    // reads (DeviceCode, FamilyCode, VppIndex, VccIndex, AlgorithmIndex,
    // DataWidth, ChipSize, range and the option fields).
    static void UseChip(uint8_t family, uint8_t deviceCode, int32_t units, int dataWidth = 8, uint8_t vpp = 1,
                        uint8_t vcc = 0, uint8_t algorithm = 1);

    std::unique_ptr<SimLink> link;
    bool complaintsAllowed = false;
};
