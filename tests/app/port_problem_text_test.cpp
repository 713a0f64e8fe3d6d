// SPDX-License-Identifier: GPL-3.0-or-later
// The message-line text of a port that cannot be used.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/screen_operator.h"
#include "text/cp866.h"

// Checks the Russian message for each port fault, both from a fixed table and for a real file
// whose group and mode the text must quote. Every message has to fit in 58 characters, so a long
// path loses its beginning and keeps its end, behind three dots. The second test builds its node
// in a temporary directory and removes it afterwards.
TEST(PortProblemText, SaysTheFaultInRussianWithinTheMessageLine) {
    const std::string longPath = "/home/operator/programmers/bench-3/usb-FTDI_FT232R_A50285BI-if00-port0";
    struct Case {
        // Counted from zero: port 0 is named COM1 in the text.
        int port;
        PortFault fault;
        std::string path;
        const char* text;
    };
    // The two longPath rows fill the 58 characters exactly. "Порт COM1: нет устройства " takes 26
    // and the dots 3, leaving 29 for the path; the NoPermission prefix is one shorter, so one more
    // path character survives.
    const Case cases[] = {
        {0, PortFault::Missing, "/dev/ttyS0", "Порт COM1: нет устройства /dev/ttyS0"},
        {1, PortFault::NoPermission, "/nonexistent/ttyS1", "Порт COM2: нет доступа к /nonexistent/ttyS1"},
        {0, PortFault::InUse, "/dev/ttyUSB0", "Порт COM1: /dev/ttyUSB0 занят другой программой"},
        {0, PortFault::NotSerial, "/dev/null", "Порт COM1: /dev/null не последовательный порт"},
        {1, PortFault::DeviceError, "/dev/ttyS1", "Порт COM2: ошибка устройства /dev/ttyS1"},
        {0, PortFault::Missing, longPath, "Порт COM1: нет устройства ...DI_FT232R_A50285BI-if00-port0"},
        {0, PortFault::NoPermission, longPath, "Порт COM1: нет доступа к ...TDI_FT232R_A50285BI-if00-port0"},
        {0, PortFault::None, "/dev/ttyS0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = PortProblemText(c.port, c.fault, c.path);
        EXPECT_EQ(text, Cp866(c.text));
        // The text is CP866, one byte per character, so size() is also its width on the screen.
        EXPECT_LE(text.size(), 58u);
    }
}

// Refused for permission, the text names the group and the mode the device
// node itself has, whatever they are.
TEST(PortProblemText, NoPermissionNamesTheNodesOwnGroupAndMode) {
    char dir[] = "/tmp/vertan-port-text-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string node = std::string(dir) + "/ttyS1";
    std::fclose(std::fopen(node.c_str(), "w"));
    // chmod sets the mode regardless of the umask; 0640 is what reads as rw-r----- below.
    ASSERT_EQ(chmod(node.c_str(), 0640), 0);
    const group* g = getgrgid(getegid());
    // A group without an entry in the group database is expected by its number.
    const std::string name = g ? g->gr_name : std::to_string(getegid());
    const std::string text = PortProblemText(1, PortFault::NoPermission, node);
    const std::string owner = Cp866(" (" + name + " rw-r-----)");
    EXPECT_EQ(text.rfind(Cp866("Порт COM2: нет доступа к "), 0), 0u);
    ASSERT_GT(text.size(), owner.size());
    EXPECT_EQ(text.substr(text.size() - owner.size()), owner);
    // With a five-letter group, the prefix takes 25 and the owner part 18, leaving 15 for a path
    // of 34 characters, so the path must be shortened, not the owner part.
    EXPECT_LE(text.size(), 58u);
    std::remove(node.c_str());
    rmdir(dir);
}
