// SPDX-License-Identifier: GPL-3.0-or-later
// No serial number goes into two chips: vertan run against the emulator on a
// pseudo-terminal, the record in an SQLite file, a chip ended at each moment
// of its work in each way that can end it, under on_failure "discard" and
// "reuse"; each case checked against the record's row, the chip's memory
// and the number that a second run gives the next chip.
//
// The job's image fills chunks 0-2 of a 27C256 and leaves chunk 3 blank
// (not sent); the number sits in chunk 1, so that programming can end
// before or after the chunk that holds it. The emulator paces the line, and
// every signal and fault goes in when the emulator shows the moment: a
// packet it left unanswered once (the run waits before it tries again), a
// chunk's first block or the number in the chip, the chip read back for the
// verify.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "production/record.h"
#include "production/run_fixture.h"
#include "production/serial_number.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kNumberAt = 0x1800;  // in chunk 1
constexpr uint64_t kFirst = 50;

enum class Moment { Connecting, IdRead, BeforeProgramming, BeforeNumbersChunk, InNumbersChunk, Verify };
enum class Ending { SigInt, SigTerm, WrongId, NotReady, WriteError, LinkError, Differs };

struct Case {
    const char* Name;
    Moment When;
    Ending How;
    uint32_t WriteErrorAt;  // for a write error
    const char* Result;     // the chip's result word; null: the run took no chip
    int Status;             // the first run's exit status
    bool TakesNumber;       // the chip was given a number (the first)
    bool HoldsNumber;       // the chip's field holds the number afterwards
    // The number's state in the chip's row, and the number the next chip
    // gets, under "discard" and under "reuse".
    const char* DiscardState;
    uint64_t NextDiscard;
    const char* ReuseState;
    uint64_t NextReuse;
};

const Case kCases[] = {
    // Stopped while the run connects to the unit: no chip taken.
    {"ConnectingSigint", Moment::Connecting, Ending::SigInt, 0, nullptr, 130, false, false, "", 50, "", 50},
    {"ConnectingSigterm", Moment::Connecting, Ending::SigTerm, 0, nullptr, 143, false, false, "", 50, "", 50},
    // Stopped while the second chip's identification is read (the first
    // passed with 50): nothing written to it, no number.
    {"IdReadSigint", Moment::IdRead, Ending::SigInt, 0, "interrupted", 130, false, false, "", 51, "", 51},
    {"IdReadSigterm", Moment::IdRead, Ending::SigTerm, 0, "interrupted", 143, false, false, "", 51, "", 51},
    {"WrongId", Moment::BeforeProgramming, Ending::WrongId, 0, "wrong-id", 1, false, false, "", 50, "", 50},
    // The unit not ready for the first chunk: no data sent.
    {"NotReadyForTheFirstChunk", Moment::BeforeProgramming, Ending::NotReady, 0, "link-error", 3, true, false,
     "discarded", 51, "released", 50},
    // Programming ended in chunk 0: the number's chunk never went out.
    {"ChunkZeroSigint", Moment::BeforeNumbersChunk, Ending::SigInt, 0, "interrupted", 130, true, false, "interrupted",
     51, "released", 50},
    {"ChunkZeroSigterm", Moment::BeforeNumbersChunk, Ending::SigTerm, 0, "interrupted", 143, true, false, "interrupted",
     51, "released", 50},
    {"ChunkZeroWriteError", Moment::BeforeNumbersChunk, Ending::WriteError, 0x0100, "write-error", 1, true, false,
     "discarded", 51, "released", 50},
    {"ChunkOneRefused", Moment::BeforeNumbersChunk, Ending::LinkError, 0, "link-error", 3, true, false, "discarded", 51,
     "released", 50},
    // The number's chunk went out (in part at least): the number stays out.
    {"NumbersChunkSigint", Moment::InNumbersChunk, Ending::SigInt, 0, "interrupted", 130, true, true, "interrupted", 51,
     "interrupted", 51},
    {"NumbersChunkSigterm", Moment::InNumbersChunk, Ending::SigTerm, 0, "interrupted", 143, true, true, "interrupted",
     51, "interrupted", 51},
    {"NumbersChunkWriteErrorBeforeTheNumber", Moment::InNumbersChunk, Ending::WriteError, 0x1100, "write-error", 1,
     true, false, "discarded", 51, "discarded", 51},
    {"ChunkTwoWriteError", Moment::InNumbersChunk, Ending::WriteError, 0x2100, "write-error", 1, true, true,
     "discarded", 51, "discarded", 51},
    {"ChunkTwoRefused", Moment::InNumbersChunk, Ending::LinkError, 0, "link-error", 3, true, true, "discarded", 51,
     "discarded", 51},
    // Programmed whole, ended in the verify.
    {"VerifySigint", Moment::Verify, Ending::SigInt, 0, "interrupted", 130, true, true, "interrupted", 51,
     "interrupted", 51},
    {"VerifySigterm", Moment::Verify, Ending::SigTerm, 0, "interrupted", 143, true, true, "interrupted", 51,
     "interrupted", 51},
    {"VerifyDiffers", Moment::Verify, Ending::Differs, 0, "differs", 1, true, true, "discarded", 51, "discarded", 51},
    {"VerifyReadRefused", Moment::Verify, Ending::LinkError, 0, "link-error", 3, true, true, "discarded", 51,
     "discarded", 51},
};

