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
#include <fstream>
#include <map>
#include <sstream>

#include "link/port_list.h"
#include "sim_pty.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const char* AccessName(PortAccess a) {
    switch (a) {
    case PortAccess::Free: return "free";
    case PortAccess::NoPermission: return "no permission";
    case PortAccess::InUse: return "in use";
    case PortAccess::NoDevice: return "no device";
    case PortAccess::NotATerminal: return "not a terminal";
    case PortAccess::Failed: return "failed";
    }
    return "?";
}

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

// The machine as the test lays it out:
//   ttyUSB0  FTDI adapter, free; by-id name; sysfs with driver, latency timer, USB ids
//   ttyUSB1  free device, but another program holds its lock
//   ttyUSB2  node left behind by an adapter that is gone (link to nothing)
//   ttyUSB3  a regular file where a node should be
//   ttyACM0  CDC ACM board marked for exclusive use by another program; by-id name
//   ttyS0    UART 16550A behind the serial core's port devices; ttyS1: no
//            UART (type 0); ttyS10: UART 8250, no device in sysfs
//   ttyUSBx, ttySAC0, ttyS: other names, not serial nodes of the three kinds
//   by-id usb-Gone_Adapter-if00-port0: a link to a node that is not there
class FakeTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (SimPty* p : {&usb0, &usb1, &acm0, &s0, &s1, &s10}) {
            std::string error;
            ASSERT_TRUE(OpenSimPty(*p, &error)) << error;
        }
        dev = dir.Path() / "dev";
        sys = dir.Path() / "sys";
        // The folders must be open to the unprivileged user of the
        // permission test.
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(dev);
        Link(dev / "ttyUSB0", usb0.SlavePath);
        Link(dev / "ttyUSB1", usb1.SlavePath);
        Link(dev / "ttyUSB2", dev / "pts" / "99");
        Write(dev / "ttyUSB3", "not a device");
        Link(dev / "ttyACM0", acm0.SlavePath);
        Link(dev / "ttyS0", s0.SlavePath);
        Link(dev / "ttyS1", s1.SlavePath);
        Link(dev / "ttyS10", s10.SlavePath);
        for (const char* other : {"ttyUSBx", "ttySAC0", "ttyS", "tty0", "console"}) Link(dev / other, s0.SlavePath);
        const fs::path byId = dev / "serial" / "by-id";
        Link(byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
        Link(byId / "usb-Arduino__www.arduino.cc__0043_7543331-if00", "../../ttyACM0");
        Link(byId / "usb-Gone_Adapter-if00-port0", "../../ttyUSB7");

        const fs::path usb = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1";
        Write(usb / "1-1" / "idVendor", "0403");
        Write(usb / "1-1" / "idProduct", "6001");
        Write(usb / "1-1" / "manufacturer", "FTDI");
        Write(usb / "1-1" / "product", "FT232R USB UART");
        const fs::path port0 = usb / "1-1" / "1-1:1.0" / "ttyUSB0";
        Write(port0 / "latency_timer", "16");
        Link(port0 / "driver", "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
        Link(sys / "class" / "tty" / "ttyUSB0" / "device", port0);
        Write(usb / "1-2" / "idVendor", "2341");
        Write(usb / "1-2" / "idProduct", "0043");
        const fs::path acm = usb / "1-2" / "1-2:1.0";
        Link(acm / "driver", "../../../../../../bus/usb/drivers/cdc_acm");
        Link(sys / "class" / "tty" / "ttyACM0" / "device", acm);
        Write(sys / "class" / "tty" / "ttyS0" / "type", "4");
        // The serial core's port and controller devices between the tty
        // and the UART's own device (Linux 6.5 and later).
        const fs::path pnp = sys / "devices" / "pnp0" / "00:04";
        Link(pnp / "driver", "../../../bus/pnp/drivers/serial");
        Link(pnp / "00:04:0" / "subsystem", "../../../../bus/serial-base");
        Link(pnp / "00:04:0" / "driver", "../../../../bus/serial-base/drivers/ctrl");
        Link(pnp / "00:04:0" / "00:04:0.0" / "subsystem", "../../../../../bus/serial-base");
        Link(pnp / "00:04:0" / "00:04:0.0" / "driver", "../../../../../bus/serial-base/drivers/port");
        Link(sys / "class" / "tty" / "ttyS0" / "device", pnp / "00:04:0" / "00:04:0.0");
        Write(sys / "class" / "tty" / "ttyS1" / "type", "0");
        Write(sys / "class" / "tty" / "ttyS10" / "type", "1");

        // Another program holds ttyUSB1 the careful way, and ttyACM0 with
        // the exclusive mark only.
        usb1Holder = open(usb1.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(usb1Holder, 0);
        ASSERT_EQ(flock(usb1Holder, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(ioctl(acm0.KeepSlave, TIOCEXCL), 0);
    }
    void TearDown() override {
        if (usb1Holder >= 0) close(usb1Holder);
        if (acm0.KeepSlave >= 0) ioctl(acm0.KeepSlave, TIOCNXCL);
        for (SimPty* p : {&usb0, &usb1, &acm0, &s0, &s1, &s10}) CloseSimPty(*p);
    }

    PortListRoots Roots() const { return {dev.string(), sys.string()}; }
    std::string Dev(const std::string& name) const { return (dev / name).string(); }

    ScratchDir dir;
    fs::path dev, sys;
    SimPty usb0, usb1, acm0, s0, s1, s10;
    int usb1Holder = -1;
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
        EXPECT_STREQ(AccessName(d.Access), AccessName(want[i].access)) << d.Reason;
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
        EXPECT_STREQ(AccessName(n.Access), AccessName(names[i].access)) << n.Reason;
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

TEST(PortList, MissingFoldersGiveAnEmptyList) {
    const SerialPortListing list = ListSerialPorts({"/nonexistent/dev", "/nonexistent/sys"});
    EXPECT_TRUE(list.Devices.empty());
    EXPECT_TRUE(list.ById.empty());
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
                text << AccessName(d.Access) << "|" << d.Reason << "|" << d.Group << "|" << d.GroupMayUse << "|"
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
        EXPECT_EQ(got, "no permission|Permission denied|dialout|1|0");
    else
        EXPECT_EQ(got.rfind("no permission|Permission denied|", 0), 0u) << got;
}
