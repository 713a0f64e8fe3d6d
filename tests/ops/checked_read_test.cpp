// SPDX-License-Identifier: GPL-3.0-or-later
// The checked read: every chunk read until two readings agree, so that a
// data block whose bytes were changed without changing its 8-bit sum is not
// taken. Against the emulator's sum collisions, and against random noise.
#include <gtest/gtest.h>

#include <array>

#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "text/cp866.h"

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
    ReadChipToBuffer(0);
    EXPECT_EQ(Message(), "ПЗУ считано в буфер"_cp);  // the sum matched
    EXPECT_NE(BufferBytes(), chip);
    EXPECT_EQ(sim().FaultsFired(SimFault::SumCollision), 1);

    Reads();
    sim().InjectFault(SimFault::SumCollision, 1);
    ReadChipToBuffer(0, true);
    EXPECT_EQ(Message(), "ПЗУ считано в буфер"_cp);
    EXPECT_EQ(BufferBytes(), chip);
    EXPECT_EQ(AppState.RunningSum, Sum16(chip));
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
        ReadChipToBuffer(0, true);
        if (c.Read) {
            EXPECT_EQ(Message(), "ПЗУ считано в буфер"_cp);
            EXPECT_EQ(BufferBytes(), chip);
        } else {
            EXPECT_EQ(Message(), "Ошибка обмена данными"_cp);
            EXPECT_EQ(AppState.BufferLength, 0);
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
        ReadChipToBuffer(0);
        if (Message() == "ПЗУ считано в буфер"_cp && BufferBytes() != chip) ++plainWrong;
        ReadChipToBuffer(0, true);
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
