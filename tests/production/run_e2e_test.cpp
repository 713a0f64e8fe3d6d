// SPDX-License-Identifier: GPL-3.0-or-later
// vertan job and vertan run as a whole process against the emulator on a
// pseudo-terminal, with the record in an SQLite file: serial numbers in each
// format read back from the chip, the identification check, the count, a
// failed chip's number discarded or given again, and a station killed in the
// middle of a chip.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "production/record.h"
#include "production/run_fixture.h"
#include "production/serial_number.h"

namespace {

using namespace std::chrono_literals;

// The tests below follow one pattern: write an image, make a job from it, put a blank chip in the
// emulator, run the program, then compare the chip's memory, the program's output and the rows of
// the record.
class RunTest : public RunFixture {
protected:
    // A fresh chip in the socket of the EPROM.
    void NewEprom() { ASSERT_TRUE(sim().SetMemory(0, 5, Bytes(32768, 0xFF))); }

    // The emulated chip's two identification bytes in the form --expect-id takes, such as "12 34",
    // so that a test can make a job that fits the chip.
    std::string IdText() {
        const auto id = sim().IdBytes(0, 5);
        char text[8];
        std::snprintf(text, sizeof text, "%02X %02X", id[0], id[1]);
        return text;
    }
};

// An image whose last chunk is blank: the number sits there.
Bytes ImageWithBlankTail(unsigned seed) {
    // The first 28672 bytes (0x7000) are random and the last 4096 stay FF. The same seed gives the
    // same image, so a failure can be repeated.
    Bytes image(32768, 0xFF);
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < 28672; ++i) image[i] = static_cast<uint8_t>(gen());
    return image;
}

TEST_F(RunTest, EveryFormatPutsItsNumberIntoEachChip) {
    struct Case {
        const char* Format;
        int Size;
        uint64_t Start, Step;
    };
    // The numbers are chosen for their edges: 70000 needs three of its four bytes, 123456 fills
    // three bytes of BCD, 99 gains a digit at the second chip, and a step of 16 moves the second
    // hex digit from the right: ABCDE, ABCEE, ABCFE.
    const Case cases[] = {
        {"le", 4, 70000, 1}, {"be", 3, 1042, 7}, {"bcd", 3, 123456, 1}, {"dec", 6, 99, 1}, {"hex", 5, 0xABCDE, 16}};
    const Bytes image = ImageWithBlankTail(21);
    WriteBytes("fw.bin", image);
    constexpr uint32_t kAddress = 0x7F00;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        // A job file and a job name for each format. All five jobs share one record, and each
        // still counts from its own start.
        const std::string job = std::string(c.Format) + ".toml";
        MakeJob(
            {"-c", "27C256", "-f", "fw.bin", "--serial", "7F00:" + std::to_string(c.Size) + ":" + c.Format,
             "--serial-start", std::to_string(c.Start), "--serial-step", std::to_string(c.Step), "--name", c.Format},
            job);
        NewEprom();
        ChildProcess vertan(Vertan(), {"run", job, "--db", Db()});
        for (int chip = 1; chip <= 3; ++chip) {
            // The chip may be read only after this line; before it the programming can still be
            // under way.
            ASSERT_TRUE(vertan.WaitForError("chip " + std::to_string(chip) + ": passed")) << vertan.Err();
            // For "be" that is 1042, 1049 and 1056.
            const uint64_t number = c.Start + (chip - 1) * c.Step;
            SerialFormat format;
            ASSERT_TRUE(SerialFormatFromWord(c.Format, &format));
            Bytes expected = image;
            const auto field = EncodeSerial(number, format, c.Size);
            // The field replaces only its own bytes, so the comparison of the whole chip also
            // shows that nothing around the number has changed.
            std::copy(field->begin(), field->end(), expected.begin() + kAddress);
            EXPECT_TRUE(Eprom() == expected) << "chip " << chip;
            EXPECT_NE(vertan.Out().find("COM1 27C256 serial " + std::to_string(number) + ": ok (program, verify; "),
                      std::string::npos)
                << vertan.Out();
            // The new chip has to be in place before Enter is sent, as the run starts on it at
            // once. After the third chip no Enter follows, and closing the input ends the run.
            NewEprom();
            if (chip < 3) vertan.Write("\n");
        }
        vertan.CloseInput();
        EXPECT_EQ(vertan.Wait(), 0) << vertan.Err();
        EXPECT_NE(vertan.Out().find(std::string(c.Format) + ": 3 chips, 3 passed, 0 failed; serial numbers used: "),
                  std::string::npos)
            << vertan.Out();
    }
    // Every chip's row: its number used, what was programmed digested.
    const std::vector<ChipRecord> rows = Rows();
    // Five formats with three chips each.
    ASSERT_EQ(rows.size(), 15u);
    for (const ChipRecord& r : rows) {
        EXPECT_EQ(r.Result, "ok");
        EXPECT_EQ(r.SerialState, "used");
        EXPECT_EQ(r.Bytes, 32768u);
        // The digests are kept as hex text: 64 digits for SHA-256 and 8 for CRC-32.
        EXPECT_EQ(r.Sha256.size(), 64u);
        EXPECT_EQ(r.Crc32.size(), 8u);
        EXPECT_EQ(r.Port, "COM1");
        EXPECT_TRUE(r.EndedMs && *r.EndedMs >= r.StartedMs);
    }
}

