// SPDX-License-Identifier: GPL-3.0-or-later
// A device tree of a test's own for the list of serial devices: a folder
// with device nodes (pseudo-terminals stand in for adapters, linked under
// their kernel names), udev's by-id links and the few sysfs files the list
// reads. Its dev/ and sys/ take the places of /dev and /sys.
//
// The machine as it is laid out:
//   ttyUSB0  FTDI adapter, free; by-id name; sysfs with driver, latency timer, USB ids
//   ttyUSB1  free device, but another program holds its lock
//   ttyUSB2  node left behind by an adapter that is gone (link to nothing)
//   ttyUSB3  a regular file where a node should be
//   ttyACM0  CDC ACM board marked for exclusive use by another program; by-id name
//   ttyS0    UART 16550A behind the serial core's port devices; ttyS1: no
//            UART (type 0); ttyS10: UART 8250, no device in sysfs
//   ttyUSBx, ttySAC0, ttyS: other names, not serial nodes of the three kinds
//   by-id usb-Gone_Adapter-if00-port0: a link to a node that is not there
#pragma once

#include <filesystem>

#include "sim_pty.h"

class FakeDeviceTree {
public:
    FakeDeviceTree() = default;
    ~FakeDeviceTree() { Release(); }
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    // Lays the tree out in `root`, an empty folder, which is opened to
    // every user (for the tests of an unprivileged one). Fails the test
    // that calls it on an error (ASSERT_NO_FATAL_FAILURE).
    void Build(const std::filesystem::path& root);
    // Lets go of the pseudo-terminals and the other program's hold.
    void Release();

    std::filesystem::path dev, sys;
    SimPty usb0, usb1, acm0, s0, s1, s10;
    int usb1Holder = -1;
};
