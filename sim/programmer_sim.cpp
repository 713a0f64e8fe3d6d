// SPDX-License-Identifier: GPL-3.0-or-later
#include "programmer_sim.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "link/op_codes.h"

namespace {

// This value has three roles: the simulator's reply to a packet or block it takes, the program's
// acknowledgement that SendBlock waits for, and the positive verdict carried inside a status
// block.
constexpr uint8_t kAccept = 0x55;
constexpr uint8_t kRefuse = 0x01;  // reply to a packet or block that is not taken
constexpr uint8_t kNo = 0x00;      // negative verdict
constexpr int kSends = 3;          // a block is sent at most three times, as the program tries

// Indexed by the SimFault value in both directions, so the order here must follow the enum. A name
// moved or inserted in one place alone would arm or report a different fault.
const char* const kFaultNames[kSimFaultKinds] = {
    "refuse",      "no-reply", "no-block", "bad-sum",  "flip-out",      "drop-out",
    "heavy-noise", "flip-in",  "drop-in",  "negative", "sum-collision",
};

// The log's name of each operation code, by code.
const char* const kOpNames[kLastOperationCode + 1] = {
    "select chip", "read", "program", "security bit", "speed toggle", "erase", "blank check", "read id", "RAM test"};

// Two upper-case digits per byte with single spaces between, so the bytes 7 and 161 give "07 A1".
// Zero bytes give an empty string.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

// The step of a chip's work an operation starts, in the order of the work
// on one chip; -1 for one that starts none (reads, the security bit, chip
// choice and speed toggle).
int StartingStep(uint8_t op) {
    switch (op) {
    case opReadId: return 0;
    case opErase: return 1;
    case opBlankCheck:
    // Blank check and RAM test share one step, so with a feeder one of them following the other on
    // the same chip counts as the start of the next chip.
    case opRamTest: return 2;
    case opProgram: return 3;
    default: return -1;
    }
}

// Formats up to three numbers, all passed as long, so each conversion in the format needs the l
// modifier (%ld, %lX). Unused arguments are ignored and text beyond 199 characters is cut. Strings
// such as chip names are joined on by the callers, not formatted here.
std::string Fmt(const char* fmt, long a = 0, long b = 0, long c = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

}  // namespace

// Zeroes the working times of the chip alone. The waiting limits (InterByteTimeout, AckWait,
// BlockWait) keep their defaults, since they decide when a silent program is given up on.
SimTimings FastSimTimings() {
    SimTimings t;
    t.Erase = t.BlankCheckPerChunk = t.RamTestPerChunk = t.SecurityBit = t.ProgramPerBlock =
        std::chrono::milliseconds(0);
    return t;
}

const char* SimFaultName(SimFault kind) {
    int i = static_cast<int>(kind);
    // The range check lets a value cast from an arbitrary number be named without reading past the
    // table.
    return i >= 0 && i < kSimFaultKinds ? kFaultNames[i] : "?";
}

// The reverse of SimFaultName by exact, case-sensitive match. On an unknown name it returns false
// and leaves *kind untouched.
bool SimFaultFromName(const std::string& name, SimFault* kind) {
    for (int i = 0; i < kSimFaultKinds; ++i)
        if (name == kFaultNames[i]) {
            *kind = static_cast<SimFault>(i);
            return true;
        }
    return false;
}

// A packet's fields after Dispatch has decoded and checked them. Start and End count the chip's
// units, not bytes, and End is inclusive, so a single unit has Start equal to End.
struct ProgrammerSim::Packet {
    uint8_t Op = 0;
    uint8_t FamilyByte = 0;  // byte 3 of families 4-6
    uint32_t Start = 0;
    uint32_t End = 0;
};

// The generator starts from the fixed seed 1, so random choices repeat from run to run until
// SetRandomFaults reseeds it. The body must read options_, because the parameter has been moved
// from by then.
ProgrammerSim::ProgrammerSim(SimOptions options) : options_(std::move(options)), rng_(1) {
    chips_.SetInitialPattern(options_.Pattern, options_.PatternSeed);
}

// The thread has to be joined before the members go: it uses line_ and mu_, and destroying a
// std::thread that is still joinable ends the process.
ProgrammerSim::~ProgrammerSim() { Stop(); }

bool ProgrammerSim::LoadCatalogue(std::string* error) {
    std::lock_guard<std::mutex> lock(mu_);
    return chips_.LoadFile(options_.CataloguePath, error);
}

bool ProgrammerSim::LoadCatalogue(std::istream& in, std::string* error) {
    std::lock_guard<std::mutex> lock(mu_);
    return chips_.Load(in, error);
}

// Stops an earlier run first, because the old thread still uses line_ and assigning to a joinable
// std::thread terminates the process. The new line is fully set up before the thread starts, so
// Run sees the pacing, latency and recording from its first byte.
void ProgrammerSim::Start(int fd, SimLine::Kind kind) {
    Stop();
    line_ = std::make_unique<SimLine>(fd, kind, options_.StartBaud);
    line_->SetPacing(options_.Pace, options_.PaceBurst);
    line_->SetAdapterLatency(options_.AdapterLatency);
    line_->SetRecording(options_.RecordWire);
    thread_ = std::thread([this] {
        // Pacing sleeps to exact deadlines; the default slack of 50 us would
        // late each byte.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        Run();
    });
}

// Does nothing when no thread runs, so it can be called repeatedly and before the first Start. The
// stop request makes the line's blocking calls return Stop, which lets the join finish. line_ is
// kept, so the recorded wire and the byte counts can still be read afterwards.
void ProgrammerSim::Stop() {
    if (!thread_.joinable()) return;
    line_->RequestStop();
    thread_.join();
}

// ---- faults -------------------------------------------------------------

void ProgrammerSim::InjectFault(SimFault kind, int count) {
    std::lock_guard<std::mutex> lock(mu_);
    // Counts add up: arming one and then two more of a kind makes its next three opportunities
    // fail.
    armed_[static_cast<int>(kind)] += count;
}

void ProgrammerSim::SetRandomFaults(uint32_t seed, const std::array<double, kSimFaultKinds>& p) {
    std::lock_guard<std::mutex> lock(mu_);
    // Reseeding here makes a run repeatable for the same seed, provided the program's traffic
    // leads to the same sequence of draws.
    rng_.seed(seed);
    probability_ = p;
    // Lets Fire skip the random branch altogether when no kind has a chance above zero.
    randomFaults_ = std::any_of(p.begin(), p.end(), [](double v) { return v > 0; });
}

void ProgrammerSim::SetHeavyNoiseBytes(int bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    heavyNoiseBytes_ = std::max(2, bytes);
}

void ProgrammerSim::AddWriteErrorAt(uint32_t unit) {
    std::lock_guard<std::mutex> lock(mu_);
    writeErrors_.push_back(unit);
}

void ProgrammerSim::AddRamFaultAt(uint32_t unit) {
    std::lock_guard<std::mutex> lock(mu_);
    ramFaults_.push_back(unit);
}

void ProgrammerSim::OverrideNextStatus(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    // A status block sends its length less one in a single byte, so 256 bytes (sent as 0xFF) is
    // the most it can announce.
    if (bytes.size() > 256) bytes.resize(256);
    statusOverride_ = std::move(bytes);
}

// Disarms what is still to come. The counts in fired_, the tainted_ mark, the heavy-noise size and
// the generator's state stay as they are, so FaultsFired still reports what happened before.
void ProgrammerSim::ClearFaults() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_.fill(0);
    probability_.fill(0);
    randomFaults_ = false;
    writeErrors_.clear();
    ramFaults_.clear();
    statusOverride_.clear();
}

