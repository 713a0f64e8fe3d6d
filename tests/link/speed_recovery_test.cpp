// SPDX-License-Identifier: GPL-3.0-or-later
// A unit at the other line speed is found again: a packet that gets no
// answer the unit sends is followed by the speed toggle at the other speed,
// and then goes again. Against the emulator, which garbles both ways while
// the two speeds differ, and against a unit that stays silent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/session_log.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes PacketOf(uint8_t operation) {
    const uint8_t keep = TestUnit.OperationCode;
    TestUnit.OperationCode = operation;
    const CommandPacket p = BuildCommandPacket(TestUnit);
    TestUnit.OperationCode = keep;
    return {p.begin(), p.end()};
}

Bytes Times(const Bytes& b, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

class SpeedRecoveryTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // A garbled packet makes the emulator note stray bytes: expected here.
        AllowComplaints();
        UseChip(0, 5, 0x8000);  // 27C256
        SetLinkWaitsForTest(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
        SetUnitBlockWaitForTest(std::chrono::milliseconds(150));
    }
    void TearDown() override {
        sessionLog_.Close();
        TestUnit.Log = nullptr;
        SimFixture::TearDown();
    }

    // Both sides at 57600, then the program forgets it, as a program killed
    // there and started again does: the unit stays at 57600, the line is
    // set to 9600.
    void UnitLeftAtTurbo() {
        SelectSpeed(TestUnit, LinkSpeed::Baud57600);
        ASSERT_EQ(TestUnit.TurboMode, 1);
        ASSERT_TRUE(link->Settle());
        ASSERT_EQ(sim().Baud(), 57600);
        CloseLink(TestUnit);
        TestUnit.TurboMode = 0;
        ResetLink(TestUnit);
        ASSERT_EQ(LineSpeed(TestUnit), 9600);
        sim().ClearWire();
    }

    std::string LogText() {
        sessionLog_.Close();
        std::ifstream in(link->WorkFile("session.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void OpenLog() {
        std::string error;
        ASSERT_TRUE(sessionLog_.Open(link->WorkFile("session.log"), false, &error)) << error;
        TestUnit.Log = &sessionLog_;
    }

    SessionLog sessionLog_;

    // A read of the first 256 bytes; true when the block came right.
    bool ReadFirstPage(Bytes& out) {
        TestUnit.OperationCode = opRead;
        TestUnit.StartAddress = 0;
        TestUnit.EndAddress = 255;
        out.assign(256, 0);
        uint16_t total = 0;
        return SendCommand(TestUnit) == 0 && ReceiveBlock(TestUnit, out, 1, total) == 0;
    }
};

}  // namespace

TEST_F(SpeedRecoveryTest, AUnitLeftAtTurboIsFoundAndThePacketGoesAgain) {
    Bytes memory(0x8000);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 13 + 5);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    UnitLeftAtTurbo();
    OpenLog();

    Bytes page;
    ASSERT_TRUE(ReadFirstPage(page));
    EXPECT_EQ(page, Bytes(memory.begin(), memory.begin() + 256));
    EXPECT_EQ(TestUnit.TurboMode, 0);
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    // The wire at the program's end: three reads at 9600 that the unit
    // cannot make out, the toggle at 57600 (accepted at once), the read
    // again at 9600.
    const Bytes host = link->HostSent();
    const Bytes read = PacketOf(opRead);
    const Bytes toggle = PacketOf(opSpeedToggle);
    Bytes expected = Times(read, 3);
    expected.insert(expected.end(), toggle.begin(), toggle.end());
    expected.insert(expected.end(), read.begin(), read.end());
    ASSERT_GE(host.size(), expected.size());
    EXPECT_EQ(Bytes(host.begin(), host.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(TestUnit.OperationCode, opRead);
    EXPECT_FALSE(LinkOutOfStep(TestUnit));

    const std::string log = LogText();
    EXPECT_NE(log.find("no answer from the programmer at 9600 baud: the speed toggle goes out at 57600"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the programmer answered at 57600 baud and runs at 9600 again"), std::string::npos) << log;
}

TEST_F(SpeedRecoveryTest, AUnitRestartedUnderTurboIsFoundAgain) {
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    ASSERT_EQ(TestUnit.TurboMode, 1);
    // A fresh unit behind the port, at 9600; the program still at 57600.
    ASSERT_TRUE(link->RestartEmulator()) << link->Error();
    link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n");
    ResetLink(TestUnit);
    ASSERT_EQ(LineSpeed(TestUnit), 57600);
    AllowComplaints();

    Bytes page;
    ASSERT_TRUE(ReadFirstPage(page));
    EXPECT_EQ(page, Bytes(256, 0xFF));  // the fresh unit's erased memory
    EXPECT_EQ(TestUnit.TurboMode, 1);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 57600);
    EXPECT_EQ(sim().Stats().SpeedToggles, 1);
}

TEST_F(SpeedRecoveryTest, TheSpeedMenusOwnToggleFindsTheUnit) {
    // The unit at 57600, the program at 9600 asks for 57600: its toggle at
    // 9600 is not understood; the unit is brought to 9600 and the toggle
    // then takes both sides to 57600.
    UnitLeftAtTurbo();
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    EXPECT_EQ(TestUnit.TurboMode, 1);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 57600);
    EXPECT_EQ(sim().Stats().SpeedToggles, 3);  // the first toggle, the one found, this one
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);

    // And back to 9600 by the menu, from a unit restarted at 9600 meanwhile.
    ASSERT_TRUE(link->RestartEmulator()) << link->Error();
    link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n");
    ResetLink(TestUnit);
    SelectSpeed(TestUnit, LinkSpeed::Baud9600);
    EXPECT_EQ(TestUnit.TurboMode, 0);
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);
}

