// SPDX-License-Identifier: GPL-3.0-or-later
// The line to one programmer unit: the serial port of the unit's PortIndex
// (or the device its context names), at 9600 baud while TurboMode is 0 and at
// 57600 while it is 1. Every routine works on the context it is given; the
// link's own state (the open port, the unit's step) lives in that context.
//
// The mode flag keeps its meaning for the speed changes: the speed-toggle
// packet always goes out at the speed the line is still set to, and only
// LineInit (called by ResetLink) sets the new one. Both modes use the same
// file descriptor. The byte primitives serve the packet and block transfers
// (block_transfer.h); ResetLink, SelectPort and SelectSpeed are the public
// routines of the link.
//
// Waits are clock times: kByteWait for every byte and for the normal first
// byte of a block, kLongFirstByteWait for the first byte of a status block
// under algorithm 0. A port that cannot be opened makes every primitive fail
// at once with the time-out result.
//
// Keeping in step with the unit. A kernel queue holds kilobytes where the
// UART held one byte, so after an exchange that ended early the unit may go
// on sending, or wait for bytes that would take the next packet for data.
// The transfers mark the link out of step whenever a retrying routine fails,
// and the operations do so when they end an exchange themselves (a unit not
// ready, a status that makes no sense). Before the next packet
// (PrepareForPacket) the link then lets the unit give up: it discards what
// arrives until the line has been quiet for the unit's block wait, the
// operator asked to wait meanwhile (PleaseWait, then WaitOver). Bytes found
// waiting before a packet (left from an earlier run of the program) count the
// same. A line in step pays one look at the device per packet.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/operator.h"

struct UnitContext;

inline constexpr std::chrono::milliseconds kByteWait{1000};
inline constexpr std::chrono::milliseconds kLongFirstByteWait{10 * kByteWait};

// The device of the unit: the one its context names (PortDevice), else that
// of its PortIndex (PortDevicePath of serial_port.h).
std::string DevicePathOf(const UnitContext& u);

// Programs the line for the current mode: opens the device of PortIndex when
// no device is open, then sets 9600 baud (TurboMode 0) or 57600 (TurboMode 1).
// A device opened has its receive queue emptied at once (what is there was
// meant for an earlier user of the port), and a byte found there marks the
// link out of step. Problems leave the reason in LastPortError(u).
void LineInit(UnitContext& u);

// Sends one byte. 0 when sent; 0x80 when the device did not take it within
// kByteWait, or at once when no device is open.
int SendByte(UnitContext& u, uint8_t b);

// Sends bytes as one write to the device, as far as it takes them at once;
// the wait of SendByte applies whenever it takes none. 0 when all were sent,
// else 0x80.
int SendBytes(UnitContext& u, std::span<const uint8_t> bytes);

// A byte that goes out in one write with the next bytes sent (SendBytes),
// so that an acknowledgement and the data block that follows it at once
// cost the host one write. It is sent alone first by every other routine of
// the line (a byte sent, a byte looked for or waited for, a packet, a reset,
// the line closed), so that the unit never waits for it while the program
// waits for the unit. A second byte queued sends the first.
void QueueByteForNextSend(UnitContext& u, uint8_t b);

// Takes one received byte, waiting up to kByteWait. 0, or line error bits
// (0x02 overrun, 0x08 framing error, 0x10 break) with b set; 0x80 when no
// byte came (b untouched), at once when no device is open.
int ReceiveByte(UnitContext& u, uint8_t& b);

// Tells the line that the next n ReceiveByte calls take the rest of one
// block; 0 says no block is under way. With more than one byte to come,
// ReceiveByte lets a few of them arrive before it reads (at most
// kGatherBytes of receive_pacing.h, never longer than the byte wait)
// instead of waking for every byte. Results and the bytes delivered stay the
// same.
// Each byte ReceiveByte takes counts one off.
void ExpectBytes(UnitContext& u, int n);

// 1 when a received byte is waiting, else 0; never waits.
int DataReady(UnitContext& u);

// Waits up to limit for a received byte; true when one is waiting. False at
// once when no device is open. The first-byte wait of status and data blocks.
bool WaitForByte(UnitContext& u, std::chrono::milliseconds limit);