long ProgrammerSim::FaultsFired(SimFault kind) const {
    std::lock_guard<std::mutex> lock(mu_);
    return fired_[static_cast<int>(kind)];
}

// Decides whether a fault strikes at this opportunity. Armed faults are used up first and take no
// random draw; otherwise the kind's probability is tried. A hit is counted and sets tainted_,
// which makes Complain treat the protocol breaks that follow as expected. It takes mu_ itself, and
// a std::mutex cannot be locked twice by one thread, so callers must not hold it.
bool ProgrammerSim::Fire(SimFault kind) {
    std::lock_guard<std::mutex> lock(mu_);
    const int k = static_cast<int>(kind);
    bool fire = false;
    if (armed_[k] > 0) {
        --armed_[k];
        fire = true;
    } else if (randomFaults_ && probability_[k] > 0) {
        fire = std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < probability_[k];
    }
    if (fire) {
        ++fired_[k];
        tainted_ = true;
    }
    return fire;
}

// Gives 0 to n-1, and 0 for n = 0, which would otherwise divide by zero. It shares rng_ with Fire
// and locks mu_, so it too must be called without the lock.
uint32_t ProgrammerSim::RandomBelow(uint32_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n);
}

bool ProgrammerSim::Verdict(bool good) {
    // The fault is tried on a good verdict alone, so an armed one is not spent on an operation
    // that was going to fail anyway.
    if (good && Fire(SimFault::NegativeVerdict)) return false;
    return good;
}

// ---- the socket ----------------------------------------------------------

void ProgrammerSim::PutInLocked(bool pattern, uint32_t seed, std::optional<std::array<uint8_t, 3>> id) {
    // The caller holds mu_. Resetting chipStep_ to -1 marks the chip as unworked, so the next
    // operation, whatever its step, does not make the feeder change it again.
    chips_.NewChip(pattern, seed);
    socketEmpty_ = false;
    socketId_ = id;
    chipStep_ = -1;
}

// The lock ends before the Note, because LogLine takes mu_ again. The other socket methods follow
// the same pattern.
void ProgrammerSim::InsertChip() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        PutInLocked(false, 0, std::nullopt);
    }
    Note("socket: a fresh erased chip put in");
}

void ProgrammerSim::InsertPatternChip(uint32_t seed) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        PutInLocked(true, seed, std::nullopt);
    }
    Note(Fmt("socket: a chip holding pattern %lu put in", static_cast<long>(seed)));
}

void ProgrammerSim::InsertChipWithId(const std::vector<uint8_t>& id) {
    // Bytes not given stay 0xFF and those past the third are ignored: an id of 1E 51 is shown as
    // 1E 51 FF.
    std::array<uint8_t, 3> bytes{0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < id.size() && i < bytes.size(); ++i) bytes[i] = id[i];
    {
        std::lock_guard<std::mutex> lock(mu_);
        PutInLocked(false, 0, bytes);
    }
    Note("socket: a fresh erased chip showing identification " + Hex(bytes.data(), bytes.size()) + " put in");
}

void ProgrammerSim::RemoveChip() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        PutInLocked(false, 0, std::nullopt);
        // Must come after PutInLocked, which marks the socket as occupied.
        socketEmpty_ = true;
    }
    Note("socket: the chip taken out, the socket is empty");
}

void ProgrammerSim::Apply(const SimSocketCommand& c) {
    switch (c.What) {
    case SimSocketCommand::Kind::Insert: InsertChip(); break;
    case SimSocketCommand::Kind::InsertPattern: InsertPatternChip(c.Seed); break;
    case SimSocketCommand::Kind::InsertId: InsertChipWithId(c.Id); break;
    case SimSocketCommand::Kind::Remove: RemoveChip(); break;
    }
}

bool ProgrammerSim::SocketEmpty() const {
    std::lock_guard<std::mutex> lock(mu_);
    return socketEmpty_;
}

