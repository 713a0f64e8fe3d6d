// SPDX-License-Identifier: GPL-3.0-or-later
// vertan-sim's command line: its version, every option of its help known to
// its parser, every syntax of the options taken, and usage errors said as
// vertan says its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "install/shell.h"

namespace {

namespace fs = std::filesystem;

const std::string kSim = std::string(VERTAN_BINARY_DIR) + "/vertan-sim";

// Standard output and error together.
ShellResult Sim(const std::string& args) { return Shell(Quote(kSim) + " " + args + " 2>&1 </dev/null"); }

TEST(EmulatorOptions, VersionIsThePackagesOwn) {
    const ShellResult r = Sim("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "vertan-sim " VERTAN_VERSION "\n");
}

TEST(EmulatorOptions, EveryOptionOfTheHelpIsKnownToTheParser) {
    const ShellResult help = Sim("--help");
    ASSERT_EQ(help.status, 0);
    static const std::regex option(R"(\n  (?:-[a-z], )?(--[a-z][a-z0-9-]*))");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(help.output.begin(), help.output.end(), option); it != std::sregex_iterator();
         ++it)
        options.insert((*it)[1]);
    ASSERT_GT(options.size(), 25u) << help.output;
    for (const std::string& o : options) {
        SCOPED_TRACE(o);
        // A value of 1, and a catalogue that cannot be read, so that nothing
        // starts: a known option may refuse the value, never be unexpected.
        const ShellResult r = Sim(o + " 1 --catalogue /nonexistent/prgplus.lst");
        EXPECT_EQ(r.output.find("not expected: " + o), std::string::npos) << r.output;
    }
}

TEST(EmulatorOptions, UsageErrorsReadAsTheProgramsDo) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--no-such-option", "The following argument was not expected: --no-such-option"},
        {"--link", "--link: 1 required PATH missing"},
        {"--speed 19200", "--speed: 9600 or 57600, not 19200"},
        {"--latency 1001", "--latency: at most 1000 ms, not 1001"},
        {"--erase-ms soon", "--erase-ms: not a whole number of 0 or more: soon"},
        {"--refuse -1", "--refuse: not a whole number of 0 or more: -1"},
        {"--write-error 12G4", "--write-error: not a hex number: 12G4"},
        {"--random refuse=0.5,thunder=0.1", "--random: not KIND=P: thunder=0.1"},
        {"--random refuse=1.5", "--random: not a probability from 0 to 1: refuse=1.5"},
        {"--random no-reply=", "--random: not a probability from 0 to 1: no-reply="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ShellResult r = Sim(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output,
                  std::string("vertan-sim: ") + c.message + "\nRun 'vertan-sim --help' for more information.\n");
    }
}

// Every option at once, in each of its spellings (a value after a space or
// after "=", repeated ones, a list of random faults): the emulator starts on
// its link and stops cleanly on SIGTERM.
TEST(EmulatorOptions, TakesEveryOptionAndStarts) {
    std::string templ = (fs::temp_directory_path() / "vertan-simopt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path dir = templ;
    const fs::path link = dir / "tty";
    const std::string args = "--link " + Quote(link) +
                             " --catalogue=" + Quote(fs::path(VERTAN_SOURCE_DIR) / "data/prgplus.lst") +
                             " -v --pattern 7 --speed=57600 --pace --burst 16 --latency 1 --fast --erase-ms 1"
                             " --blank-ms 1 --ramtest-ms 1 --security-ms 1 --program-ms 1 --block-attempts 0"
                             " --refuse 1 --refuse 2 --no-reply 1 --no-block 1 --bad-sum 1 --flip-out 1 --drop-out 1"
                             " --heavy-noise 1 --noise-bytes 4 --flip-in 1 --drop-in 1 --negative 1"
                             " --write-error 1f0 --write-error 2000 --ram-fault 7FF"
                             " --random refuse=0.01,no-reply=0.02,flip-in=0 --random negative=1 --seed 9";
    const ShellResult r = Shell("timeout --preserve-status -s TERM 1 " + Quote(kSim) + " " + args + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(link.string() + " -> /dev/pts/"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vertan-sim: stopped;"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    fs::remove_all(dir);
}

}  // namespace
