// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: tolerant reading, the exact line written, and a save
// that never leaves a half-written or lost file behind.

#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "buffer/atomic_file.h"
#include "buffer/unprivileged.h"
#include "core/unit.h"
#include "support/scratch_dir.h"
#include "support/test_unit.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the \r\n of the settings line reaches the comparison unchanged. A
// file that cannot be opened gives an empty string, so a match with non-empty text also proves
// that the file exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that dies at the end of the statement, so the text is flushed and
// closed before the next line of a test runs. An existing file is truncated first.
void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// A subfolder counts as one name and is not entered.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The tests all work on the one global TestUnit, so it is reset before and after each of them and
// no test sees what another left.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() { ResetTestUnit(); }
};

// The line holds port, chip and format. The port counts from 1 in the file and from 0 in
// PortIndex. Reading stops at the first bad token, and what is then missing or out of range falls
// back to port 0, chip 1, format 1. With 10 chips, "2 5 x" gives port index 1 and chip 5, and the
// bad third token leaves format 1.
TEST_F(SettingsTest, ReadingIsTolerant) {
    struct Case {
        const char* text;
        // The highest chip number accepted: with 10 loaded, chip 10 is kept and chip 11 becomes 1.
        int16_t chipCount;
        int16_t port, chip, format;  // PortIndex, ChipIndex, FileFormat
    } cases[] = {
        {"", 10, 0, 1, 1},
        {"2", 10, 1, 1, 1},  // the missing chip number reads as 0
        {"3 5 7", 10, 0, 5, 1},
        {"2 abc 2", 10, 1, 1, 1},  // stops at the bad token
        {"x 5 2", 10, 0, 1, 1},
        {"2 5 x", 10, 1, 5, 1},
        {"1 0 2", 10, 0, 1, 2},
        {"1 -3 2", 10, 0, 1, 2},
        {"1 11 2", 10, 0, 1, 2},
        {"1 10 2", 10, 0, 10, 2},
        {"2\r\n17\r\n2\r\n", 20, 1, 17, 2},
        {" \t2 \n\n  4\t\t2   ", 10, 1, 4, 2},
        {"+2 $A +$2", 10, 1, 10, 2},
        {"-1 -$1 -2", 10, 0, 1, 1},
        {"65538 65539 65537", 10, 1, 3, 1},                      // values cut to their low 16 bits
        {"1 65535 2", 10, 0, 1, 2},                              // 65535 is -1
        {"1 2147483648 2", 10, 0, 1, 1},                         // beyond 32 bits: not a number
        {"2 00000000000000000000000000000003 2", 10, 1, 3, 2},   // 32 characters
        {"2 000000000000000000000000000000003 2", 10, 1, 1, 1},  // 33 characters
        {"2 3 2 garbage after the line", 10, 1, 3, 2},
        {"2 3", 0, 1, 1, 1},  // no chips loaded: chip 1
    };
    for (const auto& c : cases) {
        // PrintToString escapes control characters, so a failing row shows its tabs and line ends.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // SetUp runs once for the whole table, so each row needs its own reset or it could pass on
        // the values of the row before.
        Reset();
        TestUnit.ChipCount = c.chipCount;
        // Any value but 1 would do: the check below then proves that ReadSettings sets this field
        // itself, whatever the text holds.
        TestUnit.LastBaseEntry = 9;
        std::istringstream in(c.text);
        ReadSettings(TestUnit, in);
        EXPECT_EQ(TestUnit.PortIndex, c.port);
        EXPECT_EQ(TestUnit.ChipIndex, c.chip);
        EXPECT_EQ(TestUnit.FileFormat, c.format);
        EXPECT_EQ(TestUnit.LastBaseEntry, 1);
    }
}

TEST_F(SettingsTest, NoFileGivesTheDefaults) {
    // ScratchDir also makes its folder the working directory, which is why the bare name
    // vertan.cfg lands inside it in these tests.
    ScratchDir dir;
    TestUnit.ChipCount = 10;
    // The fields start away from their defaults, so the load has to write the defaults and cannot
    // just leave the state alone.
    TestUnit.PortIndex = 1;
    TestUnit.ChipIndex = 7;
    TestUnit.FileFormat = 2;
    LoadSettings(TestUnit);
    EXPECT_EQ(TestUnit.PortIndex, 0);
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.LastBaseEntry, 1);
    EXPECT_EQ(TestUnit.FileFormat, 1);
}

