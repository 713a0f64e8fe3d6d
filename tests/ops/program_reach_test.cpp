// SPDX-License-Identifier: GPL-3.0-or-later
// How far programming from the buffer says its data went, against the
// emulator: the bound below which the chip may hold the buffer's bytes, for
// each way the programming can end.
#include <gtest/gtest.h>

#include <algorithm>

#include "ops/program_chip.h"
#include "ops_fixture.h"
#include "support/test_unit.h"
#include "tv/event.h"

namespace {

class ProgramReachTest : public OpsTest {};

TEST_F(ProgramReachTest, TheBoundIsTheEndOfTheLastChunkWhoseDataWentOut) {
    AllowComplaints();  // faults are injected
    enum class Fault { None, NotReady, Refused, WriteError, NoReadyAfterPacket };
    struct Case {
        const char* Name;
        Fault What;
        uint32_t At;  // the write error's address, or the program packet left without "ready"
        int32_t FirstUnsent;
    };
    // 27C256, 16 KiB in the buffer: chunks 0, 1 and 3 hold data, chunk 2 is
    // blank and left out (its packet is not sent, so chunk 3 has the third).
    const Case cases[] = {
        {"programmed whole", Fault::None, 0, 0x4000},
        {"not ready for the first chunk", Fault::NotReady, 0, 0},
        {"the first chunk's command refused", Fault::Refused, 0, 0},
        {"a write error in chunk 0", Fault::WriteError, 0x0100, 0x1000},
        {"a write error at the end of chunk 1", Fault::WriteError, 0x1FFF, 0x2000},
        {"no ready after the second chunk's command", Fault::NoReadyAfterPacket, 2, 0x1000},
        {"no ready after chunk 3's command, past the blank chunk", Fault::NoReadyAfterPacket, 3, 0x3000},
        {"a write error in chunk 3", Fault::WriteError, 0x3100, 0x4000},
    };
    ShortWaits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Chip(0, 5, 0x8000);
        Bytes image = Pattern(0x4000, 9);
        std::fill(image.begin() + 0x2000, image.begin() + 0x3000, 0xFF);
        ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(0x8000, 0xFF)));
        FillBuffer(image);
        TestUnit.AutoVerify = 2;
        ASSERT_TRUE(link->Settle());
        // A failure's box, answered once it is shown (a key waiting before
        // would stop the programming).
        if (c.What != Fault::None) {
            backend.PushAction([] {});
            backend.PushKey(kbEnter);
        }
        switch (c.What) {
        case Fault::None: break;
        case Fault::NotReady: sim().InjectFault(SimFault::NegativeVerdict); break;
        case Fault::Refused: sim().InjectFault(SimFault::RefusePacket, 3); break;
        case Fault::WriteError: sim().AddWriteErrorAt(c.At); break;
        case Fault::NoReadyAfterPacket: InjectOnPacket(": program ", static_cast<int>(c.At), SimFault::NoBlock); break;
        }

        const ProgramReach reach = ProgramFromBuffer(TestUnit, 0, true);

        EXPECT_EQ(reach.FirstUnsent, c.FirstUnsent);
        // Nothing of the buffer is in the chip from the bound on.
        const Bytes beyond = ChipBytes(static_cast<size_t>(c.FirstUnsent), 0x8000 - static_cast<size_t>(c.FirstUnsent));
        EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](uint8_t b) { return b == 0xFF; }));
        ASSERT_TRUE(link->Settle());
        sim().ClearFaults();
        TakeOutcomes();
    }
}

}  // namespace