TEST_F(SpeedRecoveryTest, OnlyAnAnswerTheUnitCannotHaveSentLooksForIt) {
    // What came back of the three attempts decides. A refusal (01) or an
    // acceptance is the unit at this speed; silence or noise is not.
    struct Case {
        const char* Name;
        SimFault Fault;
        bool Toggled;
    };
    const Case cases[] = {
        {"refused three times", SimFault::RefusePacket, false},
        {"silent three times", SimFault::NoReply, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sim().ClearWire();
        sim().InjectFault(c.Fault, 3);
        TestUnit.OperationCode = opSelectChip;
        EXPECT_EQ(SendCommand(TestUnit), 1);
        ASSERT_TRUE(link->Settle());
        const Bytes expected =
            c.Toggled ? [] {
                Bytes b = Times(PacketOf(opSelectChip), 3);
                const Bytes t = Times(PacketOf(opSpeedToggle), 3);
                b.insert(b.end(), t.begin(), t.end());
                return b;
            }()
                      : Times(PacketOf(opSelectChip), 3);
        EXPECT_EQ(link->HostSent(), expected);
        EXPECT_EQ(sim().Baud(), 9600);
        EXPECT_EQ(LineSpeed(TestUnit), 9600);
        sim().ClearFaults();
        // The line works at once, at the speed it had.
        EXPECT_EQ(SendCommand(TestUnit), 0);
    }
}

TEST_F(SpeedRecoveryTest, ALineThatAnswersPaysNothing) {
    sim().InjectFault(SimFault::RefusePacket, 2);
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), Times(PacketOf(opSelectChip), 3));
    EXPECT_EQ(sim().Stats().SpeedToggles, 0);
}

TEST_F(SpeedRecoveryTest, APortThatCannotBeOpenedFailsAtOnce) {
    link->WriteWorkFile("vertan.ports", "/nonexistent/vertan-tty\n");
    CloseLink(TestUnit);
    ResetLink(TestUnit);
    ASSERT_EQ(OpenPortPath(TestUnit), "");
    OpenLog();
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 1);
    EXPECT_EQ(LogText().find("speed toggle"), std::string::npos);
}
