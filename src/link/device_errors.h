// SPDX-License-Identifier: GPL-3.0-or-later
// What a system error on opening or using a serial device means to the
// operator. One reading serves the link (SerialPort, and through it the
// screen's message line and the command line's -p) and the device list
// (vertan ports), so that the same error is named alike everywhere.
#pragma once

#include "core/operator.h"

// The kind of an errno from open(2), flock(2) or ioctl(2) on a device:
//   Missing       ENOENT, ENODEV, ENXIO, EIO (a serial node with no hardware
//                 behind it answers EIO or ENXIO), ENOTDIR, ELOOP (a path
//                 that leads to no device);
//   NoPermission  EACCES, EPERM, EROFS (the user may not open it for writing);
//   InUse         EBUSY, EWOULDBLOCK (another program holds it or its lock);
//   NotSerial     ENOTTY;
//   DeviceError   any other error; PortFault::None for 0.
PortFault DeviceFaultOf(int err);
