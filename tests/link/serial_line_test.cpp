// SPDX-License-Identifier: GPL-3.0-or-later
// The link routines against the emulator: reset, port and speed commands,
// the speed reset at exit, and a port that cannot be opened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/screen_operator.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "support/app_fixture.h"
#include "support/recording_operator.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"
#include "support/thread_sleeps.h"
#include "text/cp866.h"

namespace {

using Bytes = std::vector<uint8_t>;

class LineTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        UseChip(0, 5, 0x8000);
        TestUnit.Speaker = &recorder;
    }
    void TearDown() override {
        UseScreenOperator();
        SimFixture::TearDown();
    }
    // Puts bytes on the line from the programmer's side and waits until the
    // program's end has them.
    void BytesWaiting(const Bytes& bytes) {
        sim().SendRaw(bytes);
        ASSERT_TRUE(WaitForByte(TestUnit, std::chrono::seconds(2)));
    }

    // What the link told, on its way to the screen operator.
    RecordingOperator recorder{&TestUnit.Op()};
};

}  // namespace

TEST_F(LineTest, ResetLinkEmptiesTheReceiveQueue) {
    // More than the port reads in one go: some still in the kernel's queue.
    sim().SendRaw(Bytes(3000, 0xA1));
    ASSERT_TRUE(WaitForByte(TestUnit, std::chrono::seconds(2)));
    ResetLink(TestUnit);
    EXPECT_EQ(DataReady(TestUnit), 0);
    BytesWaiting({0xA2});
    uint8_t b = 0;
    EXPECT_EQ(ReceiveByte(TestUnit, b), 0);
    EXPECT_EQ(b, 0xA2);
}

TEST_F(LineTest, ResetLinkWithNothingWaitingTakesNothing) {
    ResetLink(TestUnit);
    EXPECT_EQ(DataReady(TestUnit), 0);
    BytesWaiting({0x33});
    uint8_t b = 0;
    EXPECT_EQ(ReceiveByte(TestUnit, b), 0);
    EXPECT_EQ(b, 0x33);
}

TEST_F(LineTest, ChoosingThePortInUseStillResetsTheLink) {
    BytesWaiting({0xB1, 0xB2});
    SelectPort(TestUnit, 0);
    EXPECT_EQ(TestUnit.PortIndex, 0);
    EXPECT_EQ(DataReady(TestUnit), 0);
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());  // nothing sent to the programmer
}

TEST_F(LineTest, SelectPortTwoOpensTheSecondDevice) {
    // COM2 names no device here: its default does not exist on a test machine
    // or is not ours, so name a missing one explicitly.
    link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n/nonexistent/vertan-com2\n");
    SelectPort(TestUnit, 1);
    EXPECT_EQ(TestUnit.PortIndex, 1);
    EXPECT_EQ(OpenPortPath(TestUnit), "");
    // The system's reason is kept; the operator is told the port, the kind
    // of fault and the device.
    EXPECT_NE(LastPortError(TestUnit).find("/nonexistent/vertan-com2: No such file or directory"), std::string::npos);
    ASSERT_EQ(recorder.Outcomes(), std::vector<Outcome>{Outcome::PortUnavailable});
    EXPECT_EQ(recorder.told[0].Port, 1);
    EXPECT_EQ(recorder.told[0].Device, PortFault::Missing);
    EXPECT_EQ(recorder.told[0].Path, "/nonexistent/vertan-com2");
    SelectPort(TestUnit, 0);
    EXPECT_EQ(OpenPortPath(TestUnit), link->SlavePath());
    EXPECT_EQ(PortProblemMessage(TestUnit), "");
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
}

TEST_F(LineTest, LineInitSetsTheSpeedOfTheMode) {
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
    EXPECT_EQ(sim().HostBaud(), 9600);
    TestUnit.TurboMode = 1;
    LineInit(TestUnit);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);
    EXPECT_EQ(sim().HostBaud(), 57600);
    TestUnit.TurboMode = 0;
    LineInit(TestUnit);
    EXPECT_EQ(sim().HostBaud(), 9600);
}