TEST_F(SettingsTest, LoadReadsTheFileInTheWorkingDirectory) {
    ScratchDir dir;
    WriteFile("vertan.cfg", "2 17 2\r\n");
    // Chip 17 is accepted only while at least 17 chips are loaded; the count must be set before
    // the load.
    TestUnit.ChipCount = 20;
    LoadSettings(TestUnit);
    EXPECT_EQ(TestUnit.PortIndex, 1);
    EXPECT_EQ(TestUnit.ChipIndex, 17);
    EXPECT_EQ(TestUnit.FileFormat, 2);
}

TEST_F(SettingsTest, SaveWritesExactlyOneLine) {
    ScratchDir dir;
    // The old text is longer than the new line, so a save that wrote over it without replacing the
    // whole file would leave a tail.
    WriteFile("vertan.cfg", "1 1 1 and some longer old text\r\n");
    TestUnit.PortIndex = 1;
    TestUnit.ChipIndex = 17;
    TestUnit.FileFormat = 2;
    SaveSettings(TestUnit);
    EXPECT_EQ(ReadFile("vertan.cfg"), "2 17 2\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"vertan.cfg"});
}

// Saving writes the state as it stands and corrects nothing: port index 0 becomes 1, while chip
// and format stay 0. It is the load that turns those two zeros into 1.
TEST_F(SettingsTest, SaveAfterAMissingCatalogueWritesTheZeroState) {
    ScratchDir dir;
    SaveSettings(TestUnit);  // PortIndex 0, ChipIndex 0, FileFormat 0
    EXPECT_EQ(ReadFile("vertan.cfg"), "1 0 0\r\n");
    TestUnit.ChipCount = 5;
    LoadSettings(TestUnit);
    EXPECT_EQ(TestUnit.PortIndex, 0);
    EXPECT_EQ(TestUnit.ChipIndex, 1);
    EXPECT_EQ(TestUnit.FileFormat, 1);
}

TEST_F(SettingsTest, SavedLineReadsBack) {
    ScratchDir dir;
    // The count equals the largest chip tried below, so the upper bound itself is covered.
    TestUnit.ChipCount = 150;
    for (int16_t port : {0, 1}) {
        for (int16_t chip : {1, 9, 150}) {
            for (int16_t format : {1, 2}) {
                TestUnit.PortIndex = port;
                TestUnit.ChipIndex = chip;
                TestUnit.FileFormat = format;
                ASSERT_TRUE(SaveSettingsTo(TestUnit, "vertan.cfg"));
                // No valid line yields -5, so the values checked next can only come from the file.
                TestUnit.PortIndex = TestUnit.ChipIndex = TestUnit.FileFormat = -5;
                LoadSettings(TestUnit);
                EXPECT_EQ(TestUnit.PortIndex, port);
                EXPECT_EQ(TestUnit.ChipIndex, chip);
                EXPECT_EQ(TestUnit.FileFormat, format);
            }
        }
    }
}

TEST_F(SettingsTest, SaveIntoAMissingFolderFailsAndCreatesNothing) {
    ScratchDir dir;
    // The save must report the missing folder through its result and not create it.
    EXPECT_FALSE(SaveSettingsTo(TestUnit, (dir.Path() / "no-such-folder" / "vertan.cfg").string()));
    EXPECT_TRUE(Listing(dir.Path()).empty());
}

TEST_F(SettingsTest, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
    ScratchDir dir;
    // A folder holding the target name cannot be replaced by a file. The file put inside it shows
    // whether the failed save removed anything.
    fs::create_directory("vertan.cfg");
    WriteFile("vertan.cfg/inside", "kept");
    EXPECT_FALSE(SaveSettingsTo(TestUnit, "vertan.cfg"));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"vertan.cfg"});
    EXPECT_EQ(ReadFile("vertan.cfg/inside"), "kept");
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileWhole) {
    ScratchDir dir;
    WriteFile("vertan.cfg", "2 5 2\r\n");
    // These values would be written as "1 1 1", so even a partly replaced file would differ from
    // the old line.
    TestUnit.PortIndex = 0;
    TestUnit.ChipIndex = 1;
    TestUnit.FileFormat = 1;

    // A file-size limit of 0 makes every write fail, as a full disk would.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // save can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    // The result is only stored here and checked after the limit is lifted, since a failure report
    // written to a file would hit the same limit.
    const bool saved = SaveSettingsTo(TestUnit, "vertan.cfg");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile("vertan.cfg"), "2 5 2\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"vertan.cfg"});
}

