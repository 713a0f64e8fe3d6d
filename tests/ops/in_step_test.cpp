// SPDX-License-Identifier: GPL-3.0-or-later
// The program and the unit stay in step when an exchange ends early: after a
// failure the next command waits until the unit has given up, bytes left by
// an earlier run of the program are waited out, and a port whose other end
// went away is opened again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "link/block_transfer.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

using std::chrono::milliseconds;

// A unit that, like the one behind the issue, does not give up programming
// after refused blocks but only by its block wait.
class PatientUnitTest : public OpsTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = OpsTest::Options();
        o.Sim.BlockAttempts = 0;
        return o;
    }
};

// The emulator pacing every byte at 9600 baud, as a real line does.
class PacedLineTest : public OpsTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = OpsTest::Options();
        o.Sim.Pace = true;
        o.Sim.RecordWire = false;
        o.Sim.Timings.AckWait = milliseconds(150);
        return o;
    }
};

// Passes every call on to the operator it wraps and keeps, after each wait,
// wait's end and outcome, the message line that call left ("wait: ...").
class MessageLineWatch : public Operator {
public:
    explicit MessageLineWatch(Operator& inner) : inner_(inner) {}
    void Tell(const Report& r) override {
        inner_.Tell(r);
        Keep("tell");
    }
    void PleaseWait() override {
        inner_.PleaseWait();
        Keep("wait");
    }
    void WaitOver() override {
        inner_.WaitOver();
        Keep("wait over");
    }
    void BeginProgress(Operation op, int32_t total) override { inner_.BeginProgress(op, total); }
    void Progress(int32_t done, int32_t total) override { inner_.Progress(done, total); }
    void EndProgress() override { inner_.EndProgress(); }
    bool ConfirmDifference(const ByteMismatch& m) override { return inner_.ConfirmDifference(m); }
    void ReportWriteError(const ByteMismatch& m) override { inner_.ReportWriteError(m); }
    bool StopRequested() override { return inner_.StopRequested(); }
    void Refresh() override { inner_.Refresh(); }

    std::vector<std::string> seen;

private:
    void Keep(const char* call) { seen.push_back(std::string(call) + ": " + Utf8FromCp866(TestUnit.MessageText)); }
    Operator& inner_;
};

}  // namespace

TEST_F(PatientUnitTest, RefusedBlocksThenAnotherCommandWriteNothingStray) {
    Chip(0, 3, 0x2000);  // 2764
    ASSERT_TRUE(sim().SetMemory(0, 3, Bytes(0x2000, 0xFF)));
    FillBuffer(Pattern(0x2000, 3));
    ShortWaits();
    // The first block of the first chunk is heard wrong three times: the
    // program gives up on it, the unit goes on waiting for it.
    InjectOnPacket(": program ", 1, SimFault::FlipIn, 3);
    ProgramFromBuffer(TestUnit, 0);
    EXPECT_EQ(TestUnit.OpStatus, osBlockRefused);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    EXPECT_TRUE(LinkOutOfStep(TestUnit));

    // At once another command: its packet has the form of a data block of
    // eight bytes, which the waiting unit would write into the chip.
    recorder->Clear();
    BlankCheck(TestUnit);
    EXPECT_TRUE(Waited());
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::Blank});
    EXPECT_FALSE(LinkOutOfStep(TestUnit));
    EXPECT_EQ(ChipBytes(0, 0x2000), Bytes(0x2000, 0xFF));
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Stats().BlocksReceived, 0);
}

TEST_F(OpsTest, InStepLinePaysNoWaitAndAnOutOfStepOneWaitsForQuiet) {
    Chip(0, 3, 0x2000);
    TestUnit.RangeEnd = 0x0FFF;
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    EXPECT_FALSE(Waited());

    // Out of step, and the unit still sending: the bytes are discarded
    // until the line is quiet, then the command goes out on a clean line.
    MarkLinkOutOfStep(TestUnit);
    sim().SendRaw(Bytes(500, 0x07));
    recorder->Clear();
    const auto t0 = std::chrono::steady_clock::now();
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, UnitBlockWait(TestUnit));
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    EXPECT_EQ(BufferBytes(), ChipBytes(0, 0x1000));
    EXPECT_TRUE(Waited());
    EXPECT_FALSE(LinkOutOfStep(TestUnit));
}

