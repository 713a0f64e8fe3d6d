// SPDX-License-Identifier: GPL-3.0-or-later
// Every output of the command line (-f of read, --diff, --backup, --log)
// is made ready before the first packet: a target that cannot take the
// file is refused at once with the system's reason and nothing reaches the
// wire; a character device such as /dev/null is written straight through.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/cli_fixture.h"
#include "link/op_codes.h"
#include "support/host_exchanges.h"

namespace {

// The names in the working folder that look like a writer's temporary file.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

TEST_F(CommandLineTest, AnOutputThatCannotBeWrittenIsRefusedBeforeTheLine) {
    WriteBytes("fw.bin", RandomBytes(8192, 51));
    std::filesystem::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    struct Row {
        std::vector<std::string> Args;
        std::string Says;
    };
    std::vector<Row> rows = {
        {{"read", "-c", "2764", "-f", "/no/such/dir/x.bin"},
         "cannot write /no/such/dir/x.bin: No such file or directory"},
        {{"read", "-c", "2764", "-f", "folder"}, "cannot write folder: Is a directory"},
        {{"read", "-c", "2764", "-f", "pipe"}, "cannot write pipe: a FIFO; vertan writes regular files and character"},
        {{"verify", "-c", "2764", "-f", "fw.bin", "--diff", "/no/such/d.txt"},
         "cannot write /no/such/d.txt: No such file or directory"},
        {{"verify", "-c", "2764", "-f", "fw.bin", "--diff", "pipe"}, "cannot write pipe: a FIFO"},
        {{"program", "-c", "2764", "-f", "fw.bin", "--backup", "/no/such/old.bin"},
         "cannot write the backup /no/such/old.bin: No such file or directory; nothing programmed"},
        {{"read", "-c", "2764", "-f", "x.bin", "--log", "/no/such/dir/run.log"},
         "cannot open the log /no/such/dir/run.log: No such file or directory"},
    };
    // A file that is there, in a folder that takes no new file: the reason
    // given is the temporary file's, not a missing file.
    if (access("/proc/version", W_OK) == 0)
        rows.push_back({{"read", "-c", "2764", "-f", "/proc/version"},
                        "vertan: cannot write /proc/version: no temporary file can be made in /proc (No such file or "
                        "directory)\n"});
    if (geteuid() != 0) {  // the superuser writes anywhere
        std::filesystem::create_directory(Path("locked"));
        chmod(Path("locked").c_str(), 0500);
        rows.push_back({{"read", "-c", "2764", "-f", "locked/x.bin"}, "cannot write locked/x.bin: Permission denied"});
    }
    for (const Row& row : rows) {
        std::string command;
        for (const auto& a : row.Args) command += a + " ";
        SCOPED_TRACE(command);
        const auto start = std::chrono::steady_clock::now();
        const ChildResult r = Run(row.Args);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(row.Says), std::string::npos) << r.Err;
    }
    EXPECT_TRUE(link->HostSent().empty());
    EXPECT_TRUE(TemporaryFiles(link->WorkDir()).empty());
    chmod(Path("locked").c_str(), 0700);
}

// Standard output that takes no data: the read stops at its first chunk and
// says why once.
TEST_F(CommandLineTest, AStandardOutputThatTakesNoDataStopsTheReadAndSaysWhyOnce) {
    const ChildResult r =
        RunChild("/bin/bash", {"-c", Vertan() + " read -c 27C256 -f - > /dev/full 2> err.txt; echo $? > status.txt"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadText("status.txt"), "2\n");
    EXPECT_EQ(ReadText("err.txt"), "vertan: cannot write standard output: No space left on device\n");
    EXPECT_TRUE(link->Settle());
    int reads = 0;
    for (const HostExchange& x : CutHostExchanges(link->HostSent(), 0, 5)) reads += x.Op() == opRead;
    EXPECT_EQ(reads, 1);
}

TEST_F(CommandLineTest, ACharacterDeviceIsWrittenStraightThrough) {
    const Bytes memory = RandomBytes(8192, 52);
    ASSERT_TRUE(sim().SetMemory(0, 3, memory));
    ChildResult r = Run({"read", "-c", "2764", "-f", "/dev/null"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("read 2764 00000-01FFF: 8192 bytes, sum ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("-> /dev/null; crc32 "), std::string::npos) << r.Out;

    Bytes changed = memory;
    changed[0x100] ^= 1;
    WriteBytes("changed.bin", changed);
    r = Run({"verify", "-c", "2764", "-f", "changed.bin", "--diff", "/dev/null"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Err, "");

    // A read whose line fails leaves the file that was there as it was.
    WriteBytes("dump.bin", Bytes{1, 2, 3});
    link->WriteWorkFile("vertan.ports", "/dev/vertan-no-such-device\n");
    r = Run({"read", "-c", "2764", "-f", "dump.bin"});
    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_TRUE(ReadBytes("dump.bin") == (Bytes{1, 2, 3}));
    EXPECT_TRUE(TemporaryFiles(link->WorkDir()).empty());
}

}  // namespace