// Run calls the hook on the simulator's thread after a whole packet has arrived and before it is
// checked or answered, so a chip changed in the hook is the one that packet works on.
void ProgrammerSim::SetBeforePacket(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mu_);
    beforePacket_ = std::move(hook);
}

// Follows the order of work to tell when the program has moved on to the next chip, and with the
// Feeder option puts that chip in. Example: erase (1), blank check (2) and program (3) leave
// chipStep_ at 3; a read id (0) is then not a later step, so a fresh chip goes in and chipStep_
// becomes 0. Returns whether one was fed. The caller holds mu_, so the feeding is logged by
// Dispatch after unlocking.
bool ProgrammerSim::FollowSteps(uint8_t op, uint32_t start) {
    // These two end the current run of chunks but leave chipStep_ alone, so choosing a type or
    // changing speed does not count as work on the chip.
    if (op == opSelectChip || op == opSpeedToggle) {
        runningOp_ = -1;
        return false;
    }
    // A long operation comes as several packets with rising start addresses. Those after the first
    // continue the same run and must not bring a new chip; the same or a lower start counts as
    // beginning again.
    const bool goesOn = op == runningOp_ && start > runningStart_;
    runningOp_ = op;
    runningStart_ = start;
    const int step = StartingStep(op);
    if (step < 0) return false;
    bool fed = false;
    if (!goesOn && options_.Feeder && chipStep_ >= step) {
        PutInLocked(false, 0, std::nullopt);
        ++stats_.ChipsFed;
        fed = true;
    }
    // PutInLocked has set chipStep_ to -1 if a chip was fed, so this gives the new chip its first
    // step. Otherwise the furthest step reached is kept, even where a continued run has a lower
    // one.
    chipStep_ = std::max(chipStep_, step);
    return fed;
}

// ---- state for tests ----------------------------------------------------

bool ProgrammerSim::WaitIdle(std::chrono::milliseconds timeout, long heard) const {
    // Waits until at least heard bytes have come in and the line is idle. Passing the number of
    // bytes written guards against taking the quiet before they arrive for the end of the
    // exchange. Returns false at the timeout, or when there is no line by then.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // Seen idle twice in a row, a millisecond apart: a byte the program
        // wrote is still on its way through the kernel for a moment.
        if (line_ && line_->BytesIn() >= heard && line_->Idle()) {
            if (++quiet >= 2) return true;
        } else {
            quiet = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void ProgrammerSim::SendRaw(const std::vector<uint8_t>& bytes) {
    if (line_) line_->Put(bytes);
}

// Returns a copy taken under the lock, so the caller can examine it while the simulator runs on.
// An unknown type gives an empty vector.
std::vector<uint8_t> ProgrammerSim::Memory(uint8_t family, uint8_t deviceCode) {
    std::lock_guard<std::mutex> lock(mu_);
    SimChipType* t = chips_.Find(family, deviceCode);
    return t ? chips_.MemoryOf(*t) : std::vector<uint8_t>();
}

bool ProgrammerSim::SetMemory(uint8_t family, uint8_t deviceCode, const std::vector<uint8_t>& bytes, uint32_t offset) {
    std::lock_guard<std::mutex> lock(mu_);
    SimChipType* t = chips_.Find(family, deviceCode);
    if (t == nullptr) return false;
    auto& mem = chips_.MemoryOf(*t);
    // The offset is checked first so that the subtraction cannot wrap, and the length is compared
    // with what is left rather than added to the offset, which could overflow. Data ending exactly
    // at the last byte is accepted; anything longer changes nothing.
    if (offset > mem.size() || bytes.size() > mem.size() - offset) return false;
    std::copy(bytes.begin(), bytes.end(), mem.begin() + offset);
    return true;
}

bool ProgrammerSim::Locked(uint8_t family, uint8_t deviceCode) {
    std::lock_guard<std::mutex> lock(mu_);
    SimChipType* t = chips_.Find(family, deviceCode);
    return t != nullptr && t->Locked;
}

// Gives the type's own identification from the catalogue. An id set with InsertChipWithId belongs
// to the socket and does not show here. An unknown type gives zeros.
std::array<uint8_t, 3> ProgrammerSim::IdBytes(uint8_t family, uint8_t deviceCode) {
    std::lock_guard<std::mutex> lock(mu_);
    SimChipType* t = chips_.Find(family, deviceCode);
    if (t == nullptr) return {0, 0, 0};
    return {t->Id[0], t->Id[1], t->Id[2]};
}

std::string ProgrammerSim::CurrentChipName() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Empty until the first packet has been accepted, as that is where current_ is set.
    return current_ ? current_->Name : std::string();
}

int ProgrammerSim::Baud() const { return line_ ? line_->Baud() : options_.StartBaud; }
int ProgrammerSim::HostBaud() const { return line_ ? line_->HostBaud() : 0; }
std::vector<WireByte> ProgrammerSim::Wire() const { return line_ ? line_->Wire() : std::vector<WireByte>(); }
void ProgrammerSim::ClearWire() {
    if (line_) line_->ClearWire();
}
long ProgrammerSim::BytesIn() const { return line_ ? line_->BytesIn() : 0; }
long ProgrammerSim::BytesOut() const { return line_ ? line_->BytesOut() : 0; }

std::vector<std::string> ProgrammerSim::Complaints() const {
    std::lock_guard<std::mutex> lock(mu_);
    return complaints_;
}

std::vector<std::string> ProgrammerSim::LogLines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

// Joins the counters kept under mu_ with the two figures the line keeps itself, which read 0
// before the first Start. It locks mu_, so Dispatch calls it after its own locked section.
SimStats ProgrammerSim::Stats() const {
    std::lock_guard<std::mutex> lock(mu_);
    SimStats s = stats_;
    s.BytesDropped = line_ ? line_->DroppedBytes() : 0;
    s.FifoHoldSeconds = line_ ? std::chrono::duration<double>(line_->FifoHold()).count() : 0;
    return s;
}

// ---- log ----------------------------------------------------------------

void ProgrammerSim::LogLine(const std::string& text, bool complaint) {
    // Log lines carry the prefix, while Complaints() returns the bare text.
    const std::string line = (complaint ? "vertan-sim: PROTOCOL VIOLATION: " : "vertan-sim: ") + text;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The log stops growing at 100000 lines so that a long run does not fill memory.
        // Complaints are kept apart and go on being recorded after that.
        if (log_.size() < 100000) log_.push_back(line);
        if (complaint) complaints_.push_back(text);
    }
    // Called without mu_ held, so a log callback may use the methods that lock it. When a callback
    // is set it replaces the output to stderr.
    if (options_.Log)
        options_.Log(line);
    else if (complaint || options_.Verbose)
        std::cerr << line << std::endl;
}