TEST_F(RunTest, AWrongIdentificationGetsNothingAndNoNumber) {
    const Bytes image = RandomBytes(32768, 22);
    WriteBytes("fw.bin", image);
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "0:2:le", "--serial-start", "500", "--expect-id", "12 34"},
            "wrong.toml");
    NewEprom();
    // The first chip is taken without an Enter, so "q" ends the run after exactly one.
    const ChildResult r = Run({"run", "wrong.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Out.find("COM1 27C256: wrong-id, exit 1 (id: the chip shows " + IdText() + ", the job expects 12 34)"),
              std::string::npos)
        << r.Out;
    // Still blank: the identification is compared before anything is programmed.
    EXPECT_TRUE(Eprom() == Bytes(32768, 0xFF));
    // The right chip then takes the first number.
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "0:2:le", "--serial-start", "500", "--expect-id", IdText(),
             "--name", "wrong"},
            "right.toml");
    // This job bears the name of the first, so the two share their numbers. That the chip gets 500
    // shows that the refused one has used none up.
    const ChildResult ok = Run({"run", "right.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(ok.Status, 0) << ok.Err;
    EXPECT_NE(ok.Out.find("COM1 27C256 serial 500: ok (id, program, verify; "), std::string::npos) << ok.Out;
    const std::vector<ChipRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Result, "wrong-id");
    // The refused chip still has its row, without a number.
    EXPECT_FALSE(rows[0].Serial);
    EXPECT_EQ(*rows[1].Serial, 500u);
}

TEST_F(RunTest, TheCountEndsTheRunAndTheNextRunTakesNoChip) {
    WriteBytes("fw.bin", RandomBytes(65536, 23));
    MakeJob({"-c", "28F512", "-f", "fw.bin", "--count", "3", "--serial", "FFF0:4:be"});
    // Ten Enters are more than the run can use, so it is the count that ends it and not the end of
    // the input.
    const ChildResult r = Run({"run", "job.toml", "--db", Db(), "--json"}, std::string(10, '\n'));
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The tally is the last line. The search starts before the newline that ends the output; if
    // there is no other, npos + 1 is 0 and the whole output is taken.
    const std::string last = r.Out.substr(r.Out.rfind('\n', r.Out.size() - 2) + 1);
    const auto tally = nlohmann::json::parse(last);
    EXPECT_EQ(tally["passed"], 3);
    EXPECT_EQ(tally["chips"], 3);
    // Without --serial-start and --serial-step the numbers go 1, 2, 3.
    EXPECT_EQ(tally["serials_used"], nlohmann::json::array({1, 2, 3}));
    // No prompt after the third.
    EXPECT_NE(r.Err.find("chip 2: passed"), std::string::npos) << r.Err;
    // A chip's outcome is told in the prompt for the one after it, so the third chip's would
    // appear only if a fourth were asked for.
    EXPECT_EQ(r.Err.find("chip 3: passed"), std::string::npos) << r.Err;
    const ChildResult again = Run({"run", "job.toml", "--db", Db()}, "\n");
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Out.find("0 chips"), std::string::npos) << again.Out;
    // The second run has added no row: it stopped before it reserved a chip.
    EXPECT_EQ(Rows().size(), 3u);
}