TEST_F(SettingsTest, StaleTemporaryFileIsNotWrittenThrough) {
    ScratchDir dir;
    // The name comes from the writer's own function, so the test follows its naming scheme. The
    // save must succeed beside the foreign file and neither overwrite nor delete it.
    const std::string stale = AtomicFileWriter::TemporaryName("vertan.cfg", 0);
    WriteFile(stale, "foreign");
    TestUnit.PortIndex = 1;
    TestUnit.ChipIndex = 3;
    TestUnit.FileFormat = 1;
    ASSERT_TRUE(SaveSettingsTo(TestUnit, "vertan.cfg"));
    EXPECT_EQ(ReadFile("vertan.cfg"), "2 3 1\r\n");
    EXPECT_EQ(ReadFile(stale), "foreign");
}

}  // namespace

namespace {

TEST_F(SettingsTest, SaveFollowsASymbolicLinkAndKeepsTheMode) {
    ScratchDir dir;
    fs::create_directory("conf");
    WriteFile("conf/real.cfg", "1 1 1\r\n");
    // Mode 0640 on the old file; the save must carry it over to the new contents.
    fs::permissions("conf/real.cfg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("conf/real.cfg", "vertan.cfg");
    TestUnit.PortIndex = 1;
    TestUnit.ChipIndex = 4;
    TestUnit.FileFormat = 2;
    ASSERT_TRUE(SaveSettingsTo(TestUnit, "vertan.cfg"));
    // A rename onto the link's own name would replace the link by a plain file and leave
    // conf/real.cfg old.
    EXPECT_TRUE(fs::is_symlink("vertan.cfg"));
    EXPECT_EQ(ReadFile("conf/real.cfg"), "2 4 2\r\n");
    EXPECT_EQ(fs::status("conf/real.cfg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Listing("conf"), std::vector<std::string>{"real.cfg"});
}

TEST_F(SettingsTest, SaveLeavesAFileTheUserMayNotWrite) {
    std::string why;
    // Root ignores permission bits, so the refusal can only be seen as an ordinary user. Without
    // one the test is skipped with the reason.
    const auto user = UnprivilegedUser(&why);
    if (!user) GTEST_SKIP() << why;
    ScratchDir dir;
    WriteFile("vertan.cfg", "2 5 2\r\n");
    GiveTo(*user, dir.Path().string());
    // The folder is 0755, writable by its owner, so a rename over the read-only file would be
    // allowed. The refusal has to come from the file's own mode.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("vertan.cfg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string path = (dir.Path() / "vertan.cfg").string();
    const std::string seen = RunAs(*user, [&] {
        const bool saved = SaveSettingsTo(TestUnit, path);
        // The child's memory is not shared with the parent, so the outcome and errno go back as
        // text.
        return std::string(saved ? "saved " : "refused ") + std::strerror(errno);
    });
    EXPECT_EQ(seen, std::string("refused ") + std::strerror(EACCES));
    EXPECT_EQ(ReadFile("vertan.cfg"), "2 5 2\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"vertan.cfg"});
}

TEST_F(SettingsTest, AFailedSaveIsSaidOnStandardError) {
    ScratchDir dir;
    fs::create_directory("vertan.cfg");
    testing::internal::CaptureStderr();
    SaveSettings(TestUnit);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string("vertan: настройки не сохранены в vertan.cfg: ") + std::strerror(EISDIR) + "\n");

    // Once the empty folder is gone the same save can succeed, and a successful save must print
    // nothing.
    fs::remove("vertan.cfg");
    testing::internal::CaptureStderr();
    SaveSettings(TestUnit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SettingsTest, AFifoInPlaceOfTheFileGivesTheDefaults) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo("vertan.cfg", 0666), 0);
    TestUnit.ChipCount = 10;
    // In a child with a guard: a blocking open would wait for a writer for ever.
    const std::string seen = RunAs(TestUser{::geteuid(), ::getegid(), false}, [] {
        // Set in the child just before the load, so the 0 that comes back is the load's work.
        // ChipCount was set before the child started and is inherited.
        TestUnit.PortIndex = 1;
        LoadSettings(TestUnit);
        return std::to_string(TestUnit.PortIndex) + " " + std::to_string(TestUnit.ChipIndex);
    });
    EXPECT_EQ(seen, "0 1");
}

}  // namespace
