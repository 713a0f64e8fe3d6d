// SPDX-License-Identifier: GPL-3.0-or-later
// vertan run against an emulator that feeds chips, as a line with a handler
// runs: the emulator in the test (the sim library, its feeder on) for a run
// of many chips, and vertan-sim --feeder --control FIFO as a process of its
// own, whose socket the test fills through the FIFO with a chip of another
// identity, no chip and a programmed chip. The record in an SQLite file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "production/record.h"
#include "production/run_fixture.h"
#include "production/serial_number.h"
#include "support/sim_process.h"

namespace {

class FeederTest : public FedRunFixture {
protected:
};

// An image with data in every chunk but the last, where the number goes.
Bytes Image(unsigned seed) {
    Bytes image(32768, 0xFF);
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < 28672; ++i) image[i] = static_cast<uint8_t>(gen());
    return image;
}

// A line written to the FIFO as a shell's echo writes it: opened, written,
// closed.
void Tell(const std::string& fifo, const std::string& line) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << fifo << ": " << std::strerror(errno);
    const std::string text = line + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

}  // namespace

// Twenty chips, one after the other, each put in by the emulator: every one
// passes with its own number, and the run ends at the count.
TEST_F(FeederTest, ARunOfTwentyChipsPassesTwentyChips) {
    const Bytes image = Image(41);
    WriteBytes("fw.bin", image);
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--expect-id", IdText(), "--serial", "7F00:4:le", "--serial-start", "3000",
             "--count", "20", "--name", "twenty"});
    // More Enters than chips: the count ends the run.
    const ChildResult r = Run({"run", "job.toml", "--db", Db()}, std::string(30, '\n'));
    EXPECT_EQ(r.Status, 0) << r.Err;
    for (int chip = 0; chip < 20; ++chip)
        EXPECT_NE(r.Out.find("COM1 27C256 serial " + std::to_string(3000 + chip) + ": ok (id, program, verify; "),
                  std::string::npos)
            << r.Out;
    EXPECT_NE(r.Out.find("twenty: 20 chips, 20 passed, 0 failed; serial numbers used: 3000-3019"), std::string::npos)
        << r.Out;
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(sim().Stats().ChipsFed, 19);
    // The chip in the socket is the last one: the image, its number in place.
    Bytes last = image;
    const auto field = EncodeSerial(3019, SerialFormat::Le, 4);
    std::copy(field->begin(), field->end(), last.begin() + 0x7F00);
    EXPECT_TRUE(Eprom() == last);
    const std::vector<ChipRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 20u);
    for (const ChipRecord& row : rows) {
        EXPECT_EQ(row.Result, "ok");
        EXPECT_EQ(row.SerialState, "used");
    }
}

// vertan-sim as its own process. Through its control FIFO the socket gets,
// one chip after another, a chip of another identity, no chip and a
// programmed chip; each gets its verdict and spends no number, and the
// feeder's chip after them takes the next number.
TEST_F(FeederTest, AWrongChipAnEmptySocketAndAProgrammedChipSpendNoNumber) {
    const std::string unit = Path("unit");
    const std::string fifo = Path("socket");
    SimProcess emulator(unit, {"--fast", "--feeder", "--control", fifo, "--catalogue", Path("prgplus.lst")},
                        Path("sim.err"));
    link->WriteWorkFile("vertan.ports", unit + "\n");
    const Bytes image = Image(42);
    WriteBytes("fw.bin", image);
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--expect-id", IdText(), "--serial", "7F00:4:le", "--serial-start", "1",
             "--serial-reuse", "--name", "socket"});

    ChildProcess vertan(Vertan(), {"run", "job.toml", "--db", Db()});
    ASSERT_TRUE(vertan.WaitForError("chip 1: passed")) << vertan.Err();
    Tell(fifo, "insert id 1E 51 FF");
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 2: FAILED")) << vertan.Err();
    Tell(fifo, "remove");
    Tell(fifo, "insert idd 1E");  // said and ignored
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 3: FAILED")) << vertan.Err();
    Tell(fifo, "insert pattern 7");
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 4: FAILED")) << vertan.Err();
    vertan.Write("\n");
    ASSERT_TRUE(vertan.WaitForError("chip 5: passed")) << vertan.Err();
    vertan.CloseInput();
    EXPECT_EQ(vertan.Wait(), 1) << vertan.Err();
    const std::string& out = vertan.Out();
    const std::string expects = ", the job expects " + IdText() + ")";
    const char* const verdicts[] = {
        "COM1 27C256 serial 1: ok (id, program, verify; ",
        "COM1 27C256: wrong-id, exit 1 (id: the chip shows 1E 51",
        "COM1 27C256: wrong-id, exit 1 (id: the chip shows FF FF",
        "COM1 27C256 serial 2: write-error, exit 1 (program: write error at 00",
        "COM1 27C256 serial 2: ok (id, program, verify; ",
    };
    std::size_t at = 0;
    for (const char* v : verdicts) {
        at = out.find(v, at);
        ASSERT_NE(at, std::string::npos) << v << "\n" << out;
    }
    EXPECT_NE(out.find("the chip shows 1E 51" + expects), std::string::npos) << out;
    EXPECT_NE(out.find("the chip shows FF FF" + expects), std::string::npos) << out;
    EXPECT_NE(out.find("socket: 5 chips, 2 passed, 3 failed"), std::string::npos) << out;
    EXPECT_NE(out.find("serial numbers used: 1-2"), std::string::npos) << out;

    std::vector<std::string> rows;
    for (const ChipRecord& r : Rows())
        rows.push_back(r.Result + (r.Serial ? " " + std::to_string(*r.Serial) + " " + r.SerialState : ""));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"ok 1 used", "wrong-id", "wrong-id", "write-error 2 released", "ok 2 used"}));
    const std::string said = emulator.Stop();
    EXPECT_NE(said.find("vertan-sim: control: line 3: 'insert idd 1E': insert takes nothing"), std::string::npos)
        << said;
    // Only chip 5 was the feeder's: chip 1 was in the socket from the start,
    // chips 2 to 4 were put in through the FIFO.
    EXPECT_NE(said.find("0 protocol violations, 0 bytes sent that nobody took, 1 chip fed"), std::string::npos) << said;
}