struct Param {
    const Case* C;
    bool Reuse;
};

void PrintTo(const Param& p, std::ostream* out) { *out << p.C->Name << (p.Reuse ? ", reuse" : ", discard"); }

class NumberFateFixture : public RunFixture {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = RunFixture::Options();
        o.Sim.Pace = true;  // a chunk takes 0.7 s at 57600: its moments can be caught
        return o;
    }

    void MakeJob(const std::string& file, const std::string& id, bool reuse) {
        std::vector<std::string> args = {"job", "new", file, "-c", "27C256", "-f", "fw.bin", "--expect-id", id};
        args.insert(args.end(),
                    {"--serial", "1800:2:le", "--serial-start", std::to_string(kFirst), "--name", "series"});
        if (reuse) args.push_back("--serial-reuse");
        const ChildResult r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
    }

    // Waits for what the emulator shows; false when it did not come (the
    // bound only keeps a broken run from hanging the test).
    static bool WaitFor(const std::function<bool()>& shown) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!shown()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    bool ChipHolds(const Bytes& chip, std::size_t from, std::size_t to) const {
        return std::equal(image.begin() + static_cast<long>(from), image.begin() + static_cast<long>(to),
                          chip.begin() + static_cast<long>(from));
    }

    static Bytes Field(uint64_t number) { return *EncodeSerial(number, SerialFormat::Le, 2); }

    Bytes image;
};

class NumberFateTest : public NumberFateFixture, public ::testing::WithParamInterface<Param> {};

