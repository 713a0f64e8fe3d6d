// SPDX-License-Identifier: GPL-3.0-or-later
// The small helpers of the text layer that every layer shares: hex numbers,
// trimming and writing a whole block to a descriptor.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "text/hex_digits.h"
#include "text/trim.h"
#include "text/write_all.h"

namespace {

TEST(HexDigits, FixedWidthCutsAndAtLeastShowsEveryDigit) {
    struct Case {
        uint64_t value;
        int digits;
        const char* fixed;
        const char* atLeast;
    };
    const Case cases[] = {
        {0, 1, "0", "0"},
        {0xA, 2, "0A", "0A"},
        {0xFF, 2, "FF", "FF"},
        {0x1FF, 2, "FF", "1FF"},
        {0x123, 5, "00123", "00123"},
        {0x100000, 5, "00000", "100000"},
        {0xFFFFFFFF, 8, "FFFFFFFF", "FFFFFFFF"},
        {0x123456789A, 8, "3456789A", "123456789A"},
        {~uint64_t{0}, 16, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
        {0x5, 0, "5", "5"},  // below one digit: one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        EXPECT_EQ(HexDigits(c.value, c.digits), c.fixed);
        EXPECT_EQ(HexDigitsAtLeast(c.value, c.digits), c.atLeast);
    }
    static_assert(HexDigitCount(0) == 1 && HexDigitCount(0xF) == 1 && HexDigitCount(0x10) == 2);
    static_assert(HexDigitCount(0xFFFFFF) == 6 && HexDigitCount(~uint64_t{0}) == 16);
}

TEST(Trim, RightOnlyOrBothEndsWithTheGivenBlanks) {
    struct Case {
        const char* text;
        const char* blanks;
        const char* right;
        const char* both;
    };
    const Case cases[] = {
        {"", " ", "", ""},
        {"   ", " ", "", ""},
        {"27C256  ", " ", "27C256", "27C256"},
        {"  a b  ", " ", "  a b", "a b"},
        {"x \t", " ", "x \t", "x \t"},
        {"x \t", " \t", "x", "x"},
        {"\tline\r\n", " \t\r\n", "\tline", "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(TrimmedRight(c.text, c.blanks), c.right);
        EXPECT_EQ(Trimmed(c.text, c.blanks), c.both);
    }
    EXPECT_EQ(TrimmedRight(std::string("ab\0 ", 4)), std::string("ab\0", 3));  // only blanks go
}

TEST(WriteAll, ABlockLargerThanThePipeArrivesWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // More than a pipe holds, so the writer sees short writes while the
    // reader drains it.
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 251);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    const bool ok = WriteAll(fds[1], block.data(), block.size());
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, block);
}

TEST(WriteAll, AFailureSaysWhyInErrno) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    errno = 0;
    EXPECT_FALSE(WriteAll(devnull, "x", 1));  // open for reading only
    EXPECT_EQ(errno, EBADF);
    close(devnull);
    // A pipe without a reader: EPIPE (SIGPIPE is ignored for the test).
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    errno = 0;
    EXPECT_FALSE(WriteAll(fds[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_TRUE(WriteAll(fds[1], "", 0));  // nothing to write is no failure
    close(fds[1]);
}

}  // namespace