TEST_F(LineTest, SpeedToggleMovesBothSidesAndBack) {
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    EXPECT_EQ(TestUnit.TurboMode, 1);
    EXPECT_EQ(TestUnit.OperationCode, opSpeedToggle);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 57600);
    EXPECT_EQ(sim().HostBaud(), 57600);
    const CommandPacket toggle = BuildCommandPacket(TestUnit);
    EXPECT_EQ(toggle[1] & 0x0F, opSpeedToggle);
    EXPECT_EQ(TestUnit.PacketText, PacketTextOf(toggle));

    // The line works at the new speed.
    sim().ClearWire();
    TestUnit.OperationCode = opRead;
    TestUnit.StartAddress = 0;
    TestUnit.EndAddress = 255;
    ASSERT_EQ(SendCommand(TestUnit), 0);
    uint8_t page[256];
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlock(TestUnit, page, 0, total), 0);

    SelectSpeed(TestUnit, LinkSpeed::Baud9600);
    EXPECT_EQ(TestUnit.TurboMode, 0);
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);
    EXPECT_EQ(sim().Stats().SpeedToggles, 2);
}

TEST_F(LineTest, RefusedToggleLeavesTheModeAndSaysSo) {
    sim().InjectFault(SimFault::RefusePacket, 3);
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    EXPECT_EQ(TestUnit.TurboMode, 0);
    ASSERT_EQ(recorder.Outcomes(), std::vector<Outcome>{Outcome::ExchangeFailed});
    EXPECT_EQ(recorder.told[0].Op, Operation::SelectSpeed);
    EXPECT_EQ(LineSpeed(TestUnit), 9600);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);  // still talking at 9600
}

TEST_F(LineTest, ChoosingTheSpeedInForceDoesNothingAtAll) {
    BytesWaiting({0xC5});
    TestUnit.OperationCode = opRead;
    recorder.Clear();
    SelectSpeed(TestUnit, LinkSpeed::Baud9600);
    EXPECT_EQ(TestUnit.TurboMode, 0);
    EXPECT_EQ(TestUnit.OperationCode, opRead);
    EXPECT_TRUE(recorder.told.empty());
    EXPECT_TRUE(recorder.log.empty());
    // No link reset: the waiting byte is still there.
    uint8_t b = 0;
    EXPECT_EQ(ReceiveByte(TestUnit, b), 0);
    EXPECT_EQ(b, 0xC5);
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
}

TEST_F(LineTest, ExitToggleLeavesTheProgrammerAtNineThousandSixHundred) {
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    ASSERT_EQ(TestUnit.TurboMode, 1);
    ASSERT_TRUE(link->Settle());
    sim().ClearWire();

    ExitSpeedToggle(TestUnit);
    EXPECT_EQ(TestUnit.TurboMode, 0);
    EXPECT_EQ(TestUnit.OperationCode, opSpeedToggle);
    EXPECT_EQ(LineSpeed(TestUnit), 57600);  // no link reset after it
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Baud(), 9600);
    EXPECT_EQ(link->SimSent(), Bytes{0x55});

    // The next run starts at 9600 and is understood.
    CloseLink(TestUnit);
    ResetLink(TestUnit);
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);
}

TEST_F(LineTest, ExitAtNineThousandSixHundredSendsNothing) {
    ExitSpeedToggle(TestUnit);
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
    EXPECT_EQ(TestUnit.TurboMode, 0);
}

