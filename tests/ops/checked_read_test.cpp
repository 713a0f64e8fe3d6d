// SPDX-License-Identifier: GPL-3.0-or-later
// The checked read: every chunk read until two readings agree, so that a
// data block whose bytes were changed without changing its 8-bit sum is not
// taken, and the comparison's chunk that reads different read again.
// Against the emulator's sum collisions, and against random noise.
#include <gtest/gtest.h>

#include <array>

#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/event.h"

namespace {

class CheckedReadTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        Chip(0, 3, 0x2000);  // 2764: two chunks
        chip = Pattern(0x2000, 31);
        ASSERT_TRUE(sim().SetMemory(0, 3, chip));
    }
    // The read commands the emulator took since the last call.
    long Reads() {
        EXPECT_TRUE(link->Settle());
        const long accepted = sim().Stats().PacketsAccepted;
        const long n = accepted - accepted_;
        accepted_ = accepted;
        return n;
    }
    Bytes chip;
    long accepted_ = 0;
};

}  // namespace

TEST_F(CheckedReadTest, ASumCollisionPassesAPlainReadAndNotACheckedOne) {
    AllowComplaints();
    sim().InjectFault(SimFault::SumCollision, 1);
    ReadChipToBuffer(TestUnit, 0);
    EXPECT_EQ(Message(), "ПЗУ считано в буфер"_cp);  // the sum matched
    EXPECT_NE(BufferBytes(), chip);
    EXPECT_EQ(sim().FaultsFired(SimFault::SumCollision), 1);

    Reads();
    sim().InjectFault(SimFault::SumCollision, 1);
    ReadChipToBuffer(TestUnit, 0, true);
    EXPECT_EQ(Message(), "ПЗУ считано в буфер"_cp);
    EXPECT_EQ(BufferBytes(), chip);
    EXPECT_EQ(TestUnit.RunningSum, Sum16(chip));
    // The first chunk took three readings (the changed one disagreed with the
    // next), the second two.
    EXPECT_EQ(Reads(), 5);
}

TEST_F(CheckedReadTest, ReadingsThatNeverAgreeAreALinkError) {
    AllowComplaints();
    ShortWaits();
    struct Case {
        const char* Name;
        std::vector<std::pair<SimFault, int>> Faults;
        bool Read;
        int Reads;  // read commands sent
    };
    const Case cases[] = {
        {"clean", {}, true, 4},
        {"three changed readings", {{SimFault::SumCollision, 3}}, false, 3},
        {"one failed, one changed, one good", {{SimFault::NoBlock, 1}, {SimFault::SumCollision, 1}}, false, 3},
        {"one failed, two good", {{SimFault::NoBlock, 1}}, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Reads();
        for (const auto& [fault, count] : c.Faults) sim().InjectFault(fault, count);
        ReadChipToBuffer(TestUnit, 0, true);
        if (c.Read) {
            EXPECT_EQ(Message(), "ПЗУ считано в буфер"_cp);
            EXPECT_EQ(BufferBytes(), chip);
        } else {
            EXPECT_EQ(Message(), "Ошибка обмена данными"_cp);
            EXPECT_EQ(TestUnit.BufferLength, 0);
        }
        EXPECT_EQ(Reads(), c.Reads);
        sim().ClearFaults();
    }
}

// Many runs on a noisy line: a plain read sometimes takes a block the sum
// passed wrongly; a checked read that succeeds is always right.
TEST_F(CheckedReadTest, OnANoisyLineACheckedReadIsNeverWrong) {
    AllowComplaints();
    ShortWaits();
    std::array<double, kSimFaultKinds> p{};
    p[static_cast<int>(SimFault::HeavyNoise)] = 0.2;
    p[static_cast<int>(SimFault::SumCollision)] = 0.05;
    p[static_cast<int>(SimFault::FlipOut)] = 0.05;
    sim().SetRandomFaults(20261225, p);
    int plainWrong = 0, checkedRight = 0, checkedFailed = 0;
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        ReadChipToBuffer(TestUnit, 0);
        if (Message() == "ПЗУ считано в буфер"_cp && BufferBytes() != chip) ++plainWrong;
        ReadChipToBuffer(TestUnit, 0, true);
        if (Message() == "ПЗУ считано в буфер"_cp) {
            ASSERT_EQ(BufferBytes(), chip);
            ++checkedRight;
        } else {
            ++checkedFailed;
        }
    }
    EXPECT_GT(plainWrong, 0) << "the noise never got past the sum: the campaign shows nothing";
    EXPECT_GT(checkedRight, 20);
    RecordProperty("plain_wrong", plainWrong);
    RecordProperty("checked_failed", checkedFailed);
}

// A comparison reads a chunk that shows differences again: it counts as
// different only when two readings agree, and a reading that equals the
// buffer makes it equal; three readings without either are a link error.
// Both chunks of a chip that equals the buffer, or that differs in one byte
// of the first chunk.
TEST_F(CheckedReadTest, ACompareReadsADifferingChunkAgain) {
    AllowComplaints();
    struct Case {
        const char* Name;
        int Collisions;  // the first data blocks sent, changed with their sum kept
        bool ChipDiffers;
        Outcome Said;
        int Reads;  // read commands sent
    };
    const Case cases[] = {
        {"equal, clean", 0, false, Outcome::VerifyEqual, 2},
        {"equal, one changed reading", 1, false, Outcome::VerifyEqual, 3},
        {"equal, two changed readings", 2, false, Outcome::VerifyEqual, 4},
        {"equal, three changed readings", 3, false, Outcome::ExchangeFailed, 3},
        {"differs, clean", 0, true, Outcome::VerifyDiffers, 3},
        {"differs, one changed reading", 1, true, Outcome::VerifyDiffers, 4},
        {"differs, two changed readings", 2, true, Outcome::ExchangeFailed, 3},
    };
    constexpr uint32_t kChanged = 0x123;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes buffer = chip;
        if (c.ChipDiffers) buffer[kChanged] ^= 0x41;
        if (c.Said == Outcome::VerifyDiffers) backend.PushKey(kbEnter);  // the box of the one difference
        FillBuffer(buffer);
        Reads();
        recorder->differences.clear();
        TakeOutcomes();
        const long fired = sim().FaultsFired(SimFault::SumCollision);
        if (c.Collisions > 0) sim().InjectFault(SimFault::SumCollision, c.Collisions);
        CompareChipWithBuffer(TestUnit);
        EXPECT_EQ(TakeOutcomes(), std::vector<Outcome>{c.Said});
        if (c.Said == Outcome::VerifyDiffers) {
            ASSERT_EQ(recorder->differences.size(), 1u);
            EXPECT_EQ(recorder->differences[0].Address, kChanged);
            EXPECT_EQ(recorder->differences[0].Written, chip[kChanged]);
            EXPECT_EQ(recorder->differences[0].Due, buffer[kChanged]);
        } else {
            EXPECT_TRUE(recorder->differences.empty());
        }
        EXPECT_EQ(Reads(), c.Reads);
        EXPECT_EQ(sim().FaultsFired(SimFault::SumCollision) - fired, c.Collisions);
        sim().ClearFaults();
        EXPECT_TRUE(backend.Empty());
    }
}