void ProgrammerSim::Note(const std::string& text) {
    // Without Verbose or a callback, notes are dropped before they reach log_, so LogLines() then
    // holds just what Complain has written.
    if (options_.Verbose || options_.Log) LogLine(text, false);
}

// A host byte that breaks the protocol. Where a fault was injected or the
// speeds differed since the last good packet the break is expected and is
// only noted.
void ProgrammerSim::Complain(const std::string& text) {
    bool expected;
    {
        std::lock_guard<std::mutex> lock(mu_);
        expected = tainted_;
    }
    if (line_->Mismatched()) {
        expected = true;
        std::lock_guard<std::mutex> lock(mu_);
        // A speed mismatch is remembered, because bytes garbled by it may still cause breaks once
        // the speeds agree again. Dispatch clears the mark at the next good packet on a matching
        // line.
        tainted_ = true;
    }
    if (expected)
        LogLine(text + " (after an injected fault or a speed mismatch)", false);
    else
        LogLine(text, true);
}

// ---- the line -------------------------------------------------------------

ProgrammerSim::Step ProgrammerSim::Delay(std::chrono::milliseconds d) {
    // A zero or negative delay returns at once, as with FastSimTimings. A Stop result means the
    // line was told to stop during the sleep, and callers drop the exchange.
    if (d.count() <= 0) return Step::Ok;
    return line_->Sleep(d) ? Step::Ok : Step::Stop;
}

bool ProgrammerSim::Put(const std::vector<uint8_t>& bytes) {
    // The line keeps a running total of dropped bytes, so the loss of this one send is the
    // difference before and after.
    const long before = line_->DroppedBytes();
    const bool ok = line_->Put(bytes);
    const long lost = line_->DroppedBytes() - before;
    if (lost > 0) Note(Fmt("%ld bytes sent were not taken by the program's side and are lost", lost));
    return ok;
}

void ProgrammerSim::Reply(uint8_t b) { Put({b}); }

// Collects ten raw bytes beginning with the lead byte 7 and leaves the checking to Dispatch. Stray
// bytes and broken-off packets get a complaint but no reply, and the search for a lead byte starts
// again. It returns only with a whole packet or on Stop.
ProgrammerSim::Step ProgrammerSim::ReceivePacket(uint8_t raw[10]) {
    for (;;) {
        uint8_t b = 0;
        SimLine::Io io = line_->Get(b, std::chrono::milliseconds(-1), true);
        if (io == SimLine::Io::Stop) return Step::Stop;
        if (io != SimLine::Io::Ok) continue;
        if (line_->Mismatched()) {
            std::lock_guard<std::mutex> lock(mu_);
            tainted_ = true;
        }
        if (b != 7) {
            Complain(Fmt("byte %02lX outside a packet", b));
            continue;
        }
        // Picks one of the nine bytes after the lead byte. Dropping it leaves the packet one
        // short: if the program sends exactly ten, got reaches 9, the next wait times out, and the
        // packet is broken off as it would be on a real line.
        const int dropAt = Fire(SimFault::DropIn) ? 1 + static_cast<int>(RandomBelow(9)) : -1;
        raw[0] = b;
        int got = 1;
        int index = 1;
        bool broken = false;
        while (got < 10) {
            io = line_->Get(b, options_.Timings.InterByteTimeout);
            if (io == SimLine::Io::Stop) return Step::Stop;
            if (io == SimLine::Io::Timeout) {
                Complain(Fmt("packet broken off after %ld bytes", got));
                broken = true;
                break;
            }
            // index counts the bytes that arrive and got those that are kept, so the two part once
            // a byte has been dropped.
            if (index++ == dropAt) {
                Note(Fmt("fault: byte %ld of the packet lost", dropAt));
                continue;
            }
            raw[got++] = b;
        }
        if (broken) continue;
        if (Fire(SimFault::FlipIn)) {
            // Positions 1 to 9 spare the lead byte, which has already been recognised. One flipped
            // bit, in the sum or in the bytes it covers, makes the sum check in Dispatch fail.
            const int at = 1 + static_cast<int>(RandomBelow(9));
            raw[at] ^= static_cast<uint8_t>(1u << RandomBelow(8));
            Note(Fmt("fault: byte %ld of the packet flipped", at));
        }
        return Step::Ok;
    }
}

