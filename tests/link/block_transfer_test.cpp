// SPDX-License-Identifier: GPL-3.0-or-later
// Packets, replies, status and data blocks against the emulator, through a
// real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "support/sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds from AppState as it stands at the call, so a test has to set the operation code and range
// before calling it. SilentProgrammerGivesUpAfterThreeBoundedWaits relies on this: it switches the
// operation code to get two different packets to compare with.
Bytes PacketBytes() {
    const CommandPacket p = BuildCommandPacket(AppState);
    return {p.begin(), p.end()};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The i >> 8 term is needed because i * 7 repeats modulo 256 after 256 bytes. With it, each
// further stretch of 256 bytes is shifted by one, so data read from the wrong 256-byte block does
// not compare equal. With seed 3, byte 0 is 3 and byte 1 is 10, while byte 256 is 3 + 1792 + 1,
// which leaves 4.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

// Adds as unsigned int and keeps the low 16 bits, as the running totals do. A block on the wire
// carries just the low byte of this sum.
uint16_t Sum16(const Bytes& b) { return static_cast<uint16_t>(std::accumulate(b.begin(), b.end(), 0u)); }

// The write(2) calls this thread has made so far (the emulator writes on its
// own thread).
long WritesOfThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    // Reached when the file cannot be opened or has no such key. Two failed readings differ by 0,
    // so a test expecting one write fails instead of passing unmeasured.
    return -1;
}

// Starts each test with a byte-wide 27C256 selected. Tests that erase, program or need 16-bit
// units select another chip first. The emulator answers on its own thread, so a test calls
// link->Settle() before it looks at the recorded bytes of either direction.
class TransferTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        UseChip(0, 5, 0x8000);  // 27C256
    }
    // Both ends are included and count chip units, not bytes: 0x1000 to 0x1FFF is 4096 units, and
    // on a 16-bit chip each unit is two bytes. The range also fixes the length of the block that
    // ReceiveBlock expects.
    void SetRange(int32_t start, int32_t end) {
        AppState.StartAddress = start;
        AppState.EndAddress = end;
    }
};

}  // namespace

// 0x55 is the unit's acceptance. The packet is 10 bytes long, and its shown text of 30 characters
// comes to three for each byte.
TEST_F(TransferTest, AcceptedPacketGoesOutOnceAndIsShownAsText) {
    AppState.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(), 0);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), PacketBytes());
    EXPECT_EQ(link->SimSent(), Bytes{0x55});
    EXPECT_EQ(AppState.PacketText, PacketTextOf(BuildCommandPacket(AppState)));
    EXPECT_EQ(AppState.PacketText.size(), 30u);
    EXPECT_EQ(sim().CurrentChipName(), "27C256");
}

// The reply 0x01 is a refusal and makes SendCommand repeat the identical packet. The fault is
// armed for one packet, so the second one is accepted.
TEST_F(TransferTest, RefusedPacketIsSentAgain) {
    sim().InjectFault(SimFault::RefusePacket, 1);
    AppState.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(), 0);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), Concat({PacketBytes(), PacketBytes()}));
    EXPECT_EQ(link->SimSent(), (Bytes{0x01, 0x55}));
}

// Three is the limit of attempts: three packets on the wire, three refusals back, and no fourth
// packet before the failure is returned.
TEST_F(TransferTest, ThreeRefusalsFail) {
    sim().InjectFault(SimFault::RefusePacket, 3);
    AppState.OperationCode = opSelectChip;
    EXPECT_EQ(SendCommand(), 1);
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent(), Concat({PacketBytes(), PacketBytes(), PacketBytes()}));
    EXPECT_EQ(link->SimSent(), (Bytes{0x01, 0x01, 0x01}));
    EXPECT_EQ(sim().FaultsFired(SimFault::RefusePacket), 3);
}

