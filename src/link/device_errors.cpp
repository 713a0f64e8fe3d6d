// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/device_errors.h"

#include <cerrno>

// Sorts an errno into a few kinds of fault by plain lookup, without state; a value not listed,
// whatever it is, counts as DeviceError.
PortFault DeviceFaultOf(int err) {
    switch (err) {
    case 0: return PortFault::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ENOTDIR:
    case ELOOP: return PortFault::Missing;
    case EACCES:
    case EPERM:
    case EROFS: return PortFault::NoPermission;
    case EBUSY:
    case EWOULDBLOCK: return PortFault::InUse;
    case ENOTTY: return PortFault::NotSerial;
    default: return PortFault::DeviceError;
    }
}