// Sends a data block (L bytes and their sum) or a status block (n, n+1
// bytes, sum), sending it again when the program answers 0x01.
ProgrammerSim::Step ProgrammerSim::SendBlock(std::vector<uint8_t> data, bool status, const char* what) {
    if (status) {
        std::lock_guard<std::mutex> lock(mu_);
        // A test's override replaces the content of the next status block and is used once, though
        // every resend of that block carries it. It changes the bytes sent and not the course of
        // the operation, which the caller has already decided.
        if (!statusOverride_.empty()) {
            data = std::move(statusOverride_);
            statusOverride_.clear();
        }
    }
    bool faulty = false;
    for (int send = 1; send <= kSends; ++send) {
        // Built afresh from data for each send, so a fault on one attempt does not carry over and
        // the resend can arrive intact.
        std::vector<uint8_t> unit;
        unit.reserve(data.size() + 2);
        const size_t first = status ? 1 : 0;
        // The sum does not cover this count byte. A verdict of 0x55 goes out as 00 55 55; an error
        // report for unit 0x1234, due 41 and written 40, as 04 00 12 34 41 40 C7.
        if (status) unit.push_back(static_cast<uint8_t>(data.size() - 1));
        uint8_t sum = 0;
        for (uint8_t b : data) {
            unit.push_back(b);
            sum = static_cast<uint8_t>(sum + b);
        }
        unit.push_back(sum);
        faulty = false;
        if (Fire(SimFault::BadSum)) {
            unit.back() = static_cast<uint8_t>(sum + 1);
            Note(std::string("fault: wrong sum on the ") + what);
            faulty = true;
        }
        if (Fire(SimFault::FlipOut)) {
            // first steps over the count byte of a status block, so the flip hits a content byte
            // and neither the count nor the sum.
            const size_t at = first + RandomBelow(static_cast<uint32_t>(data.size()));
            unit[at] ^= static_cast<uint8_t>(1u << RandomBelow(8));
            Note(std::string("fault: a byte of the ") + what + " flipped");
            faulty = true;
        }
        if (Fire(SimFault::HeavyNoise)) {
            int k;
            {
                std::lock_guard<std::mutex> lock(mu_);
                k = heavyNoiseBytes_;
            }
            for (int i = 0; i < k; ++i) {
                const size_t at = first + RandomBelow(static_cast<uint32_t>(data.size()));
                unit[at] ^= static_cast<uint8_t>(1 + RandomBelow(255));
            }
            Note(std::string("fault: heavy noise on the ") + what);
            faulty = true;
        }
        // Errors the 8-bit sum cannot see: one byte up by d, another down by
        // d. Only data blocks (a read's), of two bytes or more.
        if (!status && data.size() >= 2 && Fire(SimFault::SumCollision)) {
            const size_t at = RandomBelow(static_cast<uint32_t>(data.size()));
            // Adding 1 to size-1 before the wrap reaches any position except at itself. With four
            // bytes, at = 3 and a draw of 1, it is (3 + 1 + 1) % 4 = 1. If both were the same
            // byte, the two changes would cancel out.
            const size_t other = (at + 1 + RandomBelow(static_cast<uint32_t>(data.size() - 1))) % data.size();
            const uint8_t d = static_cast<uint8_t>(1 + RandomBelow(255));
            unit[at] = static_cast<uint8_t>(unit[at] + d);
            unit[other] = static_cast<uint8_t>(unit[other] - d);
            Note(std::string("fault: two bytes of the ") + what + " changed, its sum unchanged");
            faulty = true;
        }
        if (Fire(SimFault::DropOut)) {
            // Any byte of the unit may go, count and sum included, so the program is left waiting
            // for one more.
            unit.erase(unit.begin() + RandomBelow(static_cast<uint32_t>(unit.size())));
            Note(std::string("fault: a byte of the ") + what + " lost");
            faulty = true;
        }
        if (!Put(unit)) return Step::Stop;
        uint8_t ack = 0;
        SimLine::Io io = line_->Get(ack, options_.Timings.AckWait);
        if (io == SimLine::Io::Stop) return Step::Stop;
        if (io == SimLine::Io::Timeout) {
            Note(std::string("no acknowledgement of the ") + what + "; exchange given up");
            return Step::Abandon;
        }
        if (ack == kAccept) return Step::Ok;
        if (ack == kRefuse) {
            // A refusal is the program's error when this very send went out unaltered and the
            // speeds agree. Either way the block is sent again.
            if (!faulty && !line_->Mismatched()) Complain(std::string("0x01 for a correct ") + what);
            continue;
        }
        Complain(Fmt("byte %02lX instead of an acknowledgement", ack) + " of the " + what);
        // The program may have given up on this block and begun a new packet. Handing the byte
        // back lets ReceivePacket see it, so a 7 is still taken as a lead byte.
        line_->Unget(ack);
        return Step::Abandon;
    }
    Note(std::string("the ") + what + " was refused three times; exchange given up");
    return Step::Abandon;
}