TEST_F(LineTest, OutOfStepTheNextPacketWaitsForAQuietLine) {
    SetUnitBlockWaitForTest(std::chrono::milliseconds(300));
    MarkLinkOutOfStep(TestUnit);
    // The unit still sends, in pieces closer together than its block wait.
    std::thread unit([this] {
        for (int i = 0; i < 5; ++i) {
            sim().SendRaw(Bytes(20, 0x07));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    TestUnit.OperationCode = opSelectChip;
    const int rc = SendCommand(TestUnit);
    unit.join();
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(LinkOutOfStep(TestUnit));
    ASSERT_TRUE(link->Settle());
    // Nothing of what the unit sent was taken for the reply.
    Bytes sent(100, 0x07);
    sent.push_back(0x55);
    EXPECT_EQ(link->SimSent(), sent);
}

TEST_F(LineTest, ALineThatNeverFallsQuietIsGivenUpOn) {
    AllowComplaints();
    SetUnitBlockWaitForTest(std::chrono::milliseconds(20));
    SetLinkWaitsForTest(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    MarkLinkOutOfStep(TestUnit);
    std::atomic<bool> babbling{true};
    std::thread unit([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (babbling && std::chrono::steady_clock::now() < end) {
            sim().SendRaw({0x42});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        babbling = false;
    });
    TestUnit.OperationCode = opSelectChip;
    SendCommand(TestUnit);
    const bool returnedWhileBabbling = babbling.exchange(false);
    unit.join();
    EXPECT_TRUE(returnedWhileBabbling) << "the packet waited for the line to fall quiet for ever";
}

TEST_F(LineTest, DeviceThatCannotBeOpenedFailsAtOnce) {
    link->WriteWorkFile("vertan.ports", "/nonexistent/vertan-tty\n");
    CloseLink(TestUnit);
    ResetLink(TestUnit);
    EXPECT_EQ(OpenPortPath(TestUnit), "");
    EXPECT_NE(LastPortError(TestUnit).find("/nonexistent/vertan-tty"), std::string::npos) << LastPortError(TestUnit);

    const long sleepsBefore = SleepsOfThisThread();
    ASSERT_GE(sleepsBefore, 0);
    uint8_t b = 0;
    EXPECT_EQ(SendByte(TestUnit, 0x07), 0x80);
    EXPECT_EQ(ReceiveByte(TestUnit, b), 0x80);
    EXPECT_EQ(DataReady(TestUnit), 0);
    TestUnit.OperationCode = opRead;
    TestUnit.StartAddress = 0;
    TestUnit.EndAddress = 15;
    EXPECT_EQ(SendCommand(TestUnit), 1);
    uint8_t page[16];
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlock(TestUnit, page, 1, total), 1);
    EXPECT_EQ(ReceiveStatus(TestUnit, TestUnit.StatusBuf, TestUnit.StatusLen), 1);
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    EXPECT_EQ(TestUnit.TurboMode, 0);
    // Nothing waited: not one byte wait, no pause between attempts.
    EXPECT_EQ(SleepsOfThisThread(), sleepsBefore);
}

TEST_F(LineTest, ResetLinkOpensThePortAgainWhenItAppears) {
    link->WriteWorkFile("vertan.ports", "/nonexistent/vertan-tty\n");
    CloseLink(TestUnit);
    ResetLink(TestUnit);
    ASSERT_EQ(OpenPortPath(TestUnit), "");
    link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n");
    ResetLink(TestUnit);
    EXPECT_EQ(OpenPortPath(TestUnit), link->SlavePath());
    TestUnit.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(TestUnit), 0);
}

// The same commands with the application on the screen: the port text of
// the panel follows the mode, and a failed toggle leaves it alone.
class LinePanelTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        SimLinkOptions o;
        simLink = std::make_unique<SimLink>(o);
        ASSERT_EQ(simLink->Error(), "");
    }
    void TearDown() override {
        simLink.reset();
        AppFixture::TearDown();
    }
    bool ScreenShows(const std::string& utf8) const {
        for (int y = 0; y < 25; ++y)
            if (Row(y).find(utf8) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<SimLink> simLink;
};

TEST_F(LinePanelTest, PanelShowsTurboOnlyAfterAnAcceptedToggle) {
    Pump();
    ASSERT_TRUE(ScreenShows("COM1"));
    ASSERT_FALSE(ScreenShows("COM1-TURBO"));

    simLink->Sim().InjectFault(SimFault::RefusePacket, 3);
    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    Pump();
    EXPECT_FALSE(ScreenShows("COM1-TURBO"));
    EXPECT_TRUE(ScreenShows("COM1"));
    EXPECT_TRUE(ScreenShows("Ошибка обмена данными"));

    SelectSpeed(TestUnit, LinkSpeed::Baud57600);
    Pump();
    EXPECT_TRUE(ScreenShows("COM1-TURBO"));
    EXPECT_TRUE(ScreenShows(Utf8FromCp866(TestUnit.PacketText).substr(0, 14)));
}
