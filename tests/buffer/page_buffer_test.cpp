// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "buffer/buffer_state.h"
#include "buffer_fixture.h"
#include "support/test_unit.h"

namespace {

using PageBufferTest = BufferTest;

// Four full pages, page i filled with the value i + 1.
void FillFourMarkedPages() {
    // Sets the buffer fields by hand to match four full pages. The sum is a marker and not the
    // real one, which would be 4096 * (1 + 2 + 3 + 4) = 0xA000, so a test can tell whether
    // something recomputed it.
    PageCollection& pages = *TestUnit.BufferPages;
    for (int i = 0; i < 4; ++i) std::fill_n(pages.AppendPage(), kPageSize, static_cast<uint8_t>(i + 1));
    TestUnit.BufferLength = 4 * kPageSize;
    TestUnit.LastChunkLen = kPageSize;
    TestUnit.RunningSum = 0x1234;
}

TEST_F(PageBufferTest, NewPagesAreErasedAndAppendedInOrder) {
    uint8_t* first = Pages().AppendPage();
    uint8_t* second = Pages().AppendPage();
    ASSERT_EQ(Pages().Count(), 2);
    // The pointer from the first call must still be good after the second page is added.
    EXPECT_EQ(Pages().At(0), first);
    EXPECT_EQ(Pages().At(1), second);
    EXPECT_EQ(std::count(first, first + kPageSize, 0xFF), kPageSize);
    Pages().FreeAll();
    EXPECT_EQ(Pages().Count(), 0);
}

TEST_F(PageBufferTest, ChecksumCountsTheLastPageToLastChunkLen) {
    const Bytes data = RandomBytes(2 * kPageSize + 1, 7);
    FillBuffer(data);
    // The rest of the last page holds 0xFF, which must not count.
    ComputeBufferChecksum(TestUnit);
    EXPECT_EQ(TestUnit.LastChunkLen, 1);
    EXPECT_EQ(TestUnit.RunningSum, Sum16(data, data.size()));

    // With 0 the last page adds nothing although it is still in the collection, so the sum covers
    // the two full pages.
    TestUnit.LastChunkLen = 0;
    ComputeBufferChecksum(TestUnit);
    EXPECT_EQ(TestUnit.RunningSum, Sum16(data, 2 * kPageSize));
}

TEST_F(PageBufferTest, ChecksumWrapsAt65536) {
    FillBuffer(Bytes(3 * kPageSize, 0xFF));  // 12288 * 255 = 0x2FFD000
    ComputeBufferChecksum(TestUnit);
    // The sum is kept in 16 bits, so three full pages run past its range and the low part remains.
    EXPECT_EQ(TestUnit.RunningSum, 0xD000);
}

TEST_F(PageBufferTest, BufferOffsetDropsWholePagesFromTheFront) {
    struct OffsetCase {
        int32_t offset;
        bool accepted;
        int32_t length;
        std::vector<uint8_t> markers;  // first byte of each page left
    };
    // The offset is rounded down to whole pages: 0x0FFF drops none, and 0x3FFF drops three and
    // leaves 4096 bytes. An offset equal to the length, beyond it or negative is refused and
    // changes nothing.
    const OffsetCase cases[] = {
        {0x0000, true, 16384, {1, 2, 3, 4}},
        {0x0FFF, true, 16384, {1, 2, 3, 4}},
        {0x1000, true, 12288, {2, 3, 4}},
        {0x2000, true, 8192, {3, 4}},
        {0x3FFF, true, 4096, {4}},
        {0x4000, false, 16384, {1, 2, 3, 4}},
        {0xFFFFF, false, 16384, {1, 2, 3, 4}},
        {-1, false, 16384, {1, 2, 3, 4}},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        Pages().FreeAll();
        FillFourMarkedPages();
        EXPECT_EQ(ApplyBufferOffset(TestUnit, c.offset), c.accepted);
        EXPECT_EQ(TestUnit.BufferLength, c.length);
        std::vector<uint8_t> markers;
        for (int i = 0; i < Pages().Count(); ++i) markers.push_back(Pages().At(i)[0]);
        EXPECT_EQ(markers, c.markers);
        // Dropping pages does not recompute the sum, and LastChunkLen stays valid because the last
        // page is still the last.
        EXPECT_EQ(TestUnit.RunningSum, 0x1234);
        EXPECT_EQ(TestUnit.LastChunkLen, kPageSize);
    }
}

TEST_F(PageBufferTest, BufferOffsetOnAShortLastPage) {
    FillBuffer(RandomBytes(2 * kPageSize + 10, 3));
    const uint8_t* last = Pages().At(2);
    // The length is 8202, so 8202 is the first offset refused and 8201 the last accepted.
    EXPECT_FALSE(ApplyBufferOffset(TestUnit, 2 * kPageSize + 10));
    EXPECT_TRUE(ApplyBufferOffset(TestUnit, 2 * kPageSize + 9));
    ASSERT_EQ(Pages().Count(), 1);
    // The same address shows that the remaining page was moved up and not copied.
    EXPECT_EQ(Pages().At(0), last);
    // Two pages went, so 8202 - 8192 = 10 bytes remain, not the single byte behind the offset.
    EXPECT_EQ(TestUnit.BufferLength, 10);
}

TEST_F(PageBufferTest, EmptyBufferTakesNoOffset) {
    // An offset must be less than the length, so with length 0 even offset 0 is refused.
    EXPECT_FALSE(ApplyBufferOffset(TestUnit, 0));
    EXPECT_EQ(TestUnit.BufferLength, 0);
    EXPECT_EQ(Pages().Count(), 0);
}

TEST_F(PageBufferTest, ReserveFollowsThePageLimit) {
    SetPageLimit(TestUnit, 2);
    EXPECT_TRUE(PageReserveAvailable(TestUnit));
    Pages().AppendPage();
    EXPECT_TRUE(PageReserveAvailable(TestUnit));
    Pages().AppendPage();
    EXPECT_FALSE(PageReserveAvailable(TestUnit));
    // A limit of 0 leaves no room even once the buffer is empty.
    SetPageLimit(TestUnit, 0);
    Pages().FreeAll();
    EXPECT_FALSE(PageReserveAvailable(TestUnit));
}

}  // namespace
