// SPDX-License-Identifier: GPL-3.0-or-later
// A model of the programmer unit, speaking its protocol byte for byte.
//
// The model runs on a thread of its own at one end of a serial line (the
// master side of a pseudo-terminal, or a serial device). Its state is
// private; one dispatch on the operation code of each accepted packet runs
// the exchange that follows:
//   A  select chip, speed toggle: the reply only (after the toggle the
//      emulator changes to its other speed);
//   B  read, identification: L data bytes and their sum, resent on 0x01;
//   C  security bit, erase, blank check, RAM test: a status block n, n+1
//      bytes, sum, resent on 0x01;
//   D  program: status "ready", then data blocks count-1/data/sum from the
//      program, each answered by a reply byte and a status block (one byte
//      when written, five for a write error: address bits 16-23, 8-15, 0-7,
//      the value due, the value written).
// It keeps one memory per chip type of the catalogue it reads (what the
// chip in the socket holds, read as whichever type the program names), with
// the behaviour of the part: an EPROM only clears bits,
// erase fills 0xFF where the part is erasable, blank check looks for 0xFF,
// identification reads fixed maker/device bytes, the RAM test passes for
// SRAM, the security bit locks a microcontroller (a locked part reads 0xFF).
//
// Every length and sum the program sends is checked. A byte that breaks the
// protocol while the line is clean (no fault injected, no speed mismatch
// since the last good packet) is a complaint: logged and listed, so that a
// test can fail on it. Under injected faults the same events are only logged.
//
// Faults are injected on request (counts of the next occurrences) or at
// random with fixed probabilities from a seed.
//
// The socket. A chip can be put in (erased, holding a pattern, or showing
// identification bytes of its own) or taken out; an empty socket reads
// 0xFF everywhere, its identification too, takes no writes and fails the
// RAM test and the security bit. With Feeder the unit acts as a handler
// that puts a fresh erased chip into the socket whenever the program starts
// on the next chip. Nothing on the wire says so (a run keeps its port open
// and its speed from the first chip to the last, and the operator's Enter
// between chips sends nothing), so the emulator reads it from the steps of
// the work: identification, erase, blank check (or RAM test), program, in
// that order for each chip. The first packet of one of these operations,
// when the chip in the socket has already been through that step or a
// later one, starts the next chip. A packet of the same operation at a
// higher start address goes on with the operation in progress (the chunks
// of one programming, the addresses of one identification); reads
// (verify, a backup) and the security bit belong to the chip in hand and
// start nothing. A chip put in by hand has been through no step, so the
// feeder never replaces it before the program has worked on it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/unit_waits.h"
#include "sim_chips.h"
#include "sim_control.h"
#include "sim_line.h"

// How long the unit takes where a real one is slow. The defaults are small
// but not zero, so that the program's waits are exercised.
struct SimTimings {
    std::chrono::milliseconds Erase{300};
    std::chrono::milliseconds BlankCheckPerChunk{20};
    std::chrono::milliseconds RamTestPerChunk{30};
    std::chrono::milliseconds SecurityBit{100};
    std::chrono::milliseconds ProgramPerBlock{2};
    // A packet or block whose next byte does not come within this is dropped.
    std::chrono::milliseconds InterByteTimeout{500};
    // Wait for the acknowledgement of a block sent, and for the next data
    // block while programming; past it the exchange is given up. The block
    // wait is the unit's that the program resynchronises by; the other waits
    // stay below it.
    std::chrono::milliseconds AckWait{2000};
    std::chrono::milliseconds BlockWait{kUnitBlockWait};
};

// Timings with every slow operation taking no time, for tests.
SimTimings FastSimTimings();

enum class SimFault : int {
    RefusePacket,     // a valid packet is answered with a refusal
    NoReply,          // a packet gets no reply at all
    NoBlock,          // a packet is accepted but nothing follows it
    BadSum,           // a block sent goes with a wrong sum
    FlipOut,          // one byte of a block sent is flipped
    DropOut,          // one byte of a block sent is lost
    HeavyNoise,       // several bytes of a block sent are corrupted
    FlipIn,           // one byte of a packet or data block received is flipped
    DropIn,           // one byte of a packet or data block received is lost
    NegativeVerdict,  // a verdict (ready, blank, erased, bit set, RAM good) is "no"
    SumCollision,     // two bytes of a data block sent are changed so that its sum still matches
    kCount
};
inline constexpr int kSimFaultKinds = static_cast<int>(SimFault::kCount);

// The name of a fault kind as the command line spells it ("refuse", ...).
const char* SimFaultName(SimFault kind);
// The kind of a name; false when there is none.
bool SimFaultFromName(const std::string& name, SimFault* kind);

struct SimOptions {
    std::string CataloguePath = "prgplus.lst";
    int StartBaud = 9600;
    bool Pace = false;  // bytes at the line's byte rate
    int PaceBurst = 1;  // bytes handed over together when pacing (a receive FIFO)
    // The latency timer of a USB serial adapter on the program's side
    // (sim_latency.h); 0: none, bytes are handed over as they arrive.
    std::chrono::milliseconds AdapterLatency{0};
    bool Pattern = false;  // memories start with a pattern instead of erased
    uint32_t PatternSeed = 1;
    // A fresh erased chip goes into the socket at the start of each chip's
    // work (see above).
    bool Feeder = false;
    bool RecordWire = true;
    // Failed data blocks (refused or broken off) after which programming is
    // given up, as the program gives up after its three attempts; 0 models a
    // unit that only gives up by its block wait.
    int BlockAttempts = 3;
    bool Verbose = false;  // log every exchange
    SimTimings Timings;
    // Receives every log line; null writes complaints (and with Verbose all
    // lines) to stderr.
    std::function<void(const std::string&)> Log;
};

struct SimStats {
    long PacketsAccepted = 0;
    long PacketsRefused = 0;
    long BlocksReceived = 0;
    long SpeedToggles = 0;
    long BytesDropped = 0;  // sent, but not taken by the program's side
    long ChipsFed = 0;      // chips the feeder put into the socket
    // Time the program's side waited for its receive FIFO's timeout (pacing
    // with a burst above 1): with the line time of the bytes, the floor of
    // an exchange when host and unit take no time.
    double FifoHoldSeconds = 0;
};

class ProgrammerSim {
public:
    explicit ProgrammerSim(SimOptions options);
    ~ProgrammerSim();
    ProgrammerSim(const ProgrammerSim&) = delete;
    ProgrammerSim& operator=(const ProgrammerSim&) = delete;

    // Reads the catalogue (CataloguePath, or the stream). False with the
    // reason in *error.
    bool LoadCatalogue(std::string* error);
    bool LoadCatalogue(std::istream& in, std::string* error);

    // Starts serving the line on fd (not owned; it must stay open until
    // Stop). A pseudo-terminal master is followed for its speed; a device
    // gets the emulator's speed set on it.
    void Start(int fd, SimLine::Kind kind);
    // Stops the thread; safe to call twice.
    void Stop();

    // Fault injection, from any thread.
    void InjectFault(SimFault kind, int count = 1);
    void SetRandomFaults(uint32_t seed, const std::array<double, kSimFaultKinds>& probability);
    void SetHeavyNoiseBytes(int bytes);  // bytes corrupted by HeavyNoise, at least 2
    // Programming the unit at this address (of the type in use) fails.
    void AddWriteErrorAt(uint32_t unit);
    // The RAM test of a range holding this address fails.
    void AddRamFaultAt(uint32_t unit);
    // The next status block sent carries these bytes (1 to 256) instead.
    void OverrideNextStatus(std::vector<uint8_t> bytes);
    void ClearFaults();
    long FaultsFired(SimFault kind) const;

    // Waits until the emulator waits for a packet with no byte of the
    // program left unread and everything it took recorded, so that the wire
    // record, the memories and the complaints are complete. A byte still on
    // its way through the kernel is not seen: a caller that knows how many
    // bytes the program has sent names them in `heard`, and the wait also
    // lasts until BytesIn() has reached it. False when that did not happen
    // within timeout.
    bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000), long heard = 0) const;

    // Writes bytes straight onto the line, outside any exchange.
    void SendRaw(const std::vector<uint8_t>& bytes);

    // Memory of the type a catalogue family and device code select.
    std::vector<uint8_t> Memory(uint8_t family, uint8_t deviceCode);
    bool SetMemory(uint8_t family, uint8_t deviceCode, const std::vector<uint8_t>& bytes, uint32_t offset = 0);
    bool Locked(uint8_t family, uint8_t deviceCode);
    // Identification bytes of a type (three; families 0 and 2 use two).
    std::array<uint8_t, 3> IdBytes(uint8_t family, uint8_t deviceCode);

    // The socket, from any thread: a fresh erased chip of the identity of
    // the type the program names; one holding the pattern of seed; a fresh
    // erased chip that shows these identification bytes (one to three; the
    // rest read 0xFF) at the family's identification addresses; none. The
    // chip put in has been through no step of the work.
    void InsertChip();
    void InsertPatternChip(uint32_t seed);
    void InsertChipWithId(const std::vector<uint8_t>& id);
    void RemoveChip();
    // What a line of the control file asks for.
    void Apply(const SimSocketCommand& command);
    bool SocketEmpty() const;
    // Runs on the emulator's thread after each packet is received and
    // before it is handled (a control file drained there takes effect
    // before the packet that follows its line).
    void SetBeforePacket(std::function<void()> hook);

    // The type the last packet named; empty name when none yet.
    std::string CurrentChipName() const;
    int Baud() const;      // the emulator's speed
    int HostBaud() const;  // the speed the program set on the line
    std::vector<WireByte> Wire() const;
    void ClearWire();
    long BytesIn() const;
    long BytesOut() const;
    std::vector<std::string> Complaints() const;
    std::vector<std::string> LogLines() const;
    SimStats Stats() const;

private:
    struct Packet;
    enum class Step { Ok, Abandon, Stop };

    void Run();
    void Dispatch(const uint8_t raw[10]);
    Step ReceivePacket(uint8_t raw[10]);
    void Reply(uint8_t b);
    bool Put(const std::vector<uint8_t>& bytes);
    Step SendBlock(std::vector<uint8_t> data, bool status, const char* what);
    Step ReceiveDataBlock(int32_t room, std::vector<uint8_t>& data);
    Step Delay(std::chrono::milliseconds d);

    void ServeRead(const Packet& p, SimChipType& chip);
    void ServeReadId(const Packet& p, SimChipType& chip);
    void ServeProgram(const Packet& p, SimChipType& chip);
    void ServeVerdict(const Packet& p, SimChipType& chip);

    // Follows the steps of the chip's work for an accepted packet, feeding
    // a chip where one starts; true when it fed one. Under mu_.
    bool FollowSteps(uint8_t op, uint32_t start);
    void PutInLocked(bool pattern, uint32_t seed, std::optional<std::array<uint8_t, 3>> id);

    bool Fire(SimFault kind);
    uint32_t RandomBelow(uint32_t n);
    void Complain(const std::string& text);
    void Note(const std::string& text);
    void LogLine(const std::string& text, bool complaint);
    bool Verdict(bool good);

    SimOptions options_;
    SimChipSet chips_;
    std::unique_ptr<SimLine> line_;
    std::thread thread_;

    mutable std::mutex mu_;  // everything below, shared with tests
    SimChipType* current_ = nullptr;
    std::array<long, kSimFaultKinds> armed_{};
    std::array<long, kSimFaultKinds> fired_{};
    std::array<double, kSimFaultKinds> probability_{};
    bool randomFaults_ = false;
    std::mt19937 rng_;
    int heavyNoiseBytes_ = 3;
    std::vector<uint32_t> writeErrors_;
    std::vector<uint32_t> ramFaults_;
    std::vector<uint8_t> statusOverride_;
    bool tainted_ = false;  // a fault or a speed mismatch since the last good packet
    std::vector<std::string> complaints_;
    std::vector<std::string> log_;
    SimStats stats_;
    // The socket: empty, or a chip that shows the identification of the
    // type named (no socketId_) or socketId_; the furthest starting step
    // it has been through (-1: none) and the operation in progress, by its
    // code (-1: none) and the start address of its last packet.
    bool socketEmpty_ = false;
    std::optional<std::array<uint8_t, 3>> socketId_;
    int chipStep_ = -1;
    int runningOp_ = -1;
    uint32_t runningStart_ = 0;
    std::function<void()> beforePacket_;
};