// The program killed three quarters of a second into a read at 9600 baud,
// while the unit is inside the data block, and started again: at worst its
// first read fails, every later one succeeds.
TEST_F(PacedLineTest, ProgramRestartedWhileTheUnitSendsABlock) {
    AllowComplaints();  // the dead program never acknowledges its block
    Chip(0, 3, 0x2000);
    TestUnit.RangeEnd = 0x03FF;  // one block of 1 KiB: a second on the line
    const Bytes chip = Pattern(0x2000, 11);
    ASSERT_TRUE(sim().SetMemory(0, 3, chip));
    CloseLink(TestUnit);
    const long sentBefore = sim().BytesOut();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ResetLink(TestUnit);
        ReadChipToBuffer(TestUnit, 0);
        _exit(0);
    }
    // About 700 bytes of the block on their way.
    for (int i = 0; i < 500 && sim().BytesOut() - sentBefore < 700; ++i) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_GE(sim().BytesOut() - sentBefore, 700);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the read ended before it was cut off";
    link->ReleaseAbandonedExclusive();

    // The start of the new run.
    ResetLink(TestUnit);
    ASSERT_NE(OpenPortPath(TestUnit), "");
    int failed = 0;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        ReadChipToBuffer(TestUnit, 0);
        const Outcomes told = TakeOutcomes();
        if (told != Outcomes{Outcome::ChipRead}) {
            EXPECT_EQ(run, 0) << "only the first read may fail";
            EXPECT_EQ(told, Outcomes{Outcome::ExchangeFailed});
            ++failed;
            continue;
        }
        EXPECT_EQ(BufferBytes(), Bytes(chip.begin(), chip.begin() + 0x400));
    }
    RecordProperty("first_read_failed", failed);
}

TEST_F(OpsTest, EmulatorRestartedBehindTheSamePathIsReachedByTheNextCommand) {
    Chip(0, 3, 0x2000);
    TestUnit.RangeEnd = 0x0FFF;
    const std::string path = link->WorkFile("sim-tty");
    ASSERT_EQ(::symlink(link->SlavePath().c_str(), path.c_str()), 0);
    link->WriteWorkFile("vertan.ports", path + "\n");
    ResetLink(TestUnit);
    ReadChipToBuffer(TestUnit, 0);
    ASSERT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});

    // Gone: the port hung up. A command fails at once while no device is
    // behind the path.
    ASSERT_TRUE(RestartEmulator());
    ::unlink(path.c_str());
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ExchangeFailed});
    EXPECT_EQ(OpenPortPath(TestUnit), "");

    // Back behind the same path: the next command reaches it, the first
    // time.
    ASSERT_EQ(::symlink(link->SlavePath().c_str(), path.c_str()), 0);
    const Bytes chip = Pattern(0x2000, 12);
    ASSERT_TRUE(sim().SetMemory(0, 3, chip));
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    EXPECT_EQ(BufferBytes(), Bytes(chip.begin(), chip.begin() + 0x1000));

    // And so it is when the emulator comes back before the next command.
    ASSERT_TRUE(RestartEmulator());
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(link->SlavePath().c_str(), path.c_str()), 0);
    ASSERT_TRUE(sim().SetMemory(0, 3, chip));
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_EQ(TakeOutcomes(), Outcomes{Outcome::ChipRead});
    EXPECT_EQ(BufferBytes(), Bytes(chip.begin(), chip.begin() + 0x1000));
}

// After a link error the next command first waits for a quiet line. An
// erase, the security bit and the identification say "Ждите ..." for all of
// their work: the link's wait inside theirs ends without taking the notice
// away, and the outcome replaces it. Each command comes through the screen
// program, as its key sends it, after a blank check that got no answer.
TEST_F(OpsTest, AnOperationsNoticeStandsThroughTheLinksWaitForAQuietLine) {
    struct Case {
        const char* name;
        uint16_t command;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"erase",
         cmErase,
         {"wait: Ждите ...", "wait: Ждите ...", "wait over: Ждите ...", "tell: Стирание завершено",
          "wait over: Стирание завершено"}},
        {"security bit",
         cmSecurityBit,
         {"wait: Ждите ...", "wait: Ждите ...", "wait over: Ждите ...", "tell: Бит секретности установлен",
          "wait over: Бит секретности установлен"}},
        // The identification bytes show on the panel; the message line is
        // left empty.
        {"identification",
         cmReadId,
         {"wait: Ждите ...", "wait: Ждите ...", "wait over: Ждите ...", "tell: ", "wait over: "}},
    };
    Chip(1, 10, 0x1000);
    ShortWaits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().InjectFault(SimFault::NoReply, 3);
        TEvent key;
        key.what = evCommand;
        key.command = cmBlankCheck;
        app->HandleEvent(key);
        ASSERT_EQ(Utf8FromCp866(Message()), "Ошибка обмена данными");
        ASSERT_TRUE(LinkOutOfStep(TestUnit));

        MessageLineWatch watch(TestUnit.Op());
        TestUnit.Speaker = &watch;
        key.what = evCommand;
        key.command = c.command;
        app->HandleEvent(key);
        TestUnit.Speaker = recorder.get();
        EXPECT_EQ(watch.seen, c.seen);
        EXPECT_FALSE(LinkOutOfStep(TestUnit));
    }
}