// The write error stops programming in the third chunk, before the chunk
// that holds the number: the chip cannot hold it.
TEST_F(RunTest, AFailedChipsNumberIsDiscardedOrGivenToTheNext) {
    AllowComplaints();
    WriteBytes("fw.bin", RandomBytes(65536, 24));
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "reuse" : "discard");
        const std::string name = reuse ? "reuse" : "discard";
        std::vector<std::string> options = {"-c",        "28F512",         "-f", "fw.bin", "--serial",
                                            "F100:2:le", "--serial-start", "10", "--name", name};
        if (reuse) options.push_back("--serial-reuse");
        MakeJob(options, name + ".toml");
        // The fault lies far below the number's field at F100, so the run fails before it gets
        // there.
        sim().AddWriteErrorAt(0x2345);
        ChildProcess vertan(Vertan(), {"run", name + ".toml", "--db", Db()});
        ASSERT_TRUE(vertan.WaitForError("chip 1: FAILED")) << vertan.Err();
        // The fault has to go before Enter is sent, or the second chip would fail too.
        sim().ClearFaults();
        vertan.Write("\n");
        ASSERT_TRUE(vertan.WaitForError("chip 2: passed")) << vertan.Err();
        vertan.CloseInput();
        // One failed chip is enough for exit status 1, although the last one passed.
        EXPECT_EQ(vertan.Wait(), 1) << vertan.Err();
        EXPECT_NE(vertan.Out().find("COM1 28F512 serial 10: write-error, exit 1 (program: write error at 02345"),
                  std::string::npos)
            << vertan.Out();
        const std::string second = reuse ? "10" : "11";
        EXPECT_NE(vertan.Out().find("COM1 28F512 serial " + second + ": ok"), std::string::npos) << vertan.Out();
        // The field is little-endian, so its first byte holds the whole of a number this small.
        EXPECT_EQ(sim().Memory(2, 15)[0xF100], reuse ? 10 : 11);
    }
    std::vector<std::string> states;
    for (const ChipRecord& r : Rows()) states.push_back(r.Job + " " + std::to_string(*r.Serial) + " " + r.SerialState);
    // In the order the chips were reserved: the job "discard" ran first. Each job has its own
    // count, so both start from 10.
    EXPECT_EQ(states, (std::vector<std::string>{"discard 10 discarded", "discard 11 used", "reuse 10 released",
                                                "reuse 10 used"}));
}

TEST_F(RunTest, AJobWhoseImageChangedIsRefusedBeforeAnythingIsSent) {
    WriteBytes("fw.bin", RandomBytes(32768, 25));
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "7FF0:4:le"});
    EXPECT_EQ(Run({"job", "check", "job.toml"}).Status, 0);
    // The same size but other contents, so it is the digest kept in the job that no longer fits.
    WriteBytes("fw.bin", RandomBytes(32768, 26));
    const ChildResult check = Run({"job", "check", "job.toml"});
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Out.find("job.toml: sha256: "), std::string::npos) << check.Out;
    // What job check or an earlier step may have left on the wire is cleared, so that HostSent()
    // shows what this run alone has sent.
    link->Settle();
    sim().ClearWire();
    const ChildResult r = Run({"run", "job.toml", "--db", Db()}, "q\n");
    EXPECT_EQ(r.Status, 2) << r.Err;
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
    // An unreachable record refuses the run as early.
    WriteBytes("fw.bin", RandomBytes(32768, 25));
    // The image is the job's own again, so only the record can stop the run. Its path leads
    // through fw.bin, a plain file, where no folder can be made. An unreachable record gives
    // status 4, an unfit job 2.
    const ChildResult db = Run({"run", "job.toml", "--db", "sqlite:" + Path("fw.bin") + "/x"}, "q\n");
    EXPECT_EQ(db.Status, 4) << db.Err;
    ASSERT_TRUE(link->Settle());
    EXPECT_TRUE(link->HostSent().empty());
}

