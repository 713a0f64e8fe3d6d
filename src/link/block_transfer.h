// SPDX-License-Identifier: GPL-3.0-or-later
// Command packet, replies, status blocks and data blocks with their sums and
// acknowledgements, each tried up to three times.
//
// On the wire (H host, P programmer):
//   reply            P->H  one byte: 0x55 accepted, anything else refused (the
//                          unit's own refusal is 0x01)
//   acknowledgement  H->P  one byte: 0x55 sum right, 0x01 sum wrong
//   status block     P->H  n, then n+1 data bytes, then their sum
//   data block in    P->H  L data bytes, then their sum (L from the packet)
//   data block out   H->P  count-1, then count data bytes (1-256), then their sum
// A sum is always the sum of the data bytes alone, modulo 256.
//
// Nothing is flushed between attempts: bytes still arriving from a broken
// attempt become the start of the next one. A retrying routine that fails
// marks the link out of step, and every packet is sent after
// PrepareForPacket (serial_line.h), which resynchronises it. So does a
// packet's reply that is neither an acceptance nor the unit's refusal: the
// unit is sending something else (what a killed program's exchange left
// under way), and the next attempt waits for the quiet line.
//
// A unit at the other line speed. When none of a packet's attempts got an
// acceptance or a clean refusal (nothing came back, or only bytes that are
// neither, which is what a unit at the other speed makes of a packet and
// what its answer looks like at this speed), SendCommand looks for the unit
// at the other speed (FindUnitAtOtherSpeed of serial_line.h) and, when it
// was there and is now back at this one, sends the packet again with three
// fresh attempts. The last attempt at the speed in force already went
// after the quiet line, so a unit at this speed that was busy with the rest
// of an earlier exchange has taken it: only a unit that stays silent or
// garbled at this speed is looked for at the other. A unit that answers
// never pays for this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct UnitContext;

// Result of a single attempt.
enum LinkResult : int {
    lrOk = 0,
    lrRefused = 1,        // reply other than 0x55, or a received block's sum was wrong
    lrReceiveFailed = 2,  // ReceiveByte failed while a reply or block was read
    lrSendFailed = 3,     // SendByte failed while the packet was sent
    lrNoFirstByte = 9,    // the first byte of a block did not come within the wait
};

// The unit's refusal of a packet or of a block it received.
inline constexpr uint8_t kUnitRefusal = 0x01;

// Number of attempts of every retrying routine.
inline constexpr int kAttempts = 3;

// The largest data block a caller may ask for; L beyond it (or below 0), or
// beyond the room the caller gives, is refused before anything is read, so
// that no caller's buffer can overrun.
inline constexpr int kMaxDataBlock = 4096;

// The largest data block sent: its count goes out as count - 1 in one byte.
inline constexpr std::size_t kMaxBlockOut = 256;

// L: EndAddress - StartAddress + 1 address units, doubled for the word-wide
// device codes 19, 20, 24, 25 and 26.
int32_t DataBlockLength(UnitContext& u);

// Single attempts. SendPacketOnce prepares the line (PrepareForPacket),
// builds the packet from the u, sets PacketText, sends the ten bytes
// and returns GetReply (3 when a byte could not be sent).
int SendPacketOnce(UnitContext& u);
// One reply byte: 0 for 0x55, 1 for anything else, 2 when none came.
int GetReply(UnitContext& u);
// One acknowledgement byte: 0 sent, 1 not sent.
int SendAck(UnitContext& u, uint8_t b);
// count - 1, the count (1-256) bytes of data, their sum, in one write; then
// the reply. 0, or 1 on any failure (also a count outside 1-256).
int SendBlockOnce(UnitContext& u, std::span<const uint8_t> data);
// One status block into buf; len set to n + 1 when the sum is right. A status of
// more bytes than buf holds fails as a receive failure (256 always suffice).
// First-byte wait kLongFirstByteWait under AlgorithmIndex 0, else kByteWait.
int ReceiveStatusOnce(UnitContext& u, std::span<uint8_t> buf, uint16_t& len);
// One data block of L bytes into data (L at most its size); with addToSum 1
// the bytes of an accepted block are added into total.
int ReceiveBlockOnce(UnitContext& u, std::span<uint8_t> data, int16_t addToSum, uint16_t& total);

// True when the last GetReply took an acceptance or the unit's refusal
// (kUnitRefusal): the unit heard the packet at this speed.
bool LastReplyUnderstood(UnitContext& u);

// Three attempts each; 0 when one succeeded, 1 when all three failed (the
// link is then out of step). SendCommand: when no attempt was understood
// (LastReplyUnderstood), three more after the unit was found at the other
// speed (see the top of this file).
int SendCommand(UnitContext& u);
int SendBlock(UnitContext& u, std::span<const uint8_t> data);
// len is set to 0 first and left 0 when all attempts failed.
int ReceiveStatus(UnitContext& u, std::span<uint8_t> buf, uint16_t& len);
// Says that the next ReceiveStatus is followed at once by SendBlock when its
// status is the one byte of a block written: the acknowledgement of that
// status then goes out in one write with the block (QueueByteForNextSend of
// serial_line.h). Taken back by that ReceiveStatus, whatever it receives.
void AckWithNextBlock(UnitContext& u);
int ReceiveBlock(UnitContext& u, std::span<uint8_t> data, int16_t addToSum, uint16_t& total);
