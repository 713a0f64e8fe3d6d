// SPDX-License-Identifier: GPL-3.0-or-later
// The names a gang gives its units and their files, and the ports it
// refuses to run as one gang.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/gang.h"
#include "support/scratch_dir.h"

namespace {

TEST(UnitFileName, ThePortsNameGoesBeforeTheExtension) {
    struct Case {
        const char* path;
        const char* port;
        const char* name;
    } cases[] = {
        {"dump.bin", "/dev/ttyUSB0", "dump-ttyUSB0.bin"},
        {"dump.hex", "com2", "dump-COM2.hex"},          // COM1 and COM2 as one writes them
        {"out/dump.s19", "COM1", "out/dump-COM1.s19"},  // the folder stays
        {"dump", "/dev/ttyS3", "dump-ttyS3"},
        {"fw.tar.gz", "/dev/ttyS3", "fw.tar-ttyS3.gz"},
        {"run.log", "/dev/serial/by-id/usb-FTDI:A9 x", "run-usb-FTDI_A9_x.log"},  // only safe characters
        {"a.bin", "/tmp/sim dir/tty1", "a-tty1.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnitFileName(c.path, c.port), c.name) << c.path << " " << c.port;
}

TEST(GangProblem, APortTwiceOrTwoUnitsOfOneNameAreRefused) {
    ScratchDir dir;
    std::ofstream("vertan.ports") << "/dev/ttyUSB7\n/dev/ttyUSB8\n";
    struct Case {
        std::vector<std::string> ports;
        const char* said;  // empty: a gang
    } cases[] = {
        {{"/dev/ttyUSB0", "/dev/ttyUSB1", "COM1"}, ""},
        {{"/dev/ttyUSB0", "/dev/ttyUSB0"}, "given twice"},
        {{"/dev/ttyUSB0", "/dev/../dev/ttyUSB0"}, "given twice"},
        {{"COM1", "/dev/ttyUSB7"}, "given twice"},  // COM1 is that device here
        {{"COM2", "com2"}, "given twice"},
        {{"/dev/a/ttyS0", "/dev/b/ttyS0"}, "would write the same files"},
    };
    for (const Case& c : cases) {
        const std::string problem = GangProblem(c.ports);
        if (*c.said == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
    }
}

}  // namespace
