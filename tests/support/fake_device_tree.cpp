// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_device_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// The target need not exist, and a relative one is resolved from the link's own folder, not from
// the working one.
void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

}  // namespace

// The pseudo-terminals come first because the links need their slave paths, and the holds on them
// come last. A failed ASSERT only returns from this function, so the caller has to check for it.
void FakeDeviceTree::Build(const fs::path& root) {
    for (SimPty* p : {&usb0, &usb1, &acm0, &s0, &s1, &s10}) {
        std::string error;
        ASSERT_TRUE(OpenSimPty(*p, &error)) << error;
    }
    dev = root / "dev";
    sys = root / "sys";
    // The folders must be open to the unprivileged user of the
    // permission test.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dev);
    Link(dev / "ttyUSB0", usb0.SlavePath);
    Link(dev / "ttyUSB1", usb1.SlavePath);
    // Nothing creates dev/pts/99, so this link leads nowhere.
    Link(dev / "ttyUSB2", dev / "pts" / "99");
    Write(dev / "ttyUSB3", "not a device");
    Link(dev / "ttyACM0", acm0.SlavePath);
    Link(dev / "ttyS0", s0.SlavePath);
    Link(dev / "ttyS1", s1.SlavePath);
    Link(dev / "ttyS10", s10.SlavePath);
    // These names lead to a working terminal, so only the name can rule them out, not a failed
    // open.
    for (const char* other : {"ttyUSBx", "ttySAC0", "ttyS", "tty0", "console"}) Link(dev / other, s0.SlavePath);
    const fs::path byId = dev / "serial" / "by-id";
    // From dev/serial/by-id, two steps up reach dev, so this resolves to dev/ttyUSB0.
    Link(byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    Link(byId / "usb-Arduino__www.arduino.cc__0043_7543331-if00", "../../ttyACM0");
    Link(byId / "usb-Gone_Adapter-if00-port0", "../../ttyUSB7");

    const fs::path usb = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1";
    Write(usb / "1-1" / "idVendor", "0403");
    Write(usb / "1-1" / "idProduct", "6001");
    Write(usb / "1-1" / "manufacturer", "FTDI");
    Write(usb / "1-1" / "product", "FT232R USB UART");
    // The USB ids lie two levels above this port folder, in 1-1, so a reader has to climb to find
    // them.
    const fs::path port0 = usb / "1-1" / "1-1:1.0" / "ttyUSB0";
    Write(port0 / "latency_timer", "16");
    // Seven steps up lead from the port folder to sys. The driver folder itself is not made, so
    // just the link's last name can be read.
    Link(port0 / "driver", "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
    Link(sys / "class" / "tty" / "ttyUSB0" / "device", port0);
    Write(usb / "1-2" / "idVendor", "2341");
    Write(usb / "1-2" / "idProduct", "0043");
    // For the ACM board the tty's device is the interface folder itself, so the ids are one level
    // up, not two.
    const fs::path acm = usb / "1-2" / "1-2:1.0";
    Link(acm / "driver", "../../../../../../bus/usb/drivers/cdc_acm");
    Link(sys / "class" / "tty" / "ttyACM0" / "device", acm);
    Write(sys / "class" / "tty" / "ttyS0" / "type", "4");
    // The serial core's port and controller devices between the tty
    // and the UART's own device (Linux 6.5 and later).
    const fs::path pnp = sys / "devices" / "pnp0" / "00:04";
    // This is the UART's own driver. The two levels below carry driver links of their own, port
    // and ctrl, so a search upward that stops at the first one would report port instead of
    // serial.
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
    // The lock belongs to this open file, so another open of the same terminal conflicts with it
    // even within this process. It lasts while usb1Holder stays open.
    ASSERT_EQ(flock(usb1Holder, LOCK_EX | LOCK_NB), 0);
    // The mark sits on the terminal, not on the descriptor: later opens fail with EBUSY, except
    // for a privileged user.
    ASSERT_EQ(ioctl(acm0.KeepSlave, TIOCEXCL), 0);
}

// Runs from the destructor too, so it has to cope with a tree already released or only half built.
void FakeDeviceTree::Release() {
    if (usb1Holder >= 0) close(usb1Holder);
    usb1Holder = -1;
    // The mark is taken off through KeepSlave before the loop below closes the terminals.
    if (acm0.KeepSlave >= 0) ioctl(acm0.KeepSlave, TIOCNXCL);
    for (SimPty* p : {&usb0, &usb1, &acm0, &s0, &s1, &s10}) CloseSimPty(*p);
}