// Receives one data block of the program (count-1, count bytes, sum) and
// answers it. room is the number of bytes the chunk still expects.
ProgrammerSim::Step ProgrammerSim::ReceiveDataBlock(int32_t room, std::vector<uint8_t>& data) {
    // Zero or less means no limit. Both a block broken off and one with a wrong sum count as
    // failures, and a good block ends the loop at once.
    const int attempts = options_.BlockAttempts;
    for (int failures = 0; attempts <= 0 || failures < attempts;) {
        uint8_t c = 0;
        SimLine::Io io = line_->Get(c, options_.Timings.BlockWait);
        if (io == SimLine::Io::Stop) return Step::Stop;
        if (io == SimLine::Io::Timeout) {
            Note("no data block came; exchange given up");
            return Step::Abandon;
        }
        // The byte holds the count less one, so 0x00 announces 1 byte and 0xFF announces 256; an
        // empty block cannot be expressed.
        const int count = c + 1;
        // Checked before the data is read, which keeps ServeProgram from writing past the range
        // the packet named. The exchange ends here, since a chunk that disagrees on its length
        // cannot be continued.
        if (count > room) {
            Complain(Fmt("data block of %ld bytes where the chunk has %ld left", count, room));
            Reply(kRefuse);
            return Step::Abandon;
        }
        // The range runs to count + 1, so the sum byte can be the one lost as well.
        const int dropAt = Fire(SimFault::DropIn) ? 1 + static_cast<int>(RandomBelow(count + 1)) : -1;
        std::vector<uint8_t> unit;  // data bytes, then the sum
        unit.reserve(count + 1);
        int index = 1;
        bool broken = false;
        while (static_cast<int>(unit.size()) < count + 1) {
            uint8_t b = 0;
            io = line_->Get(b, options_.Timings.InterByteTimeout);
            if (io == SimLine::Io::Stop) return Step::Stop;
            if (io == SimLine::Io::Timeout) {
                Complain(
                    Fmt("data block broken off after %ld of %ld bytes", static_cast<long>(unit.size()), count + 1));
                broken = true;
                break;
            }
            if (index++ == dropAt) {
                Note("fault: a byte of the data block lost");
                continue;
            }
            unit.push_back(b);
        }
        if (broken) {
            // No reply is sent for a broken-off block; the next byte to arrive is read as the
            // count of a new one.
            ++failures;
            continue;
        }
        if (Fire(SimFault::FlipIn)) {
            // The flip stays within the data bytes, so the sum that follows no longer matches and
            // the block is refused.
            unit[RandomBelow(count)] ^= static_cast<uint8_t>(1u << RandomBelow(8));
            Note("fault: a byte of the data block flipped");
        }
        uint8_t sum = 0;
        for (int i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + unit[i]);
        if (sum != unit[count]) {
            Complain(Fmt("data block with sum %02lX, its bytes sum to %02lX", unit[count], sum));
            Reply(kRefuse);
            ++failures;
            continue;
        }
        Reply(kAccept);
        unit.pop_back();
        data = std::move(unit);
        std::lock_guard<std::mutex> lock(mu_);
        ++stats_.BlocksReceived;
        return Step::Ok;
    }
    Note("a data block failed three times; exchange given up");
    return Step::Abandon;
}

// ---- dispatch -----------------------------------------------------------

void ProgrammerSim::Run() {
    uint8_t raw[10];
    while (ReceivePacket(raw) == Step::Ok) {
        // Copied under the lock and called outside it, so the hook can use methods that take mu_,
        // such as InsertChip, and SetBeforePacket can replace it meanwhile.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mu_);
            hook = beforePacket_;
        }
        if (hook) hook();
        Dispatch(raw);
        // The Serve methods do not report a stop to this loop, so it is checked here after each
        // packet.
        if (line_->Stopping()) break;
    }
}

