// SPDX-License-Identifier: GPL-3.0-or-later
// What the operations, the link and the buffer files hand to the operator
// when it is not the screen: outcomes with their figures, the progress, the
// differences and write errors, and the stop request that ends a run. The
// screen shows none of it meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/screen_operator.h"
#include "buffer/binary_file.h"
#include "buffer/hex_file.h"
#include "core/operator.h"
#include "link/serial_line.h"
#include "ops/chip_checks.h"
#include "ops/operation.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops_fixture.h"
#include "support/recording_operator.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

// Runs the device operations, the port selection and the buffer file functions with a recording
// operator in place of the screen, then checks the outcomes, the figures and the order of the
// calls it noted. A test sets up the chip first, then the emulator's memory and the buffer, and
// runs the operation on the shared TestUnit, whose Speaker points at the recorder. The recorder
// gathers its entries until it is cleared, so a test with several runs clears it between them.
// Where the wire matters as well, the link is settled before the traffic is examined.
class OperatorReportsTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // Comes after the base set-up, so that this recorder replaces whatever operator the base
        // left in TestUnit.
        TestUnit.Speaker = &rec;
    }
    void TearDown() override {
        // TestUnit outlives the fixture and rec does not, so the operator is switched back while
        // rec still exists.
        UseScreenOperator();
        OpsTest::TearDown();
    }
    // Fills the emulator's memory of the current chip and returns the same bytes for later
    // comparison. The chip is taken from the codes in TestUnit, so Chip() has to be called first.
    Bytes SeedChip(size_t bytes, uint32_t seed) {
        Bytes data = Pattern(bytes, seed);
        EXPECT_TRUE(sim().SetMemory(TestUnit.FamilyCode, TestUnit.DeviceCode, data));
        return data;
    }
    // A file of the working folder holding `data`; its path.
    std::string WorkFileWith(const std::string& name, const Bytes& data) const {
        // The bytes go through a string built from the whole range, so zero bytes in the data are
        // kept.
        link->WriteWorkFile(name, std::string(data.begin(), data.end()));
        return link->WorkFile(name);
    }
    // The screen saw nothing: no message, no operation window, no box.
    void ExpectScreenUntouched() {
        EXPECT_EQ(TestUnit.MessageText, "");
        EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
        EXPECT_EQ(backend.Dump().find("Сообщение"), std::string::npos);
    }

    RecordingOperator rec;
};

}  // namespace

TEST_F(OperatorReportsTest, ReadTellsItsProgressAndTheSumOfWhatItRead) {
    Chip(0, 3, 0x2000);  // 2764
    // RangeEnd is inclusive: 0 to 4999 makes 5000 units. It is set after Chip(), which would put
    // the range back to the whole chip.
    TestUnit.RangeEnd = 4999;
    const Bytes chip = SeedChip(0x2000, 21);

    ReadChipToBuffer(TestUnit, 0);

    EXPECT_EQ(rec.began, std::vector<Operation>{Operation::ReadChip});
    // Progress is cumulative, in bytes done of the total: a chunk of 4096, then the remaining 904.
    // The progress is closed before the outcome is told, and the refresh comes last.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"begin 5000", "progress 4096/5000", "progress 5000/5000", "end",
                                                 "tell", "refresh"}));
    ASSERT_EQ(rec.told.size(), 1u);
    const Report& r = rec.told[0];
    EXPECT_EQ(r.What, Outcome::ChipRead);
    EXPECT_EQ(r.Op, Operation::ReadChip);
    EXPECT_EQ(r.Bytes, 5000);
    // The sum covers the 5000 bytes of the range, not the 8192 the chip holds.
    EXPECT_EQ(r.Sum, Sum16(Bytes(chip.begin(), chip.begin() + 5000)));
    ExpectScreenUntouched();
}

TEST_F(OperatorReportsTest, CompareHandsOverEveryDifferenceAndCountsThem) {
    Chip(0, 3, 0x2000);
    const Bytes chip = SeedChip(0x2000, 22);
    Bytes data(chip.begin(), chip.begin() + 6000);
    // One difference lies in the first chunk and two in the second (4096 to 5999). The last one is
    // the final byte of the buffer, so a comparison that ended one byte early would miss it.
    const size_t changed[] = {5, 4100, 5999};
    for (size_t at : changed) data[at] ^= 0x81;
    FillBuffer(data);

    CompareChipWithBuffer(TestUnit);

    ASSERT_EQ(rec.differences.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rec.differences[k].Address, changed[k]);
        // Written is what the chip holds and Due is what the buffer asks for; swapped, the two
        // would mislead the operator.
        EXPECT_EQ(rec.differences[k].Written, chip[changed[k]]);
        EXPECT_EQ(rec.differences[k].Due, data[changed[k]]);
    }
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::VerifyDiffers);
    EXPECT_EQ(rec.told[0].Count, 3);
    // The buffer is shorter than the chip, so the comparison covers the buffer's 6000 bytes and
    // not the 8192 of the range.
    EXPECT_EQ(rec.told[0].Bytes, 6000);
    ExpectScreenUntouched();

    // Cancelling at the first difference ends the comparison without an outcome.
    rec.Clear();
    // With goOn false the recorder refuses to continue at the first difference, so those at 4100
    // and 5999 are not reported.
    rec.goOn = false;
    CompareChipWithBuffer(TestUnit);
    EXPECT_EQ(rec.differences.size(), 1u);
    EXPECT_TRUE(rec.told.empty());
    EXPECT_EQ(TestUnit.OpStatus, osCancelled);
}

TEST_F(OperatorReportsTest, CompareOfAWordWideChipGivesTheUnitOfTheByte) {
    Chip(1, 20, 64, 16);  // 64 words
    const Bytes chip = SeedChip(128, 23);
    Bytes data = chip;
    data[77] ^= 0x10;  // the second byte of word 38
    FillBuffer(data);

    CompareChipWithBuffer(TestUnit);

    ASSERT_EQ(rec.differences.size(), 1u);
    // The address counts words while the two values are single bytes: byte 77 is 77 / 2 = 38,
    // remainder 1, so word 38 is named and its second byte shown.
    EXPECT_EQ(rec.differences[0].Address, 38u);
    EXPECT_EQ(rec.differences[0].Written, chip[77]);
    EXPECT_EQ(rec.differences[0].Due, data[77]);
    ASSERT_EQ(rec.told.size(), 1u);
    // The figure stays in bytes even on a word-wide chip: 64 words are 128 bytes.
    EXPECT_EQ(rec.told[0].Bytes, 128);
}

TEST_F(OperatorReportsTest, WriteErrorCarriesAddressWrittenAndDue) {
    Chip(0, 3, 0x2000);
    // With 2 no comparison follows the programming, so whatever the recorder holds comes from the
    // programming itself.
    TestUnit.AutoVerify = 2;
    const Bytes data = Pattern(4096, 24);
    FillBuffer(data);
    sim().AddWriteErrorAt(0x123);

    ProgramFromBuffer(TestUnit, 0);

    ASSERT_EQ(rec.writeErrors.size(), 1u);
    EXPECT_EQ(rec.writeErrors[0].Address, 0x123u);
    // The emulator's write error leaves the lowest bit of the byte flipped, hence the XOR with 1.
    EXPECT_EQ(rec.writeErrors[0].Written, data[0x123] ^ 1);
    EXPECT_EQ(rec.writeErrors[0].Due, data[0x123]);
    EXPECT_TRUE(rec.told.empty());  // from the buffer: the report is all

    // From a file the report is followed by the programming failure.
    rec.Clear();
    const std::string path = WorkFileWith("image.bin", data);
    ProgramFromFile(TestUnit, path);  // the unit still cannot write 0x123
    ASSERT_EQ(rec.writeErrors.size(), 1u);
    EXPECT_EQ(rec.writeErrors[0].Address, 0x123u);
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::ProgrammingFailed);
    EXPECT_EQ(rec.told[0].Op, Operation::ProgramFromFile);
    ExpectScreenUntouched();
}

TEST_F(OperatorReportsTest, ProgrammingTellsTheBytesAndTheFile) {
    Chip(0, 3, 0x2000);
    const Bytes data = Pattern(5000, 25);
    const std::string path = WorkFileWith("five.bin", data);

    ProgramFromFile(TestUnit, path);

    EXPECT_EQ(rec.began, std::vector<Operation>{Operation::ProgramFromFile});
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::Programmed);
    // The file is shorter than the chip's 8192 bytes, so the figure is the length of the file.
    EXPECT_EQ(rec.told[0].Bytes, 5000);
    EXPECT_EQ(rec.told[0].Path, path);
    EXPECT_EQ(ChipBytes(0, 5000), data);

    rec.Clear();
    // A file that cannot be opened is still named by its path in the outcome, so the operator can
    // tell which one was meant.
    ProgramFromFile(TestUnit, link->WorkFile("missing.bin"));
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::FileOpenFailed);
    EXPECT_EQ(rec.told[0].Path, link->WorkFile("missing.bin"));
}

