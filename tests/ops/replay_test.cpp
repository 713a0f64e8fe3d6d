// SPDX-License-Identifier: GPL-3.0-or-later
// The replay player: a session recorded against the emulator with injected
// faults, played back to the same operations on a fresh line, ends the same
// way, byte for byte on the wire; a program that strays from the recording
// is told where.
#include "sim_replay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "app/commands.h"
#include "buffer/page_buffer.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "sim_pty.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/event.h"

namespace {

// What the operator sees of a session, and what the program ends with.
struct SessionOutcome {
    std::vector<std::string> Messages;
    std::vector<std::string> Boxes;
    Bytes Buffer;
    uint16_t Sum = 0;
    int16_t TurboMode = 0;
    bool operator==(const SessionOutcome&) const = default;
};

class ReplayTest : public OpsTest {
protected:
    void TearDown() override {
        if (player) player->Stop();
        CloseLink(TestUnit);
        CloseSimPty(replayPty);
        OpsTest::TearDown();
    }

    // A session of a workshop day on a 27C256: read with a block flipped
    // and one with a wrong sum, a refused packet, programming into a write
    // error, a blank check answered "no", a read at 57600 and back.
    SessionOutcome RunSession() {
        SessionOutcome out;
        auto message = [&] { out.Messages.push_back(Utf8FromCp866(Message())); };
        Chip(0, 5, 0x8000);
        ReadChipToBuffer(TestUnit, 0);
        message();
        out.Buffer = BufferBytes();
        out.Sum = TestUnit.RunningSum;

        FillBuffer(Pattern(2 * 4096, 3));
        TestUnit.AutoVerify = 2;
        backend.PushAction([&] { out.Boxes.push_back(Utf8FromCp866(BoxText())); });
        backend.PushKey(kbEnter);
        ProgramFromBuffer(TestUnit, 0);
        message();

        TestUnit.RangeStart = 0x4000;  // still blank
        BlankCheck(TestUnit);
        message();

        SelectSpeed(TestUnit, LinkSpeed::Baud57600);
        TestUnit.RangeStart = 0;
        TestUnit.RangeEnd = 0x1FFF;
        ReadChipToBuffer(TestUnit, 0);
        message();
        const Bytes second = BufferBytes();
        out.Buffer.insert(out.Buffer.end(), second.begin(), second.end());
        SelectSpeed(TestUnit, LinkSpeed::Baud9600);
        out.TurboMode = TestUnit.TurboMode;
        return out;
    }

    void ArmFaults() {
        InjectOnPacket(": read ", 2, SimFault::FlipOut);
        InjectOnPacket(": read ", 5, SimFault::BadSum);
        InjectOnPacket(": program ", 1, SimFault::RefusePacket);
        sim().AddWriteErrorAt(0x1234);
        InjectOnPacket(": blank check ", 1, SimFault::NegativeVerdict);
    }

    // Points the program at a fresh line played by `script`.
    void StartReplay(ReplayScript script, bool keepTiming = false) {
        ASSERT_TRUE(link->Settle());
        CloseLink(TestUnit);
        std::string error;
        ASSERT_TRUE(OpenSimPty(replayPty, &error)) << error;
        ReplayOptions options;
        options.KeepTiming = keepTiming;
        options.Log = [](const std::string&) {};
        player = std::make_unique<ReplayPlayer>(std::move(script), options);
        player->Start(replayPty.Master, SimLine::Kind::PtyMaster);
        link->WriteWorkFile("vertan.ports", replayPty.SlavePath + "\n");
        ResetAppStateForReplay();
        ResetLink(TestUnit);
    }

    // The state the recorded session began with, as far as it reaches the wire.
    void ResetAppStateForReplay() {
        TestUnit.TurboMode = 0;
        TestUnit.RunningSum = 0;
        TestUnit.SumFlag = 0;
    }

    SimPty replayPty;
    std::unique_ptr<ReplayPlayer> player;
};

TEST_F(ReplayTest, AFaultySessionPlaysBackToTheSameEndByteForByte) {
    ArmFaults();
    const SessionOutcome recorded = RunSession();
    ASSERT_TRUE(link->Settle());
    const std::vector<WireByte> wire = sim().Wire();
    // The faults did fire, and the program took them as the operator saw.
    EXPECT_EQ(sim().FaultsFired(SimFault::FlipOut), 1);
    EXPECT_EQ(sim().FaultsFired(SimFault::BadSum), 1);
    EXPECT_EQ(sim().FaultsFired(SimFault::RefusePacket), 1);
    EXPECT_EQ(sim().FaultsFired(SimFault::NegativeVerdict), 1);
    ASSERT_EQ(recorded.Boxes.size(), 1u);
    EXPECT_NE(recorded.Boxes[0].find("01234"), std::string::npos) << recorded.Boxes[0];
    ASSERT_EQ(recorded.Messages.size(), 4u);
    EXPECT_EQ(recorded.Messages[0], "ПЗУ считано в буфер");
    EXPECT_EQ(recorded.Messages[2], "В ПЗУ есть информация");
    EXPECT_EQ(recorded.Messages[3], "ПЗУ считано в буфер");
    EXPECT_EQ(recorded.TurboMode, 0);

    StartReplay(ScriptFromWire(wire));
    const SessionOutcome replayed = RunSession();

    EXPECT_EQ(replayed, recorded);
    EXPECT_TRUE(player->WaitFinished(std::chrono::seconds(5)));
    EXPECT_EQ(player->Divergences(), std::vector<std::string>{});
    EXPECT_TRUE(player->Wire() == wire) << "replayed " << player->Wire().size() << " bytes of " << wire.size();
}

TEST_F(ReplayTest, AProgramThatStraysFromTheRecordingIsToldWhere) {
    Chip(0, 5, 0x8000);
    TestUnit.RangeEnd = 0x0FFF;
    ReadChipToBuffer(TestUnit, 0);
    ASSERT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    ASSERT_TRUE(link->Settle());
    const std::vector<WireByte> wire = sim().Wire();

    StartReplay(ScriptFromWire(wire));
    Chip(0, 5, 0x8000);
    TestUnit.RangeStart = 0x1000;  // another chunk than the one recorded
    TestUnit.RangeEnd = 0x1FFF;
    ReadChipToBuffer(TestUnit, 0);

    const auto divergences = player->Divergences();
    ASSERT_FALSE(divergences.empty());
    EXPECT_NE(divergences[0].find("step 1, byte 5: the program sent 10 00 00 1F FF "), std::string::npos)
        << divergences[0];
}

TEST_F(ReplayTest, BytesPastTheRecordingGetNoAnswer) {
    ShortWaits();
    Chip(0, 5, 0x8000);
    TestUnit.RangeEnd = 0x0FFF;
    ReadChipToBuffer(TestUnit, 0);
    ASSERT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    ASSERT_TRUE(link->Settle());
    StartReplay(ScriptFromWire(sim().Wire()));
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    ASSERT_TRUE(player->WaitFinished(std::chrono::seconds(5)));

    ReadChipToBuffer(TestUnit, 0);  // one read more than recorded

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    // The player notes what came once the line has gone quiet.
    std::vector<std::string> divergences;
    for (int i = 0; i < 500 && divergences.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        divergences = player->Divergences();
    }
    ASSERT_FALSE(divergences.empty());
    EXPECT_NE(divergences[0].find("after the recording's end the program sent"), std::string::npos) << divergences[0];
    RestoreLinkWaits();
}

// A unit step keeps its pause behind the step before it: a status that came
// after the program had stopped waiting comes too late again.
TEST_F(ReplayTest, AUnitStepKeepsItsRecordedPause) {
    ShortWaits();  // the program waits 100 ms for the first byte of a status
    Chip(0, 5, 0x8000);
    TestUnit.RangeEnd = 0x0FFF;
    BlankCheck(TestUnit);
    ASSERT_EQ(TakeOutcomes(), Outcomes{Outcome::Blank});
    ASSERT_TRUE(link->Settle());
    ReplayScript script = ScriptFromWire(sim().Wire());
    // packet, reply 55, status block, acknowledgement
    ASSERT_EQ(script.Steps.size(), 3u);
    ASSERT_EQ(script.Steps[1].Bytes.size(), 1u + 3u);
    // The reply at once, the status 600 ms behind it: split the unit's step.
    ReplayStep status = script.Steps[1];
    status.Bytes.erase(status.Bytes.begin());
    status.At = std::chrono::milliseconds(600);
    script.Steps[1].Bytes.resize(1);
    script.Steps.insert(script.Steps.begin() + 2, status);
    script.Steps[3].At = status.At;

    StartReplay(script, true);
    BlankCheck(TestUnit);

    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    RestoreLinkWaits();
}

}  // namespace