TEST_F(RunTest, JobCheckNamesTheFaultsThatNeedTheChip) {
    WriteBytes("fw.bin", RandomBytes(4096, 27));
    // Four faults in one job. The 6264 is an 8 KiB static RAM: it has no identification to
    // compare, and both the range and the serial field reach past its end.
    link->WriteWorkFile("bad.toml", "name = 'bad'\nchip = '6264'\nimage = 'fw.bin'\nsha256 = '" + std::string(64, '0') +
                                        "'\nexpect_id = '12 34'\nrange = '0-FFFFF'\n"
                                        "[serial]\naddress = '1FFFE'\nsize = 4\nformat = 'le'\n");
    const ChildResult r = Run({"job", "check", "bad.toml", "--json"});
    EXPECT_EQ(r.Status, 1);
    std::set<std::string> keys;
    std::istringstream lines(r.Out);
    // Gathers the key of each line that names one. The set has to match exactly, so the check must
    // go on after its first fault and must add no other.
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j.contains("key")) keys.insert(j["key"]);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"sha256", "expect_id", "range", "serial.address"})) << r.Out;

    // An unknown chip, an image that is not there, a field its format cannot take.
    const std::string sha = std::string(64, '0');
    const struct {
        std::string Text, Key;
    } cases[] = {
        {"chip = 'NOPE'\nimage = 'fw.bin'\n", "chip"},
        {"chip = '27C256'\nimage = 'gone.bin'\n", "image"},
        {"chip = '27C256'\nimage = 'fw.bin'\n[serial]\naddress = '0'\nsize = 20\nformat = 'dec'\n", "serial.size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        link->WriteWorkFile("one.toml", "name = 'one'\nsha256 = '" + sha + "'\n" + c.Text);
        const ChildResult one = Run({"job", "check", "one.toml"});
        EXPECT_EQ(one.Status, 1);
        // Looks for the line of the one key; the job may have other faults beside it.
        EXPECT_NE(one.Out.find("one.toml: " + c.Key + ": "), std::string::npos) << one.Out;
    }
}