// Byte 1 holds the operation in its low four bits with marks above, byte 2 the device code in its
// low six, bytes 3-5 the start, 6-8 the end and 9 the sum. The checks all come before the
// accepting reply, because once that is sent the program expects the operation to run. A packet
// failing one is answered with 0x01 and changes neither the current type nor the socket.
void ProgrammerSim::Dispatch(const uint8_t raw[10]) {
    const std::string text = Hex(raw, 10);
    if (Fire(SimFault::NoReply)) {
        Note("fault: no reply to packet " + text);
        return;
    }
    // For packets that are really wrong. An injected RefusePacket sends the same reply but neither
    // complains nor adds to PacketsRefused.
    auto refuse = [&](const std::string& why) {
        Complain("packet " + text + ": " + why);
        {
            std::lock_guard<std::mutex> lock(mu_);
            ++stats_.PacketsRefused;
        }
        Reply(kRefuse);
    };
    uint8_t sum = 0;
    // The lead byte 7 is left out of the sum.
    for (int i = 1; i <= 8; ++i) sum = static_cast<uint8_t>(sum + raw[i]);
    if (sum != raw[9]) return refuse(Fmt("sum %02lX, bytes 1-8 sum to %02lX", raw[9], sum));
    const uint8_t op = raw[1] & 0x0F;
    if (op > kLastOperationCode) return refuse(Fmt("unknown operation %ld", op));

    SimChipType* chip;
    {
        std::lock_guard<std::mutex> lock(mu_);
        chip = chips_.ForPacket(raw);
    }
    if (chip == nullptr) return refuse(Fmt("no chip of device code %ld in the catalogue", raw[2] & 0x3F));

    Packet p;
    p.Op = op;
    // In this layout byte 3 is the family byte, so addresses have 16 bits. In the other it is the
    // top of a 24-bit address: 01 23 45 is 0x12345.
    if (chip->HighLayout) {
        p.FamilyByte = raw[3];
        p.Start = static_cast<uint32_t>(raw[4] << 8 | raw[5]);
        p.End = static_cast<uint32_t>(raw[7] << 8 | raw[8]);
    } else {
        // For these packet codes the upper half of bytes 3 and 6 is not part of the address: with
        // 0x21 in byte 3, just the 1 is used. Left in, it would put the range far beyond the chip.
        const bool options = chip->PacketCode == 15 || chip->PacketCode == 16 || chip->PacketCode == 30;
        const uint32_t startHi = options ? raw[3] & 0x0F : raw[3];
        const uint32_t endHi = options ? raw[6] & 0x0F : raw[6];
        p.Start = startHi << 16 | static_cast<uint32_t>(raw[4] << 8 | raw[5]);
        p.End = endHi << 16 | static_cast<uint32_t>(raw[7] << 8 | raw[8]);
    }

    // The select-chip packet still carries the previous chip's layout; the
    // other packets must fit the chip they name.
    if (op != opSelectChip) {
        if (!chip->HighLayout && op != opProgram && (raw[1] & 0x80))
            return refuse("Vcc bit 7 set for an operation other than programming");
        if (chip->HighLayout) {
            if ((raw[1] & 0x30) != 0x30 || (raw[2] & 0xC0) != 0xC0)
                return refuse("marks 0x30/0xC0 missing for a family 4-6 chip");
            // Families 5 and 6 have one value for reading and another for all other operations.
            // For family 4 want stays equal to byte 3, so the check there comes down to bytes 3
            // and 6 being the same.
            uint8_t want = raw[3];
            if (chip->Family == 5) want = op == opRead ? 0x04 : 0x02;
            if (chip->Family == 6) want = op == opRead ? 0x20 : 0x40;
            if (raw[3] != want || raw[6] != raw[3])
                return refuse(Fmt("family byte %02lX/%02lX, expected %02lX", raw[3], raw[6], want));
        }
    }
    // Select chip, speed toggle and read id are left out. An identification address such as 0x30
    // or 0x60 names an id byte and not a memory cell, so it is not held against the chip's size.
    const bool ranged = op == opRead || op == opProgram || op == opSecurityBit || op == opErase || op == opBlankCheck ||
                        op == opRamTest;
    if (ranged) {
        if (p.End < p.Start) return refuse(Fmt("range %05lX-%05lX runs backwards", p.Start, p.End));
        if (p.End >= static_cast<uint32_t>(chip->Units))
            return refuse(Fmt("range %05lX-%05lX beyond the chip's %05lX units", p.Start, p.End, chip->Units));
    }
    // End is inclusive, hence the + 1. On a part with two bytes per unit, units 0 to 0x7FF make
    // exactly 4096 bytes and pass; 0 to 0x800 make 4098 and are refused.
    const long bytes = static_cast<long>(p.End - p.Start + 1) * chip->BytesPerUnit;
    if ((op == opRead || op == opProgram) && bytes > 4096) return refuse(Fmt("block of %ld bytes asked for", bytes));
    if (op == opReadId && p.Start != p.End) return refuse("identification range of more than one address");

    // Tried after the real checks, so the fault strikes packets that would have been accepted.
    if (Fire(SimFault::RefusePacket)) {
        Note("fault: packet " + text + " refused");
        Reply(kRefuse);
        return;
    }
    bool fed;
    {
        std::lock_guard<std::mutex> lock(mu_);
        ++stats_.PacketsAccepted;
        current_ = chip;
        // A good packet on a clean line: from here a broken byte is the
        // program's fault again.
        if (!line_->Mismatched()) tainted_ = false;
        // Done before the operation is served, so a newly fed chip is the one it works on.
        fed = FollowSteps(op, p.Start);
    }
    if (fed) Note(Fmt("feeder: a fresh erased chip put in for the next chip (%ld fed)", Stats().ChipsFed));
    Note(std::string("packet ") + text + ": " + kOpNames[op] + Fmt(" %05lX-%05lX", p.Start, p.End) + " of " +
         chip->Name);
    Reply(kAccept);
    // Comes after the accepted packet has cleared tainted_, so the mark this fault sets lasts, and
    // what the program sends while waiting for the block is noted rather than reported as a
    // violation.
    if (Fire(SimFault::NoBlock)) {
        Note("fault: nothing follows the accepted packet");
        return;
    }
    switch (op) {
    case opSelectChip:  // the type is current now
        break;
    case opSpeedToggle: {  // the reply went at the old speed
        // Switches between two speeds; a line at any speed other than 57600 goes to 57600.
        const int next = line_->Baud() == 57600 ? 9600 : 57600;
        line_->SetBaud(next);
        std::lock_guard<std::mutex> lock(mu_);
        ++stats_.SpeedToggles;
        break;
    }
    case opRead: ServeRead(p, *chip); break;
    case opReadId: ServeReadId(p, *chip); break;
    case opProgram: ServeProgram(p, *chip); break;
    default: ServeVerdict(p, *chip); break;
    }
}

// Sends the range as a bare data block with its sum and no count byte, as the program knows the
// length it asked for. Dispatch has checked the range, so the copy stays inside the memory.
void ProgrammerSim::ServeRead(const Packet& p, SimChipType& chip) {
    std::vector<uint8_t> data;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto& mem = chips_.MemoryOf(chip);
        const size_t from = static_cast<size_t>(p.Start) * chip.BytesPerUnit;
        // Turns the inclusive unit range into a half-open byte range: units 0x10-0x1F of a
        // two-byte part are bytes 32 up to, but not including, 64.
        const size_t to = static_cast<size_t>(p.End + 1) * chip.BytesPerUnit;
        if (chip.Locked || socketEmpty_)
            data.assign(to - from, 0xFF);  // a locked part reads blank, and so do the floating lines of no part
        else
            data.assign(mem.begin() + from, mem.begin() + to);
    }
    SendBlock(std::move(data), false, "data block");
}

void ProgrammerSim::ServeReadId(const Packet& p, SimChipType& chip) {
    uint8_t ids[3];
    bool empty;
    {
        std::lock_guard<std::mutex> lock(mu_);
        empty = socketEmpty_;
        // An id given with the inserted chip goes before that of the catalogue, which lets a test
        // present a chip other than the one selected.
        for (int i = 0; i < 3; ++i) ids[i] = socketId_ ? (*socketId_)[i] : chip.Id[i];
    }
    uint8_t id = 0xFF;
    // Families 0 and 2 have two id bytes, at addresses 0 and 1. The others have three, at 0x30,
    // 0x31 and 0x60. Any other address reads 0xFF.
    const bool lowIds = chip.Family == 0 || chip.Family == 2;
    if (lowIds && p.Start <= 1) id = ids[p.Start];
    if (!lowIds && p.Start == 0x30) id = ids[0];
    if (!lowIds && p.Start == 0x31) id = ids[1];
    if (!lowIds && p.Start == 0x60) id = ids[2];
    if (empty) id = 0xFF;  // no part answers
    std::vector<uint8_t> data{id};
    // A word part's id word, low byte first.
    if (chip.BytesPerUnit == 2) data.push_back(empty ? 0xFF : 0x00);
    SendBlock(std::move(data), false, "identification block");
}

// Serves the operations that end in a yes or no: wait the working time, work out the verdict,
// apply the change, then send one status byte. The delays run without mu_ held, so tests can still
// look at the state or change the socket meanwhile.
void ProgrammerSim::ServeVerdict(const Packet& p, SimChipType& chip) {
    bool good = false;
    const size_t from = static_cast<size_t>(p.Start) * chip.BytesPerUnit;
    const size_t to = static_cast<size_t>(p.End + 1) * chip.BytesPerUnit;
    bool empty;
    {
        std::lock_guard<std::mutex> lock(mu_);
        empty = socketEmpty_;
    }
    switch (p.Op) {
    case opSecurityBit:
        if (Delay(options_.Timings.SecurityBit) == Step::Stop) return;
        good = chip.HasSecurityBit() && !empty;
        break;
    case opErase:  // the whole part, whatever the range
        if (Delay(options_.Timings.Erase) == Step::Stop) return;
        good = chip.Erasable();
        break;
    case opBlankCheck:  // of the range
        if (Delay(options_.Timings.BlankCheckPerChunk) == Step::Stop) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto& mem = chips_.MemoryOf(chip);
            // An empty socket passes, as its floating lines read 0xFF, in keeping with ServeRead.
            good = empty || std::all_of(mem.begin() + from, mem.begin() + to, [](uint8_t b) { return b == 0xFF; });
        }
        break;
    case opRamTest:  // of the range
        if (Delay(options_.Timings.RamTestPerChunk) == Step::Stop) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // The test can pass for family 3 alone, and fails if any address added with
            // AddRamFaultAt lies in the range, both ends included.
            good = chip.Family == 3 && !empty && std::none_of(ramFaults_.begin(), ramFaults_.end(), [&](uint32_t a) {
                       return a >= p.Start && a <= p.End;
                   });
        }
        break;
    }
    // Comes before the changes below, so an erase or security bit reported as failed through the
    // fault leaves the chip as it was.
    good = Verdict(good);
    if (good) {
        std::lock_guard<std::mutex> lock(mu_);
        if (p.Op == opSecurityBit) chip.Locked = true;
        if (p.Op == opErase) {
            auto& mem = chips_.MemoryOf(chip);
            std::fill(mem.begin(), mem.end(), 0xFF);
            // Erasing also lifts the lock, so the part can be read and programmed again.
            chip.Locked = false;
        }
    }
    Note(std::string(kOpNames[p.Op]) + (good ? ": yes" : ": no"));
    SendBlock({good ? kAccept : kNo}, true, "status block");
}

// Sends a ready status, then takes data blocks until the range is full, answering each with a
// status of its own. The program chooses the block sizes; done tracks the bytes taken, and
// ReceiveDataBlock refuses a block larger than what is left. The first failed byte ends the
// operation with an error report.
void ProgrammerSim::ServeProgram(const Packet& p, SimChipType& chip) {
    const int32_t total = static_cast<int32_t>(p.End - p.Start + 1) * chip.BytesPerUnit;
    const size_t base = static_cast<size_t>(p.Start) * chip.BytesPerUnit;
    // Ready unless the NegativeVerdict fault fires, in which case the program is told no and no
    // data is awaited.
    const bool ready = Verdict(true);
    Step s = SendBlock({ready ? kAccept : kNo}, true, "ready status");
    if (s != Step::Ok) return;
    if (!ready) return;
    int32_t done = 0;
    while (done < total) {
        std::vector<uint8_t> data;
        s = ReceiveDataBlock(total - done, data);
        if (s != Step::Ok) return;
        if (Delay(options_.Timings.ProgramPerBlock) == Step::Stop) return;
        long failAt = -1;
        uint32_t failUnit = 0;
        uint8_t due = 0, written = 0;
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto& mem = chips_.MemoryOf(chip);
            for (size_t i = 0; i < data.size(); ++i) {
                const size_t pos = base + static_cast<size_t>(done) + i;
                // Errors are set and reported by unit: on a two-byte part, byte 0x21 belongs to
                // unit 0x10, and a write error there affects both of its bytes.
                const uint32_t unit = static_cast<uint32_t>(pos / chip.BytesPerUnit);
                const uint8_t old = mem[pos];
                due = data[i];
                if (socketEmpty_)
                    written = 0xFF;  // no part: the lines read high, whatever was written
                else if (chip.Locked)
                    written = old;  // a locked part takes no writes
                else if (std::find(writeErrors_.begin(), writeErrors_.end(), unit) != writeErrors_.end())
                    written = static_cast<uint8_t>(due ^ 0x01);  // a weak cell
                else
                    written = chip.BitsOnlyClear() ? static_cast<uint8_t>(old & due) : due;
                if (!socketEmpty_) mem[pos] = written;
                // Compares the result, not the reason, so a locked part or an empty socket passes
                // as long as the data equals what is read back, for example 0xFF with no part.
                // Bytes before the failed one stay written and those after it are not tried.
                if (written != due) {
                    failAt = static_cast<long>(i);
                    failUnit = unit;
                    break;
                }
            }
        }
        done += static_cast<int32_t>(data.size());
        if (failAt >= 0) {
            Note(Fmt("write error at %05lX: due %02lX, written %02lX", failUnit, due, written));
            // Five bytes: the unit address from high to low, the byte that was due and the byte
            // found. The length sets it apart from the one-byte status of a good block.
            SendBlock({static_cast<uint8_t>(failUnit >> 16), static_cast<uint8_t>(failUnit >> 8),
                       static_cast<uint8_t>(failUnit), due, written},
                      true, "write-error report");
            return;
        }
        s = SendBlock({kAccept}, true, "block status");
        if (s != Step::Ok) return;
    }
}