// The Once functions make a single attempt and report its own result, without the retries of
// SendCommand and ReceiveBlock. A packet without a reply gives lrReceiveFailed, while a block or
// status whose first byte never comes gives lrNoFirstByte.
TEST_F(TransferTest, SingleAttemptResults) {
    AppState.OperationCode = opSelectChip;
    sim().InjectFault(SimFault::RefusePacket, 1);
    EXPECT_EQ(SendPacketOnce(), lrRefused);
    EXPECT_EQ(SendPacketOnce(), lrOk);
    // Shortened before the silent cases, since from here on the calls run into their time limits.
    SetLinkWaitsForTest(std::chrono::milliseconds(50), std::chrono::milliseconds(100));
    sim().InjectFault(SimFault::NoReply, 1);
    EXPECT_EQ(SendPacketOnce(), lrReceiveFailed);
    AppState.OperationCode = opRead;
    SetRange(0, 15);
    sim().InjectFault(SimFault::NoBlock, 1);
    ASSERT_EQ(SendCommand(), 0);
    uint8_t data[16];
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlockOnce(data, 0, total), lrNoFirstByte);
    uint16_t len = 0;
    EXPECT_EQ(ReceiveStatusOnce(AppState.StatusBuf, len), lrNoFirstByte);
}

TEST_F(TransferTest, DataBlockIsReadAndAcknowledged) {
    const Bytes data = Pattern(4096, 3);
    ASSERT_TRUE(sim().SetMemory(0, 5, data, 0x1000));
    AppState.OperationCode = opRead;
    SetRange(0x1000, 0x1FFF);
    ASSERT_EQ(SendCommand(), 0);
    Bytes page(4096);
    // A start value other than zero shows that the block's sum is added to the total and does not
    // replace it.
    AppState.RunningSum = 7;
    EXPECT_EQ(ReceiveBlock(page, 1, AppState.RunningSum), 0);
    EXPECT_EQ(page, data);
    EXPECT_EQ(AppState.RunningSum, static_cast<uint16_t>(7 + Sum16(data)));
    ASSERT_TRUE(link->Settle());
    const Bytes sent = link->HostSent();
    EXPECT_EQ(sent.back(), 0x55);  // the acknowledgement
    // The 10 bytes of the packet and the one acknowledgement.
    EXPECT_EQ(sent.size(), 11u);
}

// The second argument of ReceiveBlock decides whether the data is added to the total; with 0 the
// block is still received and accepted.
TEST_F(TransferTest, WithoutAddToSumTheTotalStays) {
    AppState.OperationCode = opRead;
    SetRange(0, 255);
    ASSERT_EQ(SendCommand(), 0);
    uint8_t page[256];
    uint16_t total = 1234;
    EXPECT_EQ(ReceiveBlock(page, 0, total), 0);
    EXPECT_EQ(total, 1234);
}

TEST_F(TransferTest, WrongBlockSumIsAnsweredAndOnlyTheAcceptedBytesCount) {
    const Bytes data = Pattern(256, 0x40);
    ASSERT_TRUE(sim().SetMemory(0, 5, data, 0));
    for (SimFault fault : {SimFault::BadSum, SimFault::FlipOut}) {
        SCOPED_TRACE(SimFaultName(fault));
        // Both rounds share one link, and the exact byte counts below hold only if the first
        // round's traffic is gone.
        sim().ClearWire();
        AppState.OperationCode = opRead;
        SetRange(0, 255);
        sim().InjectFault(fault, 1);
        ASSERT_EQ(SendCommand(), 0);
        Bytes page(256);
        uint16_t total = 100;
        EXPECT_EQ(ReceiveBlock(page, 1, total), 0);
        EXPECT_EQ(page, data);
        // The block crosses the line twice but is summed once: adding bytes before the checksum is
        // verified would count the rejected copy as well.
        EXPECT_EQ(total, static_cast<uint16_t>(100 + Sum16(data)));
        ASSERT_TRUE(link->Settle());
        const Bytes sent = link->HostSent();
        ASSERT_EQ(sent.size(), 12u);  // packet, then 0x01 and 0x55
        EXPECT_EQ(sent[10], 0x01);
        EXPECT_EQ(sent[11], 0x55);
        // Each copy is 256 data bytes and one sum byte, so with the reply the unit sends 1 + 514 =
        // 515 bytes.
        EXPECT_EQ(link->SimSent().size(), 1u + 2 * 257);  // reply, the block twice
    }
}

