// SPDX-License-Identifier: GPL-3.0-or-later
// The serial devices of the machine, for the operator who looks for the port
// the programmer is on.
//
// How it works. Three kinds of device node are looked at: ttyUSB* (USB serial
// adapters of the usb-serial drivers: ftdi_sio, cp210x, ch341, pl2303 ...),
// ttyACM* (USB CDC ACM devices) and ttyS* (the machine's own UARTs). The
// kernel makes a ttyUSB or ttyACM node only for an adapter that is plugged
// in, so each one found is listed. ttyS0 .. ttySn exist whether or not a
// UART answers behind them, so a ttyS is listed only when one does: the
// serial core's port type (sysfs class/tty/ttySn/type, readable by anyone)
// is not PORT_UNKNOWN (0); where that attribute is missing, TIOCGSERIAL on
// the opened device gives the same type, and a ttyS whose open fails with
// EIO has no UART either. A ttyS that can be neither read nor opened is
// listed, with the reason, rather than hidden.
//
// Every node listed is then tried the way the link opens it (O_RDWR |
// O_NOCTTY | O_NONBLOCK, TIOCGEXCL, flock(LOCK_EX | LOCK_NB)) and closed at
// once; its settings are not touched. The names under serial/by-id (udev's
// stable names of USB adapters) are read with their link targets.
//
// The folders are parameters, so that a test can lay out a device tree of
// its own: symbolic links as by-id names, pseudo-terminals as devices, a few
// sysfs files.
#pragma once

#include <string>
#include <vector>

#include "core/operator.h"

struct PortListRoots {
    std::string Dev = "/dev";
    std::string Sys = "/sys";
};

enum class PortKind { UsbSerial, UsbAcm, Uart };

// Whether a device can be opened for the programmer now, and if not why:
// the kinds of PortFault (link/device_errors.h reads each errno), with the
// device list's words.
enum class PortAccess {
    Free,          // opened and locked for exclusive use, then let go
    NoPermission,  // the user may not read and write it
    InUse,         // another program holds it (its lock, or TIOCEXCL)
    NoDevice,      // no node, a link to nothing, or nothing behind the node
    NotATerminal,  // opened, but it is no terminal device
    Failed,        // any other system error (Reason says which)
};

// The access of a device the link found to have this fault.
PortAccess AccessOfFault(PortFault fault);

struct SerialDevice {
    std::string Path;  // the node under the device folder, e.g. /dev/ttyUSB0
    std::string Name;  // ttyUSB0
    PortKind Kind = PortKind::Uart;
    std::string Driver;             // the kernel driver (sysfs), empty when unknown
    int UartType = -1;              // ttyS: the serial core's port type, -1 unknown
    int LatencyTimerMs = -1;        // USB adapters that expose latency_timer, else -1
    int LowLatency = -1;            // ASYNC_LOW_LATENCY as TIOCGSERIAL gave it: 1, 0; -1 no answer
    std::string UsbId;              // "0403:6001" for a USB device, else empty
    std::string Product;            // the USB device's manufacturer and product strings
    std::vector<std::string> ById;  // paths under serial/by-id that lead here

    PortAccess Access = PortAccess::Failed;
    std::string Reason;  // strerror of the failing call; empty when Free
    // The node's group, whether it grants read and write, and whether the
    // user is in it: what the hint on NoPermission is made of.
    std::string Group;
    std::string Mode;  // the node's permissions, "rw-rw----"
    bool GroupMayUse = false;
    bool UserInGroup = false;
    // The group database names the user as a member, though this session
    // does not hold the group yet (a new login gives it).
    bool UserListedInGroup = false;
};

struct ByIdName {
    std::string Path;    // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    std::string Target;  // the link as written, e.g. ../../ttyUSB0
    std::string Device;  // the path it leads to, e.g. /dev/ttyUSB0
    // Device is one of the devices listed; when it is not (a link to
    // nothing, or to a node of another kind), Access and Reason say what
    // opening it gives.
    bool Listed = false;
    PortAccess Access = PortAccess::Failed;
    std::string Reason;
};

struct SerialPortListing {
    std::vector<ByIdName> ById;         // in name order
    std::vector<SerialDevice> Devices;  // ttyUSB, ttyACM, ttyS, each by number
    // Why the device folder could not be read, empty when it was. A missing
    // serial/by-id folder or sysfs is no error: they only add to the list.
    std::string Error;
};

SerialPortListing ListSerialPorts(const PortListRoots& roots = {});

// The word of an access: "free", "no-permission", "in-use", "no-device",
// "not-a-terminal", "failed".
const char* PortAccessWord(PortAccess a);

// The 8250 family's name of a serial core port type ("16550A" for 4), or an
// empty string for a type this table does not know.
std::string UartTypeName(int type);

// The group that owns a device node and its permissions ("rw-rw----"), from
// the node itself: what a refusal for permission names. False when the
// node cannot be looked at.
bool DeviceOwnerOf(const std::string& path, std::string* group, std::string* mode);

// What the user can do about a device refused for permission: its group
// and mode, and how to get in ("the device belongs to the group dialout
// (rw-rw----): join it with 'sudo usermod -aG dialout $USER' and log in
// again"); empty when the node cannot be looked at.
std::string PermissionHint(const std::string& path);

// Whether `path` can be opened for the programmer now, tried as every listed
// device is; the system's reason in *reason when it cannot.
PortAccess ProbePortAccess(const std::string& path, std::string* reason);
