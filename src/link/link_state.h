// SPDX-License-Identifier: GPL-3.0-or-later
// What the link keeps of one unit, inside the unit's context: shared by the
// line (serial_line.cpp) and the transfers (block_transfer.cpp), no one else.
#pragma once

#include <string>

#include "core/unit.h"
#include "link/serial_port.h"

// The link's state of one unit: its port, what is known of the unit's step,
// the bytes sent, and the last port error the session log heard.
class LinkState {
public:
    SerialPort Port;
    // Bytes handed to devices so far (LinkBytesSent).
    long BytesSent = 0;
    // The byte queued to go out with the next bytes sent; -1: none.
    int QueuedByte = -1;
    // Set when an exchange ended before its last status: the unit may still
    // be inside it, waiting for bytes or sending them.
    bool OutOfStep = false;
    std::string Logged;
    // Whether the last reply taken was one the unit sends
    // (LastReplyUnderstood of block_transfer.h).
    bool ReplyUnderstood = false;
    // AckWithNextBlock, until the next ReceiveStatus.
    bool AckWithNextBlock = false;
};

// The unit's link state, made on first use; it goes with the context.
LinkState& Link(UnitContext& u);
