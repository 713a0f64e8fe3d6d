// SPDX-License-Identifier: GPL-3.0-or-later
// The list of serial devices on a device tree of the test's own: a scratch
// folder with device nodes (pseudo-terminals stand in for adapters, linked
// under their kernel names), udev's by-id links and the few sysfs files the
// list reads.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "link/port_list.h"
#include "support/fake_device_tree.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The tree of support/fake_device_tree.h in a scratch folder.
class FakeTree : public ::testing::Test, protected FakeDeviceTree {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(dir.Path())); }
    void TearDown() override { Release(); }

    PortListRoots Roots() const { return {dev.string(), sys.string()}; }
    std::string Dev(const std::string& name) const { return (dev / name).string(); }

    ScratchDir dir;
};

}  // namespace

TEST_F(FakeTree, ListsTheDevicesWithWhetherTheyCanBeOpened) {
    const SerialPortListing list = ListSerialPorts(Roots());

    struct Want {
        const char* name;
        PortKind kind;
        PortAccess access;
        const char* reasonPart;
    } want[] = {
        {"ttyUSB0", PortKind::UsbSerial, PortAccess::Free, ""},
        {"ttyUSB1", PortKind::UsbSerial, PortAccess::InUse, "flock"},
        {"ttyUSB2", PortKind::UsbSerial, PortAccess::NoDevice, "No such file"},
        {"ttyUSB3", PortKind::UsbSerial, PortAccess::NotATerminal, ""},
        // Only a privileged user's open passes the exclusive mark, and then
        // learns of it from TIOCGEXCL; anyone else's open is refused.
        {"ttyACM0", PortKind::UsbAcm, PortAccess::InUse, geteuid() == 0 ? "TIOCEXCL" : "busy"},
        {"ttyS0", PortKind::Uart, PortAccess::Free, ""},
        {"ttyS10", PortKind::Uart, PortAccess::Free, ""},
    };
    ASSERT_EQ(list.Devices.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const SerialDevice& d = list.Devices[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(d.Name, want[i].name);
        EXPECT_EQ(d.Path, Dev(want[i].name));
        EXPECT_EQ(d.Kind, want[i].kind);
        EXPECT_STREQ(PortAccessWord(d.Access), PortAccessWord(want[i].access)) << d.Reason;
        EXPECT_NE(d.Reason.find(want[i].reasonPart), std::string::npos) << d.Reason;
        if (want[i].access == PortAccess::Free) {
            EXPECT_EQ(d.Reason, "");
        }
    }

    const SerialDevice& ftdi = list.Devices[0];
    EXPECT_EQ(ftdi.Driver, "ftdi_sio");
    EXPECT_EQ(ftdi.LatencyTimerMs, 16);
    EXPECT_EQ(ftdi.UsbId, "0403:6001");
    EXPECT_EQ(ftdi.Product, "FTDI FT232R USB UART");
    EXPECT_EQ(ftdi.ById, std::vector<std::string>{Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")});
    // A pseudo-terminal has no serial driver to ask for low latency.
    EXPECT_EQ(ftdi.LowLatency, -1);

    const SerialDevice& acm = list.Devices[4];
    EXPECT_EQ(acm.Driver, "cdc_acm");
    EXPECT_EQ(acm.UsbId, "2341:0043");
    EXPECT_EQ(acm.Product, "");
    EXPECT_EQ(acm.LatencyTimerMs, -1);
    EXPECT_EQ(acm.ById.size(), 1u);

    EXPECT_EQ(list.Devices[5].UartType, 4);
    EXPECT_EQ(UartTypeName(list.Devices[5].UartType), "16550A");
    EXPECT_EQ(list.Devices[5].Driver, "serial");
    EXPECT_EQ(list.Devices[6].UartType, 1);
    EXPECT_EQ(list.Devices[6].Driver, "");
    EXPECT_EQ(list.Devices[1].UartType, -1);
    EXPECT_EQ(list.Devices[1].UsbId, "");  // no sysfs entry at all

    struct WantName {
        const char* name;
        const char* target;
        const char* device;
        bool listed;
        PortAccess access;
    } names[] = {
        {"usb-Arduino__www.arduino.cc__0043_7543331-if00", "../../ttyACM0", "ttyACM0", true, PortAccess::InUse},
        {"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0", "ttyUSB0", true, PortAccess::Free},
        {"usb-Gone_Adapter-if00-port0", "../../ttyUSB7", "ttyUSB7", false, PortAccess::NoDevice},
    };
    ASSERT_EQ(list.ById.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        const ByIdName& n = list.ById[i];
        SCOPED_TRACE(names[i].name);
        EXPECT_EQ(n.Path, Dev(std::string("serial/by-id/") + names[i].name));
        EXPECT_EQ(n.Target, names[i].target);
        EXPECT_EQ(n.Device, Dev(names[i].device));
        EXPECT_EQ(n.Listed, names[i].listed);
        EXPECT_STREQ(PortAccessWord(n.Access), PortAccessWord(names[i].access)) << n.Reason;
    }
}

TEST_F(FakeTree, LooksWithoutChangingOrKeepingAnything) {
    termios before{};
    ASSERT_EQ(tcgetattr(usb0.KeepSlave, &before), 0);
    ListSerialPorts(Roots());
    termios after{};
    ASSERT_EQ(tcgetattr(usb0.KeepSlave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // Neither a lock nor the exclusive mark is left behind.
    for (const SimPty* p : {&usb0, &s0, &s10}) {
        const int fd = open(p->SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << p->SlavePath;
        int exclusive = 1;
        ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << p->SlavePath;
        close(fd);
    }
}

// No device folder is an error of the list; a device folder without serial
// devices, by-id names or sysfs is an empty list.
TEST(PortList, MissingFoldersGiveAnEmptyList) {
    ScratchDir dir;
    const std::string empty = dir.Path().string();
    struct Case {
        std::string dev;
        std::string error;
    } cases[] = {
        {"/nonexistent/dev", "/nonexistent/dev: No such file or directory"},
        {empty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev);
        const SerialPortListing list = ListSerialPorts({c.dev, "/nonexistent/sys"});
        EXPECT_TRUE(list.Devices.empty());
        EXPECT_TRUE(list.ById.empty());
        EXPECT_EQ(list.Error, c.error);
    }
}

// A user who may not open the node: an unprivileged one. As root the test
// runs the list in a child process that has become nobody, with the node
// given to the group "dialout" as Debian's udev rules give serial devices.
TEST_F(FakeTree, NoPermissionSaysWhoseGroupTheDeviceIs) {
    const bool root = geteuid() == 0;
    const group* dialout = getgrnam("dialout");
    if (root && dialout != nullptr) {
        ASSERT_EQ(chown(usb0.SlavePath.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(usb0.SlavePath.c_str(), 0660), 0);
    } else {
        ASSERT_EQ(chmod(usb0.SlavePath.c_str(), 0), 0);
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const SerialPortListing list = ListSerialPorts(Roots());
        std::ostringstream text;
        for (const SerialDevice& d : list.Devices)
            if (d.Name == "ttyUSB0")
                text << PortAccessWord(d.Access) << "|" << d.Reason << "|" << d.Group << "|" << d.GroupMayUse << "|"
                     << d.UserInGroup;
        const std::string s = text.str();
        _exit(write(out[1], s.data(), s.size()) == static_cast<ssize_t>(s.size()) ? 0 : 4);
    }
    close(out[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (root && dialout != nullptr)
        EXPECT_EQ(got, "no-permission|Permission denied|dialout|1|0");
    else
        EXPECT_EQ(got.rfind("no-permission|Permission denied|", 0), 0u) << got;
}
