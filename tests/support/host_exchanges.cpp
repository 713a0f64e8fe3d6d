// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/host_exchanges.h"

#include <gtest/gtest.h>

#include <algorithm>

std::vector<HostExchange> CutHostExchanges(const std::vector<uint8_t>& h, uint8_t family, uint8_t deviceCode) {
    // From family 4 on, addresses have 16 bits, and bytes 3 and 6 of the packet are left out of
    // them.
    const bool high = family >= 4;
    // With packet options, only the low four bits belong to the address: bytes 0x12, 0x34, 0x56
    // give 0x23456.
    const uint8_t hiMask = !high && HasPacketOptions(deviceCode) ? 0x0F : 0xFF;
    const int bytesPerUnit = IsWordWideDevice(deviceCode) ? 2 : 1;
    std::vector<HostExchange> out;
    size_t i = 0;
    // A tail shorter than a packet ends the loop without a failure.
    while (i + kPacketSize <= h.size()) {
        if (h[i] != kPacketStart) {
            ADD_FAILURE() << "byte " << int(h[i]) << " at " << i << " where a packet should start";
            break;
        }
        HostExchange x;
        std::copy(h.begin() + static_cast<long>(i), h.begin() + static_cast<long>(i + kPacketSize), x.Packet.begin());
        i += kPacketSize;
        const auto& p = x.Packet;
        x.Start = (high ? 0 : (p[3] & hiMask) << 16) | p[4] << 8 | p[5];
        x.End = (high ? 0 : (p[6] & hiMask) << 16) | p[7] << 8 | p[8];
        switch (x.Op()) {
        // The host sends nothing more after these two, so the next packet follows directly.
        case opSelectChip:
        case opSpeedToggle: break;
        case opProgram: {
            ++i;  // acknowledgement of the ready status
            // End is inclusive: 0 to 0x7F is 128 units, or 256 bytes on a word-wide device.
            const int bytes = (x.End - x.Start + 1) * bytesPerUnit;
            int done = 0;
            while (done < bytes && i < h.size()) {
                // The length byte holds the count less one, so 0xFF means 256 data bytes and moves
                // i on by 259.
                const int count = h[i] + 1;
                x.Blocks.push_back(count);
                i += 1 + static_cast<size_t>(count) + 1 + 1;  // count-1, data, sum, status acknowledgement
                done += count;
            }
            break;
        }
        default: ++i; break;  // acknowledgement of the data or status block
        }
        out.push_back(x);
    }
    return out;
}
