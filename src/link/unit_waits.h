// SPDX-License-Identifier: GPL-3.0-or-later
// What the link assumes about the unit's own waits.
//
// The unit gives up an exchange it is inside when the program stays silent:
// it waits this long for the next data block while programming (and less for
// an acknowledgement or the rest of a packet), then goes back to waiting for
// a command packet. The link resynchronises by it: after an exchange that
// ended early it lets the line be quiet this long before the next packet, so
// that the packet cannot be taken for data. The emulator gives up after the
// same time. The figure is an assumption about the unit, not a measured one.
#pragma once

#include <chrono>

inline constexpr std::chrono::milliseconds kUnitBlockWait{3000};
