// SPDX-License-Identifier: GPL-3.0-or-later
// The chip a command line names is never guessed: a number that names
// begin with is refused with the candidates before a byte goes out, "#N"
// is chip N, and a name or unique prefix selects as before.
#include "cli/cli_fixture.h"

namespace {

TEST_F(CommandLineTest, ANumberThatNamesBeginWithIsRefusedWithItsCandidates) {
    WriteBytes("fw.bin", RandomBytes(8192, 11));
    // "6" numbers 28F512, and 6264 begins with it; "2" numbers 2764, and
    // every 27..., 28... and 29... name begins with it.
    const struct {
        const char* Chip;
        std::vector<std::string> Candidates;
    } rows[] = {
        {"6", {"28F512 (chip 6)", "6264 (chip 10)"}},
        {"2", {"2764 (chip 2)", "27C256 (chip 1)", "27C1024 (chip 3)", "28F512 (chip 6)", "29C010 (chip 7)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Chip);
        const ChildResult r = Run({"program", "-c", row.Chip, "-f", "fw.bin"});
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(std::string("ambiguous chip \"") + row.Chip + "\"; candidates:"), std::string::npos)
            << r.Err;
        for (const std::string& c : row.Candidates) EXPECT_NE(r.Err.find("\n  " + c + "\n"), std::string::npos) << c;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_TRUE(link->HostSent().empty());
}

TEST_F(CommandLineTest, AHashNumberAndAUniqueNameSelectTheirChip) {
    const Bytes data = RandomBytes(8192, 12);
    WriteBytes("fw.bin", data);
    ChildResult r = Run({"program", "-c", "#2", "-f", "fw.bin"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("program 2764 00000-01FFF: 8192 bytes", 0), 0u) << r.Out;
    EXPECT_TRUE(sim().Memory(0, 3) == data);

    // Nothing begins with 10, so the number chooses; a prefix only one chip
    // has still selects it; "#" with a number outside the list is unknown.
    r = Run({"read", "-c", "10", "-f", "ram.bin", "--range", "0-F"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("read 6264 00000-0000F: 16 bytes", 0), 0u) << r.Out;
    r = Run({"read", "-c", "w29", "-f", "w.bin", "--range", "0-F"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("read W29EE011 00000-0000F: 16 bytes", 0), 0u) << r.Out;

    const std::size_t sent = link->HostSent().size();
    r = Run({"read", "-c", "#14", "-f", "x.bin"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("unknown chip \"#14\""), std::string::npos) << r.Err;
    EXPECT_EQ(link->HostSent().size(), sent);
}

}  // namespace
