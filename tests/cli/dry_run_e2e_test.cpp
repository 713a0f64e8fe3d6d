// SPDX-License-Identifier: GPL-3.0-or-later
// --dry-run does everything but touch the chip: the chip, the file and the
// outputs are checked, the port opened, the steps told with their bytes
// and chunks, and the status is what the run would have had before the
// line; the wire stays empty and no file is written.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_fixture.h"
#include "core/app_state.h"
#include "link/serial_line.h"
#include "link/serial_port.h"

namespace {

// A newline at the end of the text adds no empty line, so the size of the result is the number of
// lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(CommandLineTest, ADryRunTellsTheStepsAndSendsNothing) {
    // Chunks 1, 3, 5 and 7 all 0xFF: an EPROM gets the other four.
    Bytes image = RandomBytes(32768, 61);
    for (int c = 1; c < 8; c += 2) std::fill_n(image.begin() + c * 4096, 4096, 0xFF);
    WriteBytes("fw.bin", image);
    // The chip holds other random bytes than the file, so programming or erasing it by mistake
    // would show in the comparison at the end.
    const Bytes memory = RandomBytes(32768, 62);
    ASSERT_TRUE(sim().SetMemory(0, 5, memory));
    // The text output gives the port's name and its device path, while the JSON object below has
    // the path alone.
    const std::string port = "COM1 (" + link->SlavePath() + ")";

    ChildResult r = Run({"program", "-c", "27C256", "-f", "fw.bin", "--backup", "old.bin", "--dry-run"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The steps come in the order of the run, with the backup ahead of programming. 32768 bytes
    // are 8 chunks of 4096, and verify counts all 8, because the blank chunks that are not sent
    // still have to be compared.
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                                "dry run: backup 27C256 00000-07FFF: 32768 bytes -> old.bin, 8 chunks",
                                "dry run: program 27C256 00000-07FFF: 32768 bytes <- fw.bin, 8 chunks: 4 to send, 4 "
                                "blank not sent",
                                "dry run: verify 27C256 00000-07FFF: 32768 bytes against fw.bin, 8 chunks",
                                "dry run: " + port + " opened, nothing sent (the run would go on at 57600 baud)",
                            }));

    r = Run({"read", "-c", "27C256", "-f", "dump.hex", "--range", "1000-10FF", "--dry-run"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // 256 bytes fill only part of a chunk but count as one.
    EXPECT_EQ(Lines(r.Out).at(0), "dry run: read 27C256 01000-010FF: 256 bytes -> dump.hex, 1 chunk");
    r = Run({"blank", "-c", "27C256", "--dry-run", "--speed", "9600"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // A blank check has no file, so its step has only the chip and the range. The speed in the
    // last line follows --speed; without the option it was 57600.
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                                "dry run: blank 27C256 00000-07FFF",
                                "dry run: " + port + " opened, nothing sent (the run would go on at 9600 baud)",
                            }));

    // As JSON, one object per step.
    r = Run({"verify", "-c", "27C256", "-f", "fw.bin", "--range", "0-17FF", "--truncate", "--dry-run", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto lines = Lines(r.Out);
    // The port and speed are members of the step's object, so no separate line about the port
    // follows as it does in the text output.
    ASSERT_EQ(lines.size(), 1u) << r.Out;
    // Both sides are parsed, so the order of keys and the spacing do not matter. The range 0-17FF
    // is 6144 bytes, one and a half chunks, which count as 2.
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              nlohmann::json::parse(R"({"operation": "verify", "dry_run": true, "chip": "27C256", "range": [0, 6143],
                                        "bytes": 6144, "chunks": 2, "file": "fw.bin", "port": ")" +
                                    link->SlavePath() + R"(", "speed": 57600})"));

    // Checked once after all four dry runs, so a byte sent by one of them fails here.
    EXPECT_TRUE(link->HostSent().empty());
    EXPECT_TRUE(sim().Memory(0, 5) == memory);
    // Neither an output under its final name nor a temporary file may be left in the folder. The
    // names are checked one by one because the folder also holds the test's own files.
    for (const auto& entry : std::filesystem::directory_iterator(link->WorkDir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "old.bin" && name != "dump.hex" && name.find(".tmp") == std::string::npos) << name;
    }
}

TEST_F(CommandLineTest, ADryRunEndsWithTheStatusOfTheRealRunBeforeTheLine) {
    WriteBytes("big.bin", RandomBytes(100000, 63));
    WriteBytes("fw.bin", RandomBytes(8192, 64));
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Says;
    } rows[] = {
        {{"program", "-c", "2764", "-f", "big.bin"}, 2, "big.bin holds more than the 8192 bytes of 2764"},
        {{"program", "-c", "2", "-f", "fw.bin"}, 2, "ambiguous chip \"2\""},
        {{"read", "-c", "2764", "-f", "/no/such/dir/x.bin"}, 2, "cannot write /no/such/dir/x.bin"},
        {{"verify", "-c", "2764", "-f", "fw.bin", "--diff", "/no/such/d.txt"}, 2, "cannot write /no/such/d.txt"},
        {{"erase", "-c", "2764"}, 2, "2764 does not allow erasing"},
        {{"program", "-c", "2764", "-f", "fw.bin", "-p", "/dev/vertan-no-such-port"},
         3,
         "cannot open /dev/vertan-no-such-port"},
    };
    // The rows are written as real command lines, and the option is added here. Status 2 is for a
    // chip, file or operation that is refused, status 3 for a port that does not open.
    for (const auto& row : rows) {
        std::vector<std::string> args = row.Args;
        args.push_back("--dry-run");
        std::string command;
        for (const auto& a : args) command += a + " ";
        SCOPED_TRACE(command);
        const ChildResult r = Run(args);
        EXPECT_EQ(r.Status, row.Status);
        EXPECT_NE(r.Err.find(row.Says), std::string::npos) << r.Err;
        // No step may be told when a check fails. This holds for the port row too, where chip and
        // file are in order, so the steps have to wait until the port is open.
        EXPECT_EQ(r.Out.find("dry run:"), std::string::npos) << r.Out;
    }
    EXPECT_TRUE(link->HostSent().empty());

    // The port is opened for real: held by another program, it refuses.
    AppState.PortIndex = 0;
    ResetLink();
    // The fixture leaves the port closed, so the test has to open it here. If that failed, the
    // command below would find the port free and the refusal would not be tested.
    ASSERT_FALSE(OpenPortPath().empty());
    const ChildResult r = Run({"read", "-c", "2764", "-f", "x.bin", "--dry-run"});
    // Closed only after the command has ended, since it must find the port still held.
    CloseLink();
    EXPECT_EQ(r.Status, 3) << r.Out;
    EXPECT_NE(r.Err.find("cannot open COM1"), std::string::npos) << r.Err;
}

}  // namespace
