// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line says about arguments it cannot take: each fault in
// the words of its help, the nearest known word offered, and a pointer to
// the help of the subcommand concerned; `vertan help` and a subcommand's
// own --help. Usage faults are refused before any catalogue or port is
// looked at, so the vertan process runs here without an emulator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/argument_check.h"
#include "support/child_process.h"

namespace {

std::string Vertan() { return std::string(VERTAN_BINARY_DIR) + "/vertan"; }

struct UsageCase {
    std::vector<std::string> Args;
    std::string Message;  // the first line of standard error, after "vertan: "
    std::string Pointer;  // the line after it
};

TEST(UsageMessages, EachFaultIsSaidInWordsWithTheHelpToRead) {
    const std::string read = "see 'vertan help read' for its options";
    const std::string top = "see 'vertan help' for the subcommands";
    const UsageCase cases[] = {
        {{"reed", "-c", "X", "-f", "y"}, "unknown subcommand 'reed' (did you mean 'read'?)", top},
        {{"progam", "-c", "X"}, "unknown subcommand 'progam' (did you mean 'program'?)", top},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'", top},
        {{"read", "-c", "X", "-f", "y", "--sped", "9600"}, "unknown option '--sped' (did you mean '--speed'?)", read},
        {{"read", "-c", "X", "-f", "y", "--speed", "fast"}, "--speed takes 9600 or 57600, not 'fast'", read},
        {{"read", "-c", "X", "-f", "y", "--speed=300"}, "--speed takes 9600 or 57600, not '300'", read},
        {{"read", "-c", "X", "-c", "Y", "-f", "y"}, "-c given twice", read},
        {{"read", "--chip", "X", "--chip", "Y", "-f", "y"}, "--chip given twice", read},
        {{"read", "-c", "X"}, "read needs -f FILE", read},
        {{"read"}, "read needs -c CHIP and -f FILE", read},
        {{"read", "-c"}, "-c needs a value (CHIP)", read},
        {{"read", "-c", "X", "-f", "y", "z"}, "read takes no argument like 'z'", read},
        {{"read", "-c", "X", "-f", "y", "-x"}, "unknown option '-x'", read},
        {{"read", "-c", "X", "-f", "y", "--json=yes"}, "--json takes no value", read},
        {{"chips", "a", "b"}, "chips takes one PATTERN, not also 'b'", "see 'vertan help chips' for its options"},
        {{"--lgo", "x"}, "unknown option '--lgo' (did you mean '--log'?)", top},
        {{"help", "reed"}, "unknown subcommand 'reed' (did you mean 'read'?)", top},
    };
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.Args) shown += " " + a;
        SCOPED_TRACE("vertan" + shown);
        const ChildResult r = RunChild(Vertan(), c.Args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "vertan: " + c.Message + "\n" + c.Pointer + "\n");
    }
}

TEST(UsageMessages, JsonCarriesTheSameMessage) {
    const ChildResult r = RunChild(Vertan(), {"verify", "-c", "X", "-f", "y", "--json", "--speed", "fast"});
    EXPECT_EQ(r.Status, 2);
    const auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["operation"], "verify");
    EXPECT_EQ(j["result"], "usage");
    EXPECT_EQ(j["message"], "--speed takes 9600 or 57600, not 'fast'");
}

TEST(UsageMessages, HexValuesTakeAnOptional0x) {
    // A hex value with 0x is taken as without it: the run goes on to the
    // catalogue, which the empty working folder does not have.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "-c", "X", "-f", "y", "--range", "0x100-0x1FF", "--catalogue",
                                   "/nonexistent"},
          std::vector<std::string>{"verify", "-c", "X", "-f", "y", "--file-offset", "0x10", "--catalogue",
                                   "/nonexistent"}}) {
        const ChildResult r = RunChild(Vertan(), args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("cannot read the catalogue"), std::string::npos) << r.Err;
    }
    const ChildResult bad = RunChild(Vertan(), {"verify", "-c", "X", "-f", "y", "--file-offset", "0xZZ"});
    EXPECT_NE(bad.Err.find("--file-offset 0xZZ is not a hex number"), std::string::npos) << bad.Err;
}

TEST(UsageMessages, HelpOfOneSubcommandShowsItsOwnOptionsAndTheGlobalOnes) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help", "read"}, std::vector<std::string>{"read", "--help"}}) {
        SCOPED_TRACE(args[0]);
        const ChildResult r = RunChild(Vertan(), args);
        EXPECT_EQ(r.Status, 0);
        EXPECT_NE(r.Out.find("Usage: vertan read"), std::string::npos) << r.Out;
        for (const char* option : {"--chip", "--speed", "--quiet", "--log FILE", "--trace", "'vertan help'"})
            EXPECT_NE(r.Out.find(option), std::string::npos) << option;
        // Not the whole program's text: no other subcommand's options, no gang chapter.
        EXPECT_EQ(r.Out.find("--no-verify"), std::string::npos);
        EXPECT_EQ(r.Out.find("A gang:"), std::string::npos);
    }
    const ChildResult all = RunChild(Vertan(), {"help"});
    EXPECT_EQ(all.Status, 0);
    for (const char* sub : {"chips", "ports", "read", "program", "verify", "blank", "erase", "id", "lock", "ramtest"})
        EXPECT_NE(all.Out.find(std::string("  ") + sub), std::string::npos) << sub;
}

TEST(UsageMessages, TheNearestNameIsOfferedOnlyWhenItIsNear) {
    const std::vector<std::string> names{"read", "program", "verify", "ramtest", "--speed", "--range"};
    EXPECT_EQ(NearestName("reed", names), "read");
    EXPECT_EQ(NearestName("prog", names), "program");
    EXPECT_EQ(NearestName("--rnage", names), "--range");
    EXPECT_EQ(NearestName("--sped", names), "--speed");
    EXPECT_EQ(NearestName("xyz", names), "");
    EXPECT_EQ(NearestName("--", names), "");
}

}  // namespace
