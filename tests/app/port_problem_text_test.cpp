// SPDX-License-Identifier: GPL-3.0-or-later
// The message-line text of a port that cannot be used.
#include <gtest/gtest.h>

#include <string>

#include "app/screen_operator.h"
#include "text/cp866.h"

TEST(PortProblemText, SaysTheFaultInRussianWithinTheMessageLine) {
    const std::string longPath = "/home/operator/programmers/bench-3/usb-FTDI_FT232R_A50285BI-if00-port0";
    struct Case {
        int port;
        PortFault fault;
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        {0, PortFault::Missing, "/dev/ttyS0", "Порт COM1: нет устройства /dev/ttyS0"},
        {1, PortFault::NoPermission, "/dev/ttyS1", "Порт COM2: нет доступа к /dev/ttyS1 (группа dialout)"},
        {0, PortFault::InUse, "/dev/ttyUSB0", "Порт COM1: /dev/ttyUSB0 занят другой программой"},
        {0, PortFault::NotSerial, "/dev/null", "Порт COM1: /dev/null не последовательный порт"},
        {1, PortFault::DeviceError, "/dev/ttyS1", "Порт COM2: ошибка устройства /dev/ttyS1"},
        {0, PortFault::Missing, longPath, "Порт COM1: нет устройства ...DI_FT232R_A50285BI-if00-port0"},
        {0, PortFault::NoPermission, longPath, "Порт COM1: нет доступа к ...BI-if00-port0 (группа dialout)"},
        {0, PortFault::None, "/dev/ttyS0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = PortProblemText(c.port, c.fault, c.path);
        EXPECT_EQ(text, Cp866(c.text));
        EXPECT_LE(text.size(), 58u);
    }
}