TEST_F(TransferTest, BlockWrongThreeTimesFails) {
    AppState.OperationCode = opRead;
    SetRange(0, 63);
    sim().InjectFault(SimFault::BadSum, 3);
    ASSERT_EQ(SendCommand(), 0);
    uint8_t page[64];
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlock(page, 1, total), 1);
    EXPECT_EQ(total, 0);
    ASSERT_TRUE(link->Settle());
    const Bytes sent = link->HostSent();
    // Past the 10 packet bytes there are three refusals and no 0x55: the last wrong block is
    // answered too, but never accepted.
    EXPECT_EQ(Bytes(sent.begin() + 10, sent.end()), (Bytes{0x01, 0x01, 0x01}));
}

TEST_F(TransferTest, WordWideChipsSendTwoBytesPerUnit) {
    UseChip(0, 19, 0x10000, 16);  // 27C1024
    const Bytes data = Pattern(4096, 9);
    // SetMemory takes a byte offset while the range counts words, so unit 0x800 lies at byte
    // 0x1000.
    ASSERT_TRUE(sim().SetMemory(0, 19, data, 2 * 0x800));
    AppState.OperationCode = opRead;
    SetRange(0x800, 0xFFF);  // 2048 units
    EXPECT_EQ(DataBlockLength(), 4096);
    ASSERT_EQ(SendCommand(), 0);
    Bytes page(4096);
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlock(page, 1, total), 0);
    EXPECT_EQ(page, data);
}

// The largest status there is. The count goes out as length - 1 so that 256 fits in one byte as
// 0xFF, and the length must be kept in more than 8 bits, where 256 would turn into 0.
TEST_F(TransferTest, StatusBlockOfTwoHundredFiftySixBytes) {
    UseChip(2, 16, 0x20000);  // 29C010, erasable
    Bytes status(256);
    for (int i = 0; i < 256; ++i) status[i] = static_cast<uint8_t>(255 - i);
    sim().OverrideNextStatus(status);
    AppState.OperationCode = opErase;
    ASSERT_EQ(SendCommand(), 0);
    EXPECT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    EXPECT_EQ(AppState.StatusLen, 256);
    EXPECT_EQ(Bytes(AppState.StatusBuf, AppState.StatusBuf + 256), status);
    ASSERT_TRUE(link->Settle());
    const Bytes got = link->SimSent();
    // The packet's reply, the count byte, 256 status bytes and the sum, 259 in all. The reply
    // comes first, so the count is at index 1.
    ASSERT_EQ(got.size(), 1u + 1 + 256 + 1);
    EXPECT_EQ(got[1], 0xFF);  // n
}

TEST_F(TransferTest, FailedStatusLeavesLengthZero) {
    SetLinkWaitsForTest(std::chrono::milliseconds(40), std::chrono::milliseconds(80));
    UseChip(2, 16, 0x20000);
    AppState.OperationCode = opErase;
    // A stale length, so that the zero below must have been written by the failing ReceiveStatus.
    // ReceiveStatusOnce, by contrast, leaves the length alone when it fails.
    AppState.StatusLen = 99;
    sim().InjectFault(SimFault::NoBlock, 1);
    ASSERT_EQ(SendCommand(), 0);
    EXPECT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 1);
    EXPECT_EQ(AppState.StatusLen, 0);
}