TEST_F(RunTest, ANumberThatWouldNotFitEndsTheRunBeforeItsChip) {
    WriteBytes("fw.bin", RandomBytes(65536, 31));
    MakeJob({"-c", "28F512", "-f", "fw.bin", "--serial", "FFFF:1:le", "--serial-start", "254"});
    const ChildResult r = Run({"run", "job.toml", "--db", Db()}, "\n\n\n\n");
    // The input would do for more chips, but one byte holds 255 at most. The number 256 ends the
    // run before a third chip is reserved, which is why the record has two rows and the chip still
    // holds 255.
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Out.find("serial 254: ok"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("serial 255: ok"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("the next serial number would not fit its field (1 byte, le); no chip programmed"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(sim().Memory(2, 15)[0xFFFF], 255);
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(RunTest, ReportReadsTheRowsOfTheRecordByJobAndDate) {
    WriteBytes("fw.bin", RandomBytes(65536, 29));
    MakeJob({"-c", "28F512", "-f", "fw.bin", "--name", "alpha"}, "alpha.toml");
    MakeJob({"-c", "28F512", "-f", "fw.bin", "--name", "beta"}, "beta.toml");
    // The first chip needs no Enter, so this input makes two chips of alpha; the next makes one of
    // beta.
    ASSERT_EQ(Run({"run", "alpha.toml", "--db", Db()}, "\nq\n").Status, 0);
    ASSERT_EQ(Run({"run", "beta.toml", "--db", Db()}, "q\n").Status, 0);
    const ChildResult all = Run({"report", "--db", Db(), "--format", "json"});
    EXPECT_EQ(all.Status, 0) << all.Err;
    EXPECT_NE(all.Out.find("alpha"), std::string::npos) << all.Out;
    EXPECT_NE(all.Out.find("beta"), std::string::npos) << all.Out;
    // With -o the report goes to the file, so the file is searched and not the output.
    const ChildResult one = Run({"report", "--db", Db(), "--format", "csv", "--job", "beta", "-o", Path("r.csv")});
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(ReadText("r.csv").find("alpha"), std::string::npos) << ReadText("r.csv");
    const ChildResult later = Run({"report", "--db", Db(), "--format", "json", "--since", "2999-01-01"});
    EXPECT_EQ(later.Status, 0) << later.Err;
    EXPECT_EQ(later.Out.find("alpha"), std::string::npos) << later.Out;
    // A date or format that cannot be read is a wrong command line, status 2; a server that cannot
    // be reached is a record that cannot be opened, status 4.
    EXPECT_EQ(Run({"report", "--db", Db(), "--since", "yesterday"}).Status, 2);
    EXPECT_EQ(Run({"report", "--db", Db(), "--format", "pdf"}).Status, 2);
    EXPECT_EQ(Run({"report", "--db", "postgresql://nobody@/none?host=" + Path("no-server")}).Status, 4);
}

TEST_F(RunTest, TheRecordIsWhereTheEnvironmentSaysWithoutDb) {
    WriteBytes("fw.bin", RandomBytes(65536, 30));
    MakeJob({"-c", "28F512", "-f", "fw.bin"});
    ChildProcess::Options data;
    data.Env = {"XDG_DATA_HOME=" + Path("data"), "VERTAN_DB="};
    EXPECT_EQ(Run({"run", "job.toml"}, "q\n", data).Status, 0);
    EXPECT_TRUE(std::filesystem::exists(Path("data/vertan/production.sqlite")));
    ChildProcess::Options chosen;
    // Both places are given here, and VERTAN_DB has to win over the data folder.
    chosen.Env = {"XDG_DATA_HOME=" + Path("data"), "VERTAN_DB=sqlite:" + Path("chosen.sqlite")};
    EXPECT_EQ(Run({"run", "job.toml"}, "q\n", chosen).Status, 0);
    EXPECT_TRUE(std::filesystem::exists(Path("chosen.sqlite")));
    // The second run went to the record $VERTAN_DB names, not to the first.
    std::string error;
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(ProductionRecord::Open("sqlite:" + Path("data/vertan/production.sqlite"), &error)
                    ->Rows(std::nullopt, std::nullopt, &rows, &error));
    EXPECT_EQ(rows.size(), 1u);
}

// Intel HEX records of `data` at `address` (below 64 KiB), 16 bytes a record.
std::string HexRecords(uint16_t address, const Bytes& data) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, data.size() - at);
        // The address has four hex digits in the record, so address + at must stay below 0x10000.
        const unsigned a = address + at;
        // The sum covers the record's length, both address bytes and the data; the type is 00 and
        // adds nothing.
        unsigned sum = static_cast<unsigned>(n) + (a >> 8) + (a & 0xFF);
        char head[16];
        std::snprintf(head, sizeof head, ":%02zX%04X00", n, a);
        out += head;
        for (std::size_t i = 0; i < n; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", data[at + i]);
            out += b;
            sum += data[at + i];
        }
        char tail[8];
        // The last byte brings the record's sum to 0 modulo 256. For 16 bytes of 42 at 9000 the
        // sum is 10 + 90 + 420 = 4C0 in hex, so the byte is 100 - C0 = 40. The outer mask turns
        // 100 into 00 when the sum already ends in 00.
        std::snprintf(tail, sizeof tail, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += tail;
    }
    // The end record is left to the caller, so that several calls can be joined into one file.
    return out;
}

// What follows `prefix` on the line of `text` that holds it; empty when none does.
std::string AfterOnItsLine(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    const std::size_t from = at + prefix.size();
    // On a last line without a newline the length comes out larger than what is left, and substr
    // stops at the end of the text.
    return text.substr(from, text.find('\n', from) - from);
}

TEST_F(RunTest, AnImagePastTheChipIsRefusedByJobNewCheckAndRunAlikeUnlessTheJobTruncates) {
    const Bytes big = RandomBytes(40000, 32);
    const Bytes whole = RandomBytes(32768, 33);
    const Bytes low = RandomBytes(4096, 34);
    WriteBytes("big.bin", big);
    WriteBytes("whole.bin", whole);
    // 4096 bytes at the bottom of the chip and 16 at 9000, past its last address 7FFF. The file is
    // small, so it is the address and not the amount of data that is refused.
    link->WriteWorkFile("high.hex", HexRecords(0, low) + HexRecords(0x9000, Bytes(16, 0x42)) + ":00000001FF\n");
    const struct {
        const char* File;
        const char* Range;  // empty: the whole chip
        const Bytes* Data;  // the chip holds its first Kept bytes from address 0 on when the job truncates
        std::size_t Kept;
        const char* Says;
    } cases[] = {
        {"big.bin", "", &big, 32768,
         "big.bin holds more than the 32768 bytes of 27C256 00000-07FFF: data at file offset 08000; --truncate leaves "
         "the rest out"},
        {"whole.bin", "0-3FFF", &whole, 16384,
         "whole.bin holds more than the 16384 bytes of 27C256 00000-03FFF: data at file offset 04000"},
        {"high.hex", "", &low, 4096, "high.hex holds data at 09000, past the end of 27C256 (00000-07FFF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        std::vector<std::string> args = {"job", "new", "job.toml", "-c", "27C256", "-f", c.File};
        if (*c.Range != '\0') args.insert(args.end(), {"--range", c.Range});
        const ChildResult made = Run(args);
        EXPECT_EQ(made.Status, 2);
        // The words of job new are kept, because job check and run have to give exactly the same
        // ones below.
        const std::string said = AfterOnItsLine(made.Err, "vertan: image: ");
        EXPECT_NE(said.find(c.Says), std::string::npos) << made.Err;
        // A refusal leaves nothing behind, neither the job nor the .new file beside it.
        EXPECT_FALSE(std::filesystem::exists(Path("job.toml")));
        EXPECT_FALSE(std::filesystem::exists(Path("job.toml.new")));

        // --truncate makes the job; without its key the same job is refused
        // by job check and run, with the same words.
        args.push_back("--truncate");
        const ChildResult truncating = Run(args);
        ASSERT_EQ(truncating.Status, 0) << truncating.Err;
        const std::string text = ReadText("job.toml");
        const std::size_t key = text.find("truncate = true\n");
        ASSERT_NE(key, std::string::npos) << text;
        // Cuts out the 16 characters of "truncate = true" and its newline; the rest of the job
        // stays as job new wrote it.
        link->WriteWorkFile("plain.toml", text.substr(0, key) + text.substr(key + 16));
        const ChildResult check = Run({"job", "check", "plain.toml"});
        EXPECT_EQ(check.Status, 1);
        EXPECT_EQ(AfterOnItsLine(check.Out, "plain.toml: image: "), said) << check.Out;
        // Clears the wire, so that the check below sees only what the refused run sent.
        link->Settle();
        sim().ClearWire();
        const ChildResult refused = Run({"run", "plain.toml", "--db", Db()}, "q\n");
        EXPECT_EQ(refused.Status, 2);
        EXPECT_EQ(AfterOnItsLine(refused.Err, "vertan: plain.toml: image: "), said) << refused.Err;
        ASSERT_TRUE(link->Settle());
        EXPECT_TRUE(link->HostSent().empty());

        // The job that says truncate = true is fit, and its run programs
        // what lies within the range.
        EXPECT_EQ(Run({"job", "check", "job.toml"}).Status, 0);
        NewEprom();
        const ChildResult ran = Run({"run", "job.toml", "--db", Db()}, "q\n");
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        const Bytes chip = Eprom();
        EXPECT_TRUE(std::equal(c.Data->begin(), c.Data->begin() + static_cast<long>(c.Kept), chip.begin()));
        // Above the kept bytes the chip is still blank. For high.hex this shows that the 42 bytes
        // from 9000 were left out and not wrapped round to a lower address.
        EXPECT_TRUE(
            std::all_of(chip.begin() + static_cast<long>(c.Kept), chip.end(), [](uint8_t b) { return b == 0xFF; }));
        // Otherwise the next case would find this job file and could not tell that its own job new
        // made none.
        std::filesystem::remove(Path("job.toml"));
    }
}

TEST_F(RunTest, AReportReadsARecordAndNeverMakesOne) {
    std::filesystem::create_directory(Path("here"));
    // Makes an empty file: it exists, but holds no record.
    std::ofstream(Path("here/empty.sqlite")).flush();
    ChildProcess::Options fresh;
    fresh.Env = {"XDG_DATA_HOME=" + Path("data"), "VERTAN_DB="};
    const struct {
        std::string Db;  // empty: the record's place without --db
        // Untouched is the topmost path that must not appear. For no/such/dir/x.sqlite that is
        // "no", so a folder made on the way counts as well as the file.
        std::string Place, Untouched;
    } cases[] = {
        {"sqlite:" + Path("no/such/dir/x.sqlite"), Path("no/such/dir/x.sqlite"), Path("no")},
        {Path("here/absent.sqlite"), Path("here/absent.sqlite"), Path("here/absent.sqlite")},
        {"", Path("data/vertan/production.sqlite"), Path("data")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Place);
        std::vector<std::string> args = {"report"};
        if (!c.Db.empty()) args.insert(args.end(), {"--db", c.Db});
        const ChildResult r = Run(args, {}, fresh);
        EXPECT_EQ(r.Status, 4);
        // The whole of the error output is compared, so no other message may come with this one.
        EXPECT_EQ(r.Err, "vertan: no record at " + c.Place + "\n");
        EXPECT_EQ(r.Out, "");
        EXPECT_FALSE(std::filesystem::exists(c.Untouched));
    }
    // A file that holds no record is none, and stays as it was.
    const ChildResult empty = Run({"report", "--db", "sqlite:" + Path("here/empty.sqlite")});
    EXPECT_EQ(empty.Status, 4);
    EXPECT_EQ(empty.Err, "vertan: no record at " + Path("here/empty.sqlite") + "\n");
    // SQLite opens an empty file as an empty database, so a report that set up the tables would
    // make it grow.
    EXPECT_EQ(std::filesystem::file_size(Path("here/empty.sqlite")), 0u);

    // A run makes the record; the report then reads it.
    WriteBytes("fw.bin", RandomBytes(65536, 35));
    MakeJob({"-c", "28F512", "-f", "fw.bin", "--name", "made"});
    // The path that was refused above. For a run the missing folders and the record are made.
    const std::string db = "sqlite:" + Path("no/such/dir/x.sqlite");
    ASSERT_EQ(Run({"run", "job.toml", "--db", db}, "q\n").Status, 0);
    const ChildResult report = Run({"report", "--db", db, "--format", "csv"});
    EXPECT_EQ(report.Status, 0) << report.Err;
    EXPECT_NE(report.Out.find("made"), std::string::npos) << report.Out;
}

// Keeps the options of RunTest and changes only the pace, so that a test has time to kill the
// program while a chip is being programmed.
class PacedRunTest : public RunTest {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = RunTest::Options();
        o.Sim.Pace = true;  // programming takes seconds
        return o;
    }
};

TEST_F(PacedRunTest, AStationKilledMidChipLeavesItsNumberInterruptedForGood) {
    AllowComplaints();
    const Bytes image = RandomBytes(32768, 28);
    WriteBytes("fw.bin", image);
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "7FF0:2:le", "--serial-start", "40"});
    {
        ChildProcess vertan(Vertan(), {"run", "job.toml", "--db", Db()});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Waits until the first 4096 of the 32768 bytes are in the chip, so the kill comes after
        // the number was reserved and before the outcome is written. The deadline makes a run that
        // hangs fail the test.
        while (!std::equal(image.begin(), image.begin() + 4096, Eprom().begin())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << vertan.Err();
            std::this_thread::sleep_for(20ms);
        }
        vertan.Signal(SIGKILL);
        // A process ended by a signal is reported as 128 plus the signal, here 137.
        EXPECT_EQ(vertan.Wait(), 128 + SIGKILL);
    }
    // The killed program left the emulator in the middle of its work, so the next run gets one
    // started afresh. Its port is given by path, and the search below begins after the port's
    // name.
    ASSERT_TRUE(link->RestartEmulator()) << link->Error();
    const ChildResult r = Run({"run", "job.toml", "--db", Db(), "-p", link->SlavePath()}, "q\n");
    EXPECT_EQ(r.Status, 0) << r.Err;
    // 41 and not 40: the killed run may already have put 40 into its chip.
    EXPECT_NE(r.Out.find(" 27C256 serial 41: ok"), std::string::npos) << r.Out;
    const std::vector<ChipRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0].Serial, 40u);
    // The killed process could not write this state. The row has no outcome, and is read as
    // interrupted for that reason.
    EXPECT_EQ(rows[0].SerialState, "interrupted");
    EXPECT_EQ(rows[0].Result, "interrupted");
    EXPECT_EQ(*rows[1].Serial, 41u);
    EXPECT_EQ(rows[1].SerialState, "used");
}