TEST_F(OperatorReportsTest, AStopRequestEndsTheRunAfterItsChunk) {
    Chip(0, 5, 0x8000);  // eight chunks
    SeedChip(0x8000, 26);
    // The recorder asks for the stop at its second poll. As the operation polls once a chunk, two
    // chunks are done by then.
    rec.stopAfter = 2;

    ReadChipToBuffer(TestUnit, 0);

    EXPECT_EQ(rec.stopPolls, 2);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"begin 32768", "progress 4096/32768", "progress 8192/32768", "end",
                                                 "refresh"}));
    EXPECT_TRUE(rec.told.empty());  // stopped: no outcome
    // A read that was stopped leaves the buffer empty instead of passing off 8192 of 32768 bytes
    // as the chip's contents.
    EXPECT_EQ(TestUnit.BufferLength, 0);
    ASSERT_TRUE(link->Settle());
    // The wire confirms what the progress says: two read commands went out and no third was begun
    // after the stop.
    int reads = 0;
    for (const auto& x : HostExchanges()) reads += x.Op() == opRead;
    EXPECT_EQ(reads, 2);
}

TEST_F(OperatorReportsTest, RefusalsNameTheOperation) {
    struct Case {
        // A pointer to the flag inside UnitContext lets one loop switch off a different operation
        // in each row. The two functions with a second parameter are wrapped in lambdas without
        // captures, which convert to the plain function pointer of run.
        int16_t UnitContext::*flag;
        void (*run)(UnitContext&);
        Operation op;
    };
    const Case cases[] = {
        {&UnitContext::OpSupportedBlankCheck, BlankCheck, Operation::BlankCheck},
        {&UnitContext::OpSupportedRamTest, RamTest, Operation::RamTest},
        {&UnitContext::OpSupportedErase, EraseChip, Operation::Erase},
        {&UnitContext::OpSupportedSecurityBit, SetSecurityBit, Operation::SecurityBit},
        {&UnitContext::OpSupportedReadId, ReadIdentification, Operation::ReadId},
        {&UnitContext::OpSupportedRead, [](UnitContext& u) { ReadChipToBuffer(u, 0); }, Operation::ReadChip},
        {&UnitContext::OpSupportedProgram, [](UnitContext& u) { ProgramFromBuffer(u, 0); }, Operation::Program},
        {&UnitContext::OpSupportedCompare, CompareChipWithBuffer, Operation::Compare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        // Chip() sets every operation flag to 1 again, so the flag cleared by the previous row
        // does not linger and exactly one operation is refused in each pass.
        Chip(0, 5, 0x8000);
        TestUnit.*c.flag = 0;
        rec.Clear();
        c.run(TestUnit);
        ASSERT_EQ(rec.told.size(), 1u);
        EXPECT_EQ(rec.told[0].What, Outcome::NotSupported);
        EXPECT_EQ(rec.told[0].Op, c.op);
    }
    // The file variants on a word-wide chip.
    Chip(1, 20, 64, 16);
    rec.Clear();
    // The width is what refuses these two, since Chip() has just allowed every operation.
    ReadChipToFile(TestUnit, link->WorkFile("never.bin"));
    ProgramFromFile(TestUnit, link->WorkFile("never.bin"));
    ASSERT_EQ(rec.told.size(), 2u);
    EXPECT_EQ(rec.told[0].What, Outcome::NotSupportedWide);
    EXPECT_EQ(rec.told[0].Op, Operation::ReadChipToFile);
    EXPECT_EQ(rec.told[1].What, Outcome::NotSupportedWide);
    EXPECT_EQ(rec.told[1].Op, Operation::ProgramFromFile);
    ASSERT_TRUE(link->Settle());
    // The wire was not cleared in this test, so this covers the eight refusals of the loop as well
    // as the two file variants.
    EXPECT_TRUE(link->HostSent().empty());
    // The refusal comes before the output file is created, so no empty file is left behind.
    EXPECT_FALSE(std::ifstream(link->WorkFile("never.bin")).good());
}

TEST_F(OperatorReportsTest, ChecksTellTheirVerdictAndWaitWithoutProgressWhereTheyHaveNone) {
    Chip(1, 10, 0x1000);   // AT89C51: electrically erasable
    SeedChip(0x1000, 27);  // not blank
    BlankCheck(TestUnit);
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::NotBlank);
    EXPECT_EQ(rec.began, std::vector<Operation>{Operation::BlankCheck});

    rec.Clear();
    EraseChip(TestUnit);
    // The wait encloses the outcome, and no begin, progress or end appears, because erasing
    // reports no steps.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"wait", "tell", "wait over"}));
    EXPECT_EQ(rec.told[0].What, Outcome::Erased);
    // The recorder appends, so without this told[0] would still be the erasure. The blank verdict
    // that follows shows that the seeded bytes are really gone.
    rec.Clear();
    BlankCheck(TestUnit);
    EXPECT_EQ(rec.told[0].What, Outcome::Blank);

    rec.Clear();
    ReadIdentification(TestUnit);
    // The refresh falls inside the wait here, after the outcome is told; erasing above asked for
    // none.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"wait", "tell", "refresh", "wait over"}));
    EXPECT_EQ(rec.told[0].What, Outcome::IdRead);
    ExpectScreenUntouched();
}

TEST_F(OperatorReportsTest, FileOutcomesCarryTheFileAndItsFigures) {
    const Bytes data = Pattern(5000, 28);
    const std::string bin = WorkFileWith("data.bin", data);
    // The path to open and the name to show are passed separately, and the outcome carries both.
    LoadBinaryPath(TestUnit, bin, "data.bin");
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.log.front(), "wait");
    EXPECT_EQ(rec.told[0].What, Outcome::FileLoaded);
    EXPECT_EQ(rec.told[0].Op, Operation::LoadFile);
    EXPECT_EQ(rec.told[0].Path, bin);
    EXPECT_EQ(rec.told[0].Name, "data.bin");
    EXPECT_EQ(rec.told[0].Bytes, 5000);
    EXPECT_EQ(rec.told[0].Sum, Sum16(data));

    rec.Clear();
    LoadBinaryPath(TestUnit, link->WorkFile("gone.bin"), "gone.bin");
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::FileNotFound);
    EXPECT_EQ(rec.told[0].Name, "gone.bin");
    EXPECT_EQ(rec.told[0].Path, link->WorkFile("gone.bin"));

    rec.Clear();
    std::istringstream hex(":0100000041BE\r\n\r\nnot a record\r\n");
    LoadHexStream(TestUnit, hex, "bad.hex", "bad.hex");
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::FileFormatBad);
    EXPECT_EQ(rec.told[0].Line, 3);

    // Filled anew, so that the 5000 bytes saved do not depend on what the failed loads left in the
    // buffer.
    FillBuffer(data);
    const std::string saved = link->WorkFile("saved.bin");
    rec.Clear();
    // The name is handed over in CP866, while the path in the outcome is compared with the
    // unconverted one.
    SaveBinaryFileAs(TestUnit, Cp866(saved));
    ASSERT_EQ(rec.told.size(), 1u);
    EXPECT_EQ(rec.told[0].What, Outcome::FileSaved);
    EXPECT_EQ(rec.told[0].Op, Operation::SaveFile);
    EXPECT_EQ(rec.told[0].Bytes, 5000);
    EXPECT_EQ(rec.told[0].Path, saved);
    ExpectScreenUntouched();
}

TEST_F(OperatorReportsTest, APortThatCannotBeOpenedIsToldWithItsPathAndReason) {
    // The ports file holds one device a line and the port number is the line's index from 0: port
    // 0 is the emulator, port 1 a device that does not exist.
    link->WriteWorkFile("vertan.ports", link->SlavePath() + "\n/nonexistent/vertan-com2\n");
    SelectPort(TestUnit, 1);
    ASSERT_EQ(rec.told.size(), 1u);
    const Report& r = rec.told[0];
    EXPECT_EQ(r.What, Outcome::PortUnavailable);
    EXPECT_EQ(r.Port, 1);
    EXPECT_EQ(r.Device, PortFault::Missing);
    EXPECT_EQ(r.Path, "/nonexistent/vertan-com2");
    // The reason carries the system's own text for a missing file, so the check looks for that
    // text within it.
    EXPECT_NE(r.Reason.find("No such file or directory"), std::string::npos) << r.Reason;

    rec.Clear();
    SelectPort(TestUnit, 0);
    EXPECT_TRUE(rec.told.empty());
    // A port that opens is no news for the operator: the display is refreshed and no outcome is
    // told.
    EXPECT_EQ(rec.log, std::vector<std::string>{"refresh"});
}