TEST_F(TransferTest, SilentProgrammerGivesUpAfterThreeBoundedWaits) {
    SetLinkWaitsForTest(std::chrono::milliseconds(60), std::chrono::milliseconds(600));
    SetUnitBlockWaitForTest(std::chrono::milliseconds(100));
    sim().InjectFault(SimFault::NoReply, 3);
    AppState.OperationCode = opSelectChip;
    const Bytes packet = PacketBytes();
    AppState.OperationCode = opSpeedToggle;
    const Bytes toggle = PacketBytes();
    // Put back before sending, since SendCommand builds its packet from AppState.
    AppState.OperationCode = opSelectChip;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SendCommand(), 1);
    // Generous bound: the point is that the waits end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_TRUE(link->Settle());
    // Three packets, then three speed toggles at the other speed, which the
    // emulator at 9600 hears as noise.
    EXPECT_EQ(link->HostSent(), Concat({packet, packet, packet, toggle, toggle, toggle}));
    EXPECT_TRUE(link->SimSent().empty());
    // Trying the other speed changes both the operation code and the line speed for a while; after
    // the failure both must be as the caller left them.
    EXPECT_EQ(AppState.OperationCode, opSelectChip);
    EXPECT_EQ(LineSpeed(), 9600);
}

TEST_F(TransferTest, AcceptedPacketWithoutItsBlockGivesUpAfterThreeWaits) {
    SetLinkWaitsForTest(std::chrono::milliseconds(60), std::chrono::milliseconds(600));
    sim().InjectFault(SimFault::NoBlock, 1);
    AppState.OperationCode = opRead;
    SetRange(0, 15);
    ASSERT_EQ(SendCommand(), 0);
    uint8_t page[16];
    uint16_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveBlock(page, 1, total), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent().size(), 10u);  // no acknowledgement went out
}

TEST_F(TransferTest, LongFirstByteWaitForStatusUnderAlgorithmZero) {
    // The erase takes 300 ms; the normal wait (30 ms, three times) gives up
    // long before, the long one (3 s) sees the verdict.
    link.reset();
    SimLinkOptions o;
    o.Sim.Timings.Erase = std::chrono::milliseconds(300);
    link = std::make_unique<SimLink>(o);
    ASSERT_EQ(link->Error(), "");
    SetLinkWaitsForTest(std::chrono::milliseconds(30), std::chrono::milliseconds(3000));

    UseChip(2, 16, 0x20000, 8, 1, 0, /*algorithm*/ 0);
    AppState.AlgorithmIndex = 0;
    AppState.OperationCode = opErase;
    ASSERT_EQ(SendCommand(), 0);
    EXPECT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    EXPECT_EQ(AppState.StatusBuf[0], 0x55);

    // Same chip and same 300 ms erase; just the algorithm index differs. Three waits of 30 ms end
    // after about 90 ms, well before the verdict.
    AppState.AlgorithmIndex = 1;
    ASSERT_EQ(SendCommand(), 0);
    EXPECT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 1);
}

// The order of a programming run: the command, a ready status, then for each block the data
// followed by its own status. The 256 bytes of the range go out as two blocks of 128, the chip's
// block size here.
TEST_F(TransferTest, ProgrammingExchange) {
    UseChip(2, 16, 0x20000);  // 29C010
    const Bytes data = Pattern(256, 0x11);
    AppState.OperationCode = opProgram;
    SetRange(0x100, 0x1FF);
    ASSERT_EQ(SendCommand(), 0);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    EXPECT_EQ(AppState.StatusBuf[0], 0x55);  // ready
    for (int block = 0; block < 2; ++block) {
        SCOPED_TRACE(block);
        EXPECT_EQ(SendBlock(std::span<const uint8_t>(data.data() + 128 * block, 128)), 0);
        ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
        EXPECT_EQ(AppState.StatusLen, 1);
    }
    const Bytes mem = sim().Memory(2, 16);
    EXPECT_EQ(Bytes(mem.begin() + 0x100, mem.begin() + 0x200), data);
    ASSERT_TRUE(link->Settle());
    const Bytes sent = link->HostSent();
    // packet, ack of ready, then per block: 127, 128 bytes, sum, ack.
    ASSERT_EQ(sent.size(), 10u + 1 + 2 * (1 + 128 + 1 + 1));
    EXPECT_EQ(sent[11], 127);
}