TEST_F(PacedRunTest, AChipWhoseStationWasKilledKeepsItsPlaceInTheCount) {
    // Nobody knows whether the killed station's chip left programmed: it
    // keeps its place, so a count of two passes one more chip, and the
    // operator is told why the count is taken.
    AllowComplaints();
    const Bytes image = RandomBytes(32768, 29);
    WriteBytes("fw.bin", image);
    MakeJob({"-c", "27C256", "-f", "fw.bin", "--serial", "7FF0:2:le", "--count", "2"});
    {
        ChildProcess vertan(Vertan(), {"run", "job.toml", "--db", Db()});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::equal(image.begin(), image.begin() + 4096, Eprom().begin())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << vertan.Err();
            std::this_thread::sleep_for(20ms);
        }
        vertan.Signal(SIGKILL);
        EXPECT_EQ(vertan.Wait(), 128 + SIGKILL);
    }
    ASSERT_TRUE(link->RestartEmulator()) << link->Error();
    // Enough input for six chips, so it is the count that ends the run, after one.
    const ChildResult r = Run({"run", "job.toml", "--db", Db(), "-p", link->SlavePath()}, std::string(5, '\n'));
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The killed run had reserved number 1, so this chip gets 2.
    EXPECT_NE(r.Out.find(" 27C256 serial 2: ok"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("serial 3"), std::string::npos) << r.Out;
    // One place is held by the chip that passed and one by the row without an outcome, which
    // nothing will end any more.
    EXPECT_NE(r.Err.find("the count of 2 is taken: 1 passed, 1 at work (a chip whose station stopped before its "
                         "outcome was written stays at work, and keeps its place, for good)"),
              std::string::npos)
        << r.Err;
    const std::vector<ChipRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Result, "interrupted");
    EXPECT_EQ(rows[1].Result, "ok");
    // A run after it takes no chip either.
    const ChildResult again = Run({"run", "job.toml", "--db", Db(), "-p", link->SlavePath()}, "\n");
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Err.find("1 passed, 1 at work"), std::string::npos) << again.Err;
    // The refused run has left no row, so the record is as it was.
    EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace
