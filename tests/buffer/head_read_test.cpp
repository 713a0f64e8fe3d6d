// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a data file once: its first bytes looked at ahead, then every
// byte from the start (or past a skipped mark) a block at a time, a source
// longer than the limit and a failing medium both failing the stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "buffer/file_common.h"
#include "failing_stream.h"

namespace {

std::string Text(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// Through the stream's reads, as the loaders read, which turn a failure of
// the buffer into badbit.
std::string ReadAll(std::istream& in) {
    std::string out;
    char block[1000];
    while (in.read(block, sizeof block) || in.gcount() > 0) out.append(block, static_cast<std::size_t>(in.gcount()));
    return out;
}

TEST(HeadedInput, GivesEveryByteAfterTheHeadWasLookedAt) {
    for (std::size_t size : {0u, 10u, 4096u, 4097u, 300000u}) {
        SCOPED_TRACE(size);
        const std::string text = Text(size);
        std::istringstream source(text);
        HeadedInput input(source, 4096, 1u << 20);
        EXPECT_EQ(input.Head().Head(), text.substr(0, 4096));
        EXPECT_FALSE(input.Head().HeadFailed());
        EXPECT_EQ(ReadAll(input.Stream()), text);
        EXPECT_FALSE(input.Stream().bad());
        EXPECT_FALSE(input.Head().TooLong());
    }
}

TEST(HeadedInput, SkipsWhatTheHeadSaysToSkip) {
    const std::string text = "\xEF\xBB\xBF" + Text(100000);
    for (std::size_t head : {2u, 3u, 4096u}) {
        SCOPED_TRACE(head);
        std::istringstream source(text);
        HeadedInput input(source, head, 1u << 20);
        input.Head().SkipHead(3);
        EXPECT_EQ(ReadAll(input.Stream()), text.substr(std::min<std::size_t>(3, head)));
    }
}

TEST(HeadedInput, ASourcePastTheLimitFailsTheStream) {
    const std::string text = Text(200000);
    std::istringstream source(text);
    HeadedInput input(source, 4096, 100000);
    const std::string read = ReadAll(input.Stream());
    EXPECT_LE(read.size(), 100000u);
    EXPECT_TRUE(input.Stream().bad());
    EXPECT_TRUE(input.Head().TooLong());

    std::istringstream exact(Text(100000));
    HeadedInput whole(exact, 4096, 100000);
    EXPECT_EQ(ReadAll(whole.Stream()).size(), 100000u);
    EXPECT_FALSE(whole.Stream().bad());
    EXPECT_FALSE(whole.Head().TooLong());
}

TEST(HeadedInput, AFailingMediumFailsTheStream) {
    FailingStream early(Text(10000), 100);  // fails within the head
    HeadedInput head(early, 4096, 1u << 20);
    EXPECT_TRUE(head.Head().HeadFailed());
    ReadAll(head.Stream());
    EXPECT_TRUE(head.Stream().bad());

    FailingStream late(Text(10000), 5000);  // fails after it
    HeadedInput rest(late, 4096, 1u << 20);
    EXPECT_FALSE(rest.Head().HeadFailed());
    EXPECT_LE(ReadAll(rest.Stream()).size(), 5000u);
    EXPECT_TRUE(rest.Stream().bad());
    EXPECT_FALSE(rest.Head().TooLong());
}

}  // namespace
