// SPDX-License-Identifier: GPL-3.0-or-later
// The installation as a user gets it: `cmake --install` into a scratch
// prefix, the Debian package's files and dependencies, and the installed
// programs started from an empty folder, finding their catalogue, help file
// and ports file on their own.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"
#include "install/shell.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = VERTAN_SOURCE_DIR;
const fs::path kBuild = VERTAN_BINARY_DIR;

// Every file an installation holds, relative to its prefix.
const std::set<std::string> kInstalledFiles = {
    "bin/vertan",
    "bin/vertan-sim",
    "share/vertan/prgplus.lst",
    "share/vertan/schf.lst",
    "share/vertan/prghelp.HLP",
    "share/man/man1/vertan.1.gz",
    "share/man/man1/vertan-sim.1.gz",
    "share/doc/vertan/README.md",
    "share/doc/vertan/LICENSE",
    "share/doc/vertan/copyright",
};

// Standard output and error of a command together.
ShellResult RunBoth(const std::string& command) { return Shell(command + " 2>&1"); }

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string templ = (fs::temp_directory_path() / "vertan-install-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        path_ = templ;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Regular files under `root`, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
    return files;
}

class Installed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        const ShellResult r =
            RunBoth(std::string(VERTAN_CMAKE) + " --install " + Quote(kBuild) + " --prefix " + Quote(Prefix()));
        installOutput_ = r.output;
        installed_ = r.status == 0;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << installOutput_; }

    static fs::path Prefix() { return folder_->Path() / "prefix"; }
    static fs::path Scratch() { return folder_->Path(); }

private:
    static inline TempFolder* folder_ = nullptr;
    static inline bool installed_ = false;
    static inline std::string installOutput_;
};

TEST_F(Installed, PutsEachFileInItsPlace) {
    EXPECT_EQ(FilesUnder(Prefix()), kInstalledFiles);
    for (const char* program : {"bin/vertan", "bin/vertan-sim"}) {
        const auto perms = fs::status(Prefix() / program).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    }
    for (const char* data : {"prgplus.lst", "schf.lst", "prghelp.HLP"})
        EXPECT_EQ(Slurp(Prefix() / "share/vertan" / data), Slurp(kSource / "data" / data)) << data;
    for (const char* page : {"vertan.1", "vertan-sim.1"}) {
        const ShellResult r = Shell("gzip -dc " + Quote(Prefix() / "share/man/man1" / (std::string(page) + ".gz")));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, Slurp(kSource / "man" / page)) << page;
    }
    EXPECT_EQ(Slurp(Prefix() / "share/doc/vertan/LICENSE"), Slurp(kSource / "LICENSE"));
}

TEST_F(Installed, DebianPackageHoldsTheSameFilesUnderUsrAndNamesItsLibraries) {
    const fs::path out = Scratch() / "package";
    const ShellResult made = RunBoth(std::string(VERTAN_CPACK) + " -G DEB --config " +
                                     Quote(kBuild / "CPackConfig.cmake") + " -B " + Quote(out));
    ASSERT_EQ(made.status, 0) << made.output;

    const std::string arch = RunBoth("dpkg --print-architecture").output;
    const fs::path deb =
        out / ("vertan_" + std::string(VERTAN_VERSION) + "_" + arch.substr(0, arch.find('\n')) + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << made.output;

    // dpkg-deb -c prints "perms owner size date time ./path"; files only.
    const ShellResult list = RunBoth("dpkg-deb -c " + Quote(deb));
    ASSERT_EQ(list.status, 0) << list.output;
    std::set<std::string> files;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == 'd') continue;
        const auto at = line.find(" ./");
        ASSERT_NE(at, std::string::npos) << line;
        files.insert(line.substr(at + 3));
    }
    std::set<std::string> expected;
    for (const auto& f : kInstalledFiles) expected.insert("usr/" + f);
    EXPECT_EQ(files, expected);

    auto field = [&](const char* name) {
        const ShellResult r = RunBoth("dpkg-deb -f " + Quote(deb) + " " + name);
        return r.output.substr(0, r.output.find('\n'));
    };
    EXPECT_EQ(field("Package"), "vertan");
    EXPECT_EQ(field("Version"), VERTAN_VERSION);
    const std::string depends = field("Depends");
    for (const char* lib : {"libc6 ", "libncursesw6 ", "libstdc++6 "})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in: " << depends;
}

