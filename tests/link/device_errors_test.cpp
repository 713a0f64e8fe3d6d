// SPDX-License-Identifier: GPL-3.0-or-later
// One reading of system errors for the link and the device list: the same
// errno is the same kind of fault whether the link opens the device or
// vertan ports looks at it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/device_errors.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "sim_pty.h"
#include "support/scratch_dir.h"

TEST(DeviceErrors, EachErrnoHasOneKind) {
    struct Case {
        int err;
        PortFault fault;
        PortAccess access;
    };
    const Case cases[] = {
        {0, PortFault::None, PortAccess::Free},
        {ENOENT, PortFault::Missing, PortAccess::NoDevice},
        {ENODEV, PortFault::Missing, PortAccess::NoDevice},
        {ENXIO, PortFault::Missing, PortAccess::NoDevice},
        {EIO, PortFault::Missing, PortAccess::NoDevice},
        {ENOTDIR, PortFault::Missing, PortAccess::NoDevice},
        {ELOOP, PortFault::Missing, PortAccess::NoDevice},
        {EACCES, PortFault::NoPermission, PortAccess::NoPermission},
        {EPERM, PortFault::NoPermission, PortAccess::NoPermission},
        {EROFS, PortFault::NoPermission, PortAccess::NoPermission},
        {EBUSY, PortFault::InUse, PortAccess::InUse},
        {EWOULDBLOCK, PortFault::InUse, PortAccess::InUse},
        {ENOTTY, PortFault::NotSerial, PortAccess::NotATerminal},
        {EINVAL, PortFault::DeviceError, PortAccess::Failed},
        {ENOMEM, PortFault::DeviceError, PortAccess::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err == 0 ? "0" : std::strerror(c.err));
        EXPECT_EQ(DeviceFaultOf(c.err), c.fault);
        EXPECT_EQ(AccessOfFault(DeviceFaultOf(c.err)), c.access);
    }
}

// The link and the device list on real paths: what the port's open calls
// its fault is what the list's probe calls the device's access.
TEST(DeviceErrors, TheLinkAndTheDeviceListAgreeOnRealPaths) {
    ScratchDir dir;
    const std::string base = dir.Path().string();
    const std::string file = base + "/plain";
    std::ofstream(file) << "not a device\n";
    std::error_code ec;
    std::filesystem::create_symlink(base + "/loop", base + "/loop", ec);
    SimPty pty;
    std::string error;
    ASSERT_TRUE(OpenSimPty(pty, &error)) << error;
    SerialPort holder;
    ASSERT_TRUE(holder.Open(pty.SlavePath)) << holder.LastError();

    struct Case {
        std::string path;
        PortFault fault;
    };
    const Case cases[] = {
        {base + "/none", PortFault::Missing}, {file + "/tty", PortFault::Missing},  // ENOTDIR
        {base + "/loop", PortFault::Missing}, {file, PortFault::NotSerial},        {pty.SlavePath, PortFault::InUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SerialPort port;
        EXPECT_FALSE(port.Open(c.path));
        EXPECT_EQ(port.LastFault(), c.fault) << port.LastError();
        std::string reason;
        EXPECT_EQ(ProbePortAccess(c.path, &reason), AccessOfFault(c.fault)) << reason;
    }
    holder.Close();
    CloseSimPty(pty);
}