TEST_P(NumberFateTest, ANumberThatMayBeInAChipIsNeverGivenAgain) {
    const Case& c = *GetParam().C;
    const bool reuse = GetParam().Reuse;
    if (c.How != Ending::SigInt && c.How != Ending::SigTerm) AllowComplaints();  // faults are injected
    image = RandomBytes(16384, 70);
    std::fill(image.begin() + 0x3000, image.end(), 0xFF);
    WriteBytes("fw.bin", image);
    MakeJob("first.toml", c.How == Ending::WrongId ? "12 34" : IdText(), reuse);
    MakeJob("next.toml", IdText(), reuse);
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));

    switch (c.How) {
    case Ending::NotReady: sim().InjectFault(SimFault::NegativeVerdict, 1); break;  // the first "ready"
    case Ending::WriteError: sim().AddWriteErrorAt(c.WriteErrorAt); break;
    case Ending::Differs:
        // A chunk the image leaves blank is not sent: the chip's bytes there stay.
        ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(16, 0x00), 0x3400));
        break;
    default: break;
    }
    // The select packet at the start gets no answer once: the run waits
    // for it before trying again.
    if (c.When == Moment::Connecting) sim().InjectFault(SimFault::NoReply, 1);

    ChildProcess vertan(Vertan(), {"run", "first.toml", "--db", Db()});
    std::size_t before = 0;  // rows of chips that passed before the case's chip
    if (c.When == Moment::IdRead) {
        // The first chip passes; the second chip's first packet, its ID
        // read, then gets no answer once.
        ASSERT_TRUE(vertan.WaitForError("chip 1: passed")) << vertan.Err();
        ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
        sim().InjectFault(SimFault::NoReply, 1);
        before = 1;
        vertan.Write("\n");
    }
    vertan.Write("q\n");
    vertan.CloseInput();

    // The moment, as the emulator shows it.
    bool reached = true;
    switch (c.When) {
    case Moment::Connecting:
    case Moment::IdRead: reached = WaitFor([&] { return sim().FaultsFired(SimFault::NoReply) == 1; }); break;
    case Moment::BeforeProgramming: break;
    case Moment::BeforeNumbersChunk:
        if (c.How != Ending::WriteError) reached = WaitFor([&] { return ChipHolds(Eprom(), 0, 80); });
        break;
    case Moment::InNumbersChunk:
        if (c.How != Ending::WriteError) {
            reached = WaitFor([&] {
                const Bytes chip = Eprom();
                return std::equal(chip.begin() + kNumberAt, chip.begin() + kNumberAt + 2, Field(kFirst).begin());
            });
        }
        break;
    case Moment::Verify:
        if (c.How != Ending::Differs) {
            // Programmed (chunk 2 is the last sent), then a kilobyte of the
            // chip read back.
            reached = WaitFor([&] { return ChipHolds(Eprom(), 0x2000, 0x3000); });
            const long programmed = sim().BytesOut();
            reached = reached && WaitFor([&] { return sim().BytesOut() > programmed + 1024; });
        }
        break;
    }
    ASSERT_TRUE(reached) << vertan.Err();
    switch (c.How) {
    case Ending::SigInt: vertan.Signal(SIGINT); break;
    case Ending::SigTerm: vertan.Signal(SIGTERM); break;
    case Ending::LinkError: sim().InjectFault(SimFault::RefusePacket, 3); break;  // the next packet, every attempt
    default: break;
    }
    EXPECT_EQ(vertan.Wait(), c.Status) << vertan.Err();
    ASSERT_TRUE(link->Settle());
    sim().ClearFaults();

    // The chip as the run left it, and the record.
    const Bytes chip = Eprom();
    const Bytes field(chip.begin() + kNumberAt, chip.begin() + kNumberAt + 2);
    EXPECT_TRUE(field == (c.HoldsNumber ? Field(kFirst) : Bytes{0xFF, 0xFF}));
    if (!c.HoldsNumber && c.How != Ending::WriteError) {
        // Nothing of the number's chunk reached the chip.
        EXPECT_TRUE(std::all_of(chip.begin() + 0x1000, chip.begin() + 0x2000, [](uint8_t b) { return b == 0xFF; }));
    }
    std::vector<ChipRecord> rows = Rows();
    ASSERT_EQ(rows.size(), before + (c.Result ? 1 : 0));
    if (before == 1) {
        EXPECT_EQ(*rows[0].Serial, kFirst);
        EXPECT_EQ(rows[0].SerialState, "used");
    }
    if (c.Result) {
        const ChipRecord& row = rows.back();
        EXPECT_EQ(row.Result, c.Result) << row.Message;
        EXPECT_TRUE(row.EndedMs);
        EXPECT_EQ(row.Serial.has_value(), c.TakesNumber);
        if (c.TakesNumber) {
            EXPECT_EQ(*row.Serial, kFirst);
        }
        EXPECT_EQ(row.SerialState, reuse ? c.ReuseState : c.DiscardState);
    }

    // The next chip.
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    const uint64_t next = reuse ? c.NextReuse : c.NextDiscard;
    const ChildResult again = Run({"run", "next.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Out.find("COM1 27C256 serial " + std::to_string(next) + ": ok"), std::string::npos) << again.Out;
    const Bytes second = Eprom();
    EXPECT_TRUE(Bytes(second.begin() + kNumberAt, second.begin() + kNumberAt + 2) == Field(next));
    rows = Rows();
    ASSERT_EQ(rows.size(), before + (c.Result ? 1 : 0) + 1);
    EXPECT_EQ(*rows.back().Serial, next);
    EXPECT_EQ(rows.back().SerialState, "used");
}

// A closed output is seen when a chip's verdict cannot be written, after
// its outcome is recorded: the run ends there, and the number a further
// chip would have taken is the next run's.
TEST_F(NumberFateFixture, AClosedOutputEndsTheRunAfterTheChipItsVerdictWasFor) {
    image = RandomBytes(16384, 71);
    WriteBytes("fw.bin", image);
    MakeJob("job.toml", IdText(), true);
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    link->WriteWorkFile("answers.txt", "\n\nq\n");
    const ChildResult r = RunChild("/bin/bash", {"-c", Vertan() + " run job.toml --db " + Db() +
                                                           " < answers.txt 2> err.txt | true; echo ${PIPESTATUS[0]}"});
    EXPECT_EQ(r.Out, "0\n") << ReadText("err.txt");
    std::vector<ChipRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << ReadText("err.txt");
    EXPECT_EQ(rows[0].Result, "ok");
    EXPECT_EQ(rows[0].SerialState, "used");
    ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF)));
    const ChildResult again = Run({"run", "job.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Out.find("COM1 27C256 serial 51: ok"), std::string::npos) << again.Out;
    EXPECT_EQ(Rows().size(), 2u);
}

std::vector<Param> AllParams() {
    std::vector<Param> params;
    for (const Case& c : kCases)
        for (const bool reuse : {false, true}) params.push_back({&c, reuse});
    return params;
}

INSTANTIATE_TEST_SUITE_P(MomentsAndEndings, NumberFateTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.C->Name) + (info.param.Reuse ? "_Reuse" : "_Discard");
                         });

}  // namespace
