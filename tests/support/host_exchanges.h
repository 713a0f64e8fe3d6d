// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of a recorded wire, cut into command packets and the
// data blocks that followed each, for tests that check what went out.
#pragma once

#include <cstdint>
#include <vector>

#include "link/command_packet.h"

// One command packet on the wire and the data blocks (their byte counts)
// the program sent after it.
struct HostExchange {
    CommandPacket Packet{};
    int32_t Start = 0, End = 0;  // the addresses it carried
    std::vector<int> Blocks;

    uint8_t Op() const { return Packet[1] & 0x0F; }
};

// Cuts the bytes the program sent to a chip of this family and device code
// into exchanges. Knows the shapes: one acknowledgement after a data or
// status block, and for programming the ready status, then blocks until the
// chunk is full. A byte where a packet should start is a test failure.
std::vector<HostExchange> CutHostExchanges(const std::vector<uint8_t>& sent, uint8_t family, uint8_t deviceCode);
