// SPDX-License-Identifier: GPL-3.0-or-later
// The production loop programs the next chip only on Enter: the words that
// stop it stop it in any case, the end of the input stops it, and any
// other answer is asked again, never taken for a yes.
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_fixture.h"

namespace {

TEST_F(CommandLineTest, RepeatProgramsTheNextChipOnlyOnEnter) {
    WriteBytes("fw.bin", RandomBytes(8192, 21));
    const struct {
        const char* Input;
        int Chips;    // programmed
        int Refused;  // answers asked again
    } rows[] = {
        {"quit\n", 1, 0}, {"QUIT\n", 1, 0},    {"n\n", 1, 0},    {"No\n", 1, 0},       {" q \r\n", 1, 0},
        {"", 1, 0},       {"\nq\n", 2, 0},     {"\r\n\n", 3, 0}, {"yes\n\nq\n", 2, 1}, {"y\nnext\nNO\n", 1, 2},
        {"ok\n", 1, 1},   {"quitt\n\n", 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.Input)));
        const ChildResult r = Run({"program", "-c", "2764", "-f", "fw.bin", "--repeat", "--json"}, row.Input);
        EXPECT_EQ(r.Status, 0) << r.Err;
        std::istringstream out(r.Out);
        int programs = 0;
        nlohmann::json last;
        for (std::string line; std::getline(out, line);) {
            last = nlohmann::json::parse(line);
            if (last["operation"] == "program") ++programs;
        }
        EXPECT_EQ(programs, row.Chips);
        EXPECT_EQ(last["operation"], "repeat");
        EXPECT_EQ(last["passed"], row.Chips);
        int refused = 0;
        for (std::size_t at = 0; (at = r.Err.find("is not an answer", at)) != std::string::npos; ++at) ++refused;
        EXPECT_EQ(refused, row.Refused) << r.Err;
    }
}

}  // namespace