TEST_F(TransferTest, RefusedDataBlockIsSentAgainWhole) {
    UseChip(2, 16, 0x20000);
    const Bytes data = Pattern(64, 0x21);
    AppState.OperationCode = opProgram;
    SetRange(0, 63);
    ASSERT_EQ(SendCommand(), 0);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    // Armed after the command was accepted, so the flipped byte cannot fall in the packet.
    sim().InjectFault(SimFault::FlipIn, 1);  // the emulator hears one byte wrong
    EXPECT_EQ(SendBlock(std::span<const uint8_t>(data.data(), 64)), 0);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    ASSERT_TRUE(link->Settle());
    const Bytes sent = link->HostSent();
    // A block on the wire is its length - 1, the data and the low byte of the sum: 1 + 64 + 1 = 66
    // bytes. The resend repeats all of them, not just the data.
    const Bytes block = Concat({Bytes{63}, data, Bytes{static_cast<uint8_t>(Sum16(data))}});
    EXPECT_EQ(Bytes(sent.begin() + 11, sent.end()), Concat({block, block, Bytes{0x55}}));
    const Bytes mem = sim().Memory(2, 16);
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + 64), data);
}

TEST_F(TransferTest, DataBlockRefusedThreeTimesFails) {
    UseChip(2, 16, 0x20000);
    const Bytes data = Pattern(32, 0x31);
    AppState.OperationCode = opProgram;
    SetRange(0, 31);
    ASSERT_EQ(SendCommand(), 0);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    sim().InjectFault(SimFault::FlipIn, 3);
    EXPECT_EQ(SendBlock(std::span<const uint8_t>(data.data(), 32)), 1);
    ASSERT_TRUE(link->Settle());
    // The packet, the acknowledgement of the ready status, and three copies of 1 + 32 + 1 bytes:
    // 113 in all.
    EXPECT_EQ(link->HostSent().size(), 10u + 1 + 3 * 34);
}

// No command is sent, so the line is silent and a real attempt to read would end in lrNoFirstByte.
// Getting lrReceiveFailed shows that the length is rejected first. The second range, 10 to 5,
// comes to -4 units.
TEST_F(TransferTest, BlockLengthBeyondAPageIsRefusedWithoutReading) {
    SetRange(0, 4096);  // 4097 units
    uint8_t page[4096];
    uint16_t total = 0;
    EXPECT_EQ(ReceiveBlockOnce(page, 1, total), lrReceiveFailed);
    SetRange(10, 5);
    EXPECT_EQ(ReceiveBlockOnce(page, 1, total), lrReceiveFailed);
}

TEST_F(TransferTest, APacketAndADataBlockGoToTheKernelInOneWriteEach) {
    UseChip(2, 17, 0x40000);  // 29C020, blocks of 256 bytes
    const Bytes data = Pattern(256, 0x41);
    AppState.OperationCode = opProgram;
    SetRange(0, 255);
    const long before = WritesOfThisThread();
    ASSERT_GE(before, 0);
    // SendPacketOnce instead of SendCommand, so that a retry cannot add a write to the count.
    ASSERT_EQ(SendPacketOnce(), lrOk);
    EXPECT_EQ(WritesOfThisThread() - before, 1);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    // Counted afresh, because the ReceiveStatus above wrote an acknowledgement of its own.
    const long beforeBlock = WritesOfThisThread();
    EXPECT_EQ(SendBlockOnce(data), 0);
    EXPECT_EQ(WritesOfThisThread() - beforeBlock, 1);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    const Bytes mem = sim().Memory(2, 17);
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + 256), data);
}