// The waits in force (kByteWait, kLongFirstByteWait and kUnitBlockWait of
// unit_waits.h unless the unit's settings give others).
std::chrono::milliseconds ByteWait(const UnitContext& u);
std::chrono::milliseconds LongFirstByteWait(const UnitContext& u);
std::chrono::milliseconds UnitBlockWait(const UnitContext& u);

// Resets the link: the device of PortIndex opened (or opened again when
// "vertan.ports" now names another one), LineInit, and every received byte
// discarded (the receive queue emptied). A byte found there marks the link
// out of step: the unit may still be sending.
void ResetLink(UnitContext& u);

// Says that the unit may still be inside an exchange: the next packet waits
// until it has given up (see the top of this file).
void MarkLinkOutOfStep(UnitContext& u);
// True from a failure until the next packet has resynchronised the line.
bool LinkOutOfStep(UnitContext& u);

// Called before every command packet: a device that hung up or reported an
// error is closed and opened again (a device that cannot be opened is left
// closed, and the packet then fails at once); an out-of-step line, or one
// with bytes waiting, is resynchronised.
void PrepareForPacket(UnitContext& u);

// A packet got no answer that the unit sends (block_transfer.h): the unit
// may run at the other speed (left at 57600 by a program that died there,
// or restarted at 9600 under a program at 57600). Waits for the quiet line
// as after any failure (the operator asked to wait), sends the speed-toggle
// packet at the other speed (three attempts, nothing else of the unit's
// state changed), then sets the line back to the speed of TurboMode. True
// when the unit accepted the toggle: it now runs at the speed the program
// expects. False at once when no device is open. The session log says that
// it happened and how it ended.
bool FindUnitAtOtherSpeed(UnitContext& u);

// The two line speeds of the unit.
enum class LinkSpeed : uint8_t { Baud9600, Baud57600 };

// PortIndex set to portIndex (0 = COM1, anything else COM2), ResetLink, then
// PortUnavailable told when the device could not be opened, else the
// operator refreshed. Nothing is sent to the programmer.
void SelectPort(UnitContext& u, int16_t portIndex);

// The speed in force: nothing at all. Otherwise the speed-toggle packet at
// the current speed; accepted: TurboMode set to the new mode and the operator
// refreshed; refused: ExchangeFailed told and TurboMode stays. ResetLink in
// both cases.
void SelectSpeed(UnitContext& u, LinkSpeed speed);

// The speed the unit's line is set to now.
LinkSpeed SpeedOf(const UnitContext& u);

// The speed reset at the end, after the last operation: when TurboMode is 1,
// TurboMode set to 0, OperationCode to 4 and one SendCommand whose result is
// ignored; no link reset, so the packet leaves at 57600 and the programmer
// ends at 9600, where the next run begins. Nothing when TurboMode is 0.
void ExitSpeedToggle(UnitContext& u);

// Puts the unit back at 9600 (ExitSpeedToggle) when it goes out of scope, so
// that every way out of an operation or a session (an outcome, an error, an
// exception) leaves the unit where the next run begins. Release() keeps the
// speed as it is.
class SpeedBackGuard {
public:
    explicit SpeedBackGuard(UnitContext& u) : unit_(&u) {}
    ~SpeedBackGuard();
    SpeedBackGuard(const SpeedBackGuard&) = delete;
    SpeedBackGuard& operator=(const SpeedBackGuard&) = delete;
    void Release() { unit_ = nullptr; }

private:
    UnitContext* unit_;
};

// Closes the device, putting back its original settings, and forgets that
// the link was out of step. The next LineInit or ResetLink opens it again.
void CloseLink(UnitContext& u);

// The system's reason for the last port problem (open, set-up, I/O), for the
// operator; empty when there was none since the last successful open.
std::string LastPortError(UnitContext& u);

// The path of the device now open, empty when none is.
std::string OpenPortPath(UnitContext& u);

// After a link reset: when the port of PortIndex could not be opened, fills
// `report` with PortUnavailable (the port, what is wrong with its device, the
// device path, the system's reason) and returns true; false while a device
// is open.
bool PortProblem(UnitContext& u, Report& report);

// The line speed now set on the device, 0 when none is open.
int LineSpeed(UnitContext& u);

// The bytes handed to the devices so far, for a test that waits until the
// unit has heard every one of them.
long LinkBytesSent(UnitContext& u);