// vertan-sim for the life of the object, started from `folder` with no
// catalogue named, so that it finds the one of its installation.
class InstalledEmulator {
public:
    InstalledEmulator(const fs::path& program, const fs::path& folder, const fs::path& link) {
        const std::string log = (folder / "sim.log").string();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(127);
            execl(program.c_str(), "vertan-sim", "--link", link.c_str(), "--fast", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(fs::symlink_status(link)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~InstalledEmulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    InstalledEmulator(const InstalledEmulator&) = delete;
    InstalledEmulator& operator=(const InstalledEmulator&) = delete;

private:
    pid_t pid_ = -1;
};

TEST_F(Installed, ProgramStartedFromAnEmptyFolderFindsItsCatalogueHelpAndAdapter) {
    const fs::path work = Scratch() / "work";
    const fs::path simFolder = Scratch() / "sim";
    const fs::path config = Scratch() / "config";
    fs::create_directories(work);
    fs::create_directories(simFolder);
    fs::create_directories(config / "vertan");
    const fs::path link = simFolder / "tty";
    InstalledEmulator sim(Prefix() / "bin/vertan-sim", simFolder, link);
    ASSERT_TRUE(fs::exists(fs::symlink_status(link))) << Slurp(simFolder / "sim.log");
    std::ofstream(config / "vertan/vertan.ports") << link.string() << "\n";

    TmuxSession s(work.string(),
                  "env -u VERTAN_DATA XDG_CONFIG_HOME=" + Quote(config) + " " + Quote(Prefix() / "bin/vertan"));
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
    // The first chip of the installed catalogue is current.
    EXPECT_TRUE(s.WaitFor("2716")) << s.Capture();
    EXPECT_EQ(s.Capture().find("Отсутствует файл описания микросхем"), std::string::npos) << s.Capture();

    // F1 opens the installed help file at its first topic.
    s.Keys("F1");
    EXPECT_TRUE(s.WaitFor("Программатор ВЕРТАН")) << s.Capture();
    s.Keys("Escape");

    // COM1 is the emulator, named by the user's own vertan.ports.
    s.Keys("F7");
    EXPECT_TRUE(s.WaitFor("ПЗУ считано в буфер")) << s.Capture();

    s.Keys("M-x");
    ASSERT_TRUE(s.WaitForExit()) << s.Capture();
    // The settings stay in the working folder.
    EXPECT_EQ(FilesUnder(work), std::set<std::string>{"vertan.cfg"});
    EXPECT_EQ(FilesUnder(Prefix()), kInstalledFiles);
}

// Which catalogue an installed vertan takes from the working folder,
// $VERTAN_DATA and its installation, seen on the screen as the current chip
// (the first of the list taken).
TEST_F(Installed, WorkingFolderComesBeforeVertanDataBeforeTheInstallation) {
    auto catalogueWithFirstChip = [](const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        std::ofstream(folder / "prgplus.lst", std::ios::binary)
            << "0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 " << name << "\r\n";
        // Maker in columns 1-30, part in 31-42, chip from 43.
        std::ofstream(folder / "schf.lst", std::ios::binary)
            << std::string("Maker").append(25, ' ') << std::string("PART").append(8, ' ') << name << "\r\n";
    };
    const fs::path named = Scratch() / "named";
    catalogueWithFirstChip(named, "NAMEDCHIP");
    const fs::path own = Scratch() / "own";
    catalogueWithFirstChip(own, "OWNCHIP");
    const fs::path empty = Scratch() / "empty";
    fs::create_directories(empty);
    const fs::path ports = Scratch() / "ports";
    fs::create_directories(ports / "vertan");
    std::ofstream(ports / "vertan/vertan.ports") << (Scratch() / "no-such-tty").string() << "\n";

    struct Case {
        const char* what;
        fs::path work;
        std::string vertanData;  // empty: unset
        std::string chip;
    };
    const Case cases[] = {
        {"working folder over $VERTAN_DATA", own, named.string(), "OWNCHIP"},
        {"$VERTAN_DATA over the installation", empty, named.string(), "NAMEDCHIP"},
        {"the installation last", empty, "", "2716"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string env = c.vertanData.empty() ? "-u VERTAN_DATA" : "VERTAN_DATA=" + Quote(c.vertanData);
        TmuxSession s(c.work.string(),
                      "env " + env + " XDG_CONFIG_HOME=" + Quote(ports) + " " + Quote(Prefix() / "bin/vertan"));
        if (!s.available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
        EXPECT_TRUE(s.WaitFor(c.chip)) << s.Capture();
        s.Keys("M-x");
        ASSERT_TRUE(s.WaitForExit()) << s.Capture();
        fs::remove(c.work / "vertan.cfg");
    }
}

}  // namespace