// The callee checks the room it is given. Each test leaves the emulator
// inside its exchange.
TEST_F(TransferTest, ABlockLongerThanItsRoomIsRefusedBeforeAnythingIsRead) {
    AppState.OperationCode = opRead;
    SetRange(0, 255);
    Bytes small(255);
    uint16_t total = 0;
    ASSERT_EQ(SendCommand(), 0);
    EXPECT_EQ(ReceiveBlockOnce(small, 1, total), lrReceiveFailed);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(small, Bytes(255, 0));
    // Blocks out of 1 to 256 bytes are not sent.
    EXPECT_EQ(SendBlockOnce(Bytes(257, 0)), 1);
    EXPECT_EQ(SendBlockOnce(Bytes{}), 1);
    AllowComplaints();
}

TEST_F(TransferTest, AStatusLongerThanItsRoomIsNotTaken) {
    UseChip(2, 16, 0x20000);
    AppState.OperationCode = opProgram;
    SetRange(0, 127);
    ASSERT_EQ(SendCommand(), 0);
    uint16_t len = 9;
    // With an empty span even the one-byte ready status has no room; the length keeps its 9.
    EXPECT_EQ(ReceiveStatusOnce(std::span<uint8_t>(), len), lrReceiveFailed);
    EXPECT_EQ(len, 9);
    AllowComplaints();
}

TEST_F(TransferTest, TheAcknowledgementOfABlocksStatusGoesOutWithTheNextBlock) {
    UseChip(2, 17, 0x40000);  // 29C020, blocks of 256 bytes
    const Bytes first = Pattern(256, 0x21), second = Pattern(256, 0x63);
    AppState.OperationCode = opProgram;
    SetRange(0, 511);
    ASSERT_EQ(SendCommand(), 0);
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    ASSERT_EQ(SendBlock(first), 0);
    // Has to come before the ReceiveStatus whose acknowledgement is to be held. It covers that one
    // status: the later ReceiveStatus, with no new call, acknowledges at once.
    AckWithNextBlock();
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    ASSERT_EQ(AppState.StatusLen, 1);
    // Held back until the next block, then one write with it.
    const long before = WritesOfThisThread();
    // This single write carries the held 0x55 and the 258 bytes of the block together.
    ASSERT_EQ(SendBlock(second), 0);
    EXPECT_EQ(WritesOfThisThread() - before, 1);
    // The last status of the chunk is acknowledged at once, alone.
    const long last = WritesOfThisThread();
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    EXPECT_EQ(WritesOfThisThread() - last, 1);
    ASSERT_TRUE(link->Settle());
    const Bytes mem = sim().Memory(2, 17);
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + 256), first);
    EXPECT_EQ(Bytes(mem.begin() + 256, mem.begin() + 512), second);
    // On the wire the order is the protocol's: each status acknowledged
    // before the next block.
    const Bytes host = link->HostSent();
    // Each block takes 1 + 256 + 1 = 258 bytes, so the whole exchange is 529 bytes, the same as if
    // no acknowledgement had been held back.
    ASSERT_EQ(host.size(), 10u + 1 + 258 + 1 + 258 + 1);
    EXPECT_EQ(host[10], 0x55);            // the ready status
    EXPECT_EQ(host[11], 0xFF);            // the first block's count - 1
    EXPECT_EQ(host[11 + 258], 0x55);      // the first block's status
    EXPECT_EQ(host[11 + 258 + 1], 0xFF);  // the second block's count - 1
    EXPECT_EQ(host.back(), 0x55);
}

TEST_F(TransferTest, AHeldAcknowledgementGoesOutBeforeTheLineIsWaitedOn) {
    UseChip(2, 17, 0x40000);
    AppState.OperationCode = opProgram;
    SetRange(0, 255);
    ASSERT_EQ(SendCommand(), 0);
    AckWithNextBlock();  // the ready status is one byte too
    ASSERT_EQ(ReceiveStatus(AppState.StatusBuf, AppState.StatusLen), 0);
    // Instead of a block, the program looks at the line: the unit has its
    // acknowledgement first.
    EXPECT_FALSE(WaitForByte(std::chrono::milliseconds(50)));
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->HostSent().back(), 0x55);
    AllowComplaints();  // the unit is left waiting for its block
}
