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
#include <regex>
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
const std::set<std::string> kInstalledFiles = [] {
    std::set<std::string> files = {
        "bin/vertan",
        "bin/vertan-sim",
        "share/vertan/prgplus.lst",
        "share/vertan/schf.lst",
        "share/vertan/prghelp.HLP",
        "share/man/man1/vertan.1.gz",
        "share/man/man1/vertan-sim.1.gz",
        "share/bash-completion/completions/vertan",
        "share/bash-completion/completions/vertan-sim",
        "share/doc/vertan/README.md.gz",
        "share/doc/vertan/changelog.gz",
        "share/doc/vertan/LICENSE",
        "share/doc/vertan/copyright",
        "share/doc/vertan/examples/99-usb-serial-latency.rules",
    };
#ifdef VERTAN_PYTHON_PACKAGE
    // The Python package, where it is built: its extension, face and stubs.
    for (const char* file : {VERTAN_PYTHON_EXTENSION, "__init__.py", "__init__.pyi", "py.typed"})
        files.insert(std::string(VERTAN_PYTHON_PACKAGE) + "/" + file);
#endif
    return files;
}();

// What the Debian package leaves out of an installation: the GPL's text,
// which Debian keeps in /usr/share/common-licenses.
const std::set<std::string> kNotPackaged = {"share/doc/vertan/LICENSE"};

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
    struct Compressed {
        const char* installed;
        const char* source;
    };
    for (const Compressed& c : {Compressed{"share/man/man1/vertan.1.gz", "man/vertan.1"},
                                Compressed{"share/man/man1/vertan-sim.1.gz", "man/vertan-sim.1"},
                                Compressed{"share/doc/vertan/README.md.gz", "README.md"},
                                Compressed{"share/doc/vertan/changelog.gz", "cmake/debian/changelog"}}) {
        const ShellResult r = Shell("gzip -dc " + Quote(Prefix() / c.installed));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, Slurp(kSource / c.source)) << c.installed;
    }
    EXPECT_EQ(Slurp(Prefix() / "share/doc/vertan/LICENSE"), Slurp(kSource / "LICENSE"));
}

// The Debian package, made once from the build for the tests below.
class Package : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        const fs::path out = folder_->Path() / "package";
        const ShellResult made = RunBoth(std::string(VERTAN_CPACK) + " -G DEB --config " +
                                         Quote(kBuild / "CPackConfig.cmake") + " -B " + Quote(out));
        output_ = made.output;
        const std::string arch = RunBoth("dpkg --print-architecture").output;
        deb_ = out / ("vertan_" + std::string(VERTAN_VERSION) + "_" + arch.substr(0, arch.find('\n')) + ".deb");
        made_ = made.status == 0 && fs::is_regular_file(deb_);
        // Its files, unpacked.
        if (made_) made_ = RunBoth("dpkg-deb -x " + Quote(deb_) + " " + Quote(Unpacked())).status == 0;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << output_; }

    static const fs::path& Deb() { return deb_; }
    static fs::path Unpacked() { return folder_->Path() / "unpacked"; }

private:
    static inline TempFolder* folder_ = nullptr;
    static inline bool made_ = false;
    static inline std::string output_;
    static inline fs::path deb_;
};

TEST_F(Package, HoldsTheInstallationsFilesUnderUsrAndNamesItsLibraries) {
    // dpkg-deb -c prints "perms owner size date time ./path"; files only.
    const ShellResult list = RunBoth("dpkg-deb -c " + Quote(Deb()));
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
    for (const auto& f : kInstalledFiles)
        if (!kNotPackaged.count(f)) expected.insert("usr/" + f);
    EXPECT_EQ(files, expected);

    auto field = [&](const char* name) {
        const ShellResult r = RunBoth("dpkg-deb -f " + Quote(Deb()) + " " + name);
        return r.output.substr(0, r.output.find('\n'));
    };
    EXPECT_EQ(field("Package"), "vertan");
    EXPECT_EQ(field("Version"), VERTAN_VERSION);
    const std::string depends = field("Depends");
    for (const char* lib : {"libc6 ", "libncursesw6 ", "libstdc++6 "})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in: " << depends;
    // A maintainer that can be written to.
    EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(R"([^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>)")))
        << field("Maintainer");
}

// The changelog in the tree is in Debian's format, and its top entry is the
// version of the build.
TEST_F(Package, ChangelogsTopEntryIsTheVersion) {
    const fs::path changelog = kSource / "cmake/debian/changelog";
    const ShellResult version = RunBoth("dpkg-parsechangelog -l " + Quote(changelog) + " -S Version");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, std::string(VERTAN_VERSION) + "\n");
    const ShellResult shipped = Shell("gzip -dc " + Quote(Unpacked() / "usr/share/doc/vertan/changelog.gz"));
    EXPECT_EQ(shipped.output, Slurp(changelog));
}

#if VERTAN_HARDENED
// lintian, as strict as it goes, finds no error and no warning; each of the
// notes it still gives is one the README's section on the package judges.
TEST_F(Package, LintianFindsNoErrorNorWarningAndTheReadmeJudgesEachNote) {
    if (Shell("command -v lintian >/dev/null 2>&1").status != 0) GTEST_SKIP() << "lintian is not installed";
    const ShellResult r = RunBoth("lintian --pedantic -I -E --color never " + Quote(Deb()));
    std::string readme = Slurp(kSource / "README.md");
    const auto from = readme.find("\n## The Debian package");
    ASSERT_NE(from, std::string::npos);
    readme = readme.substr(from, readme.find("\n## ", from + 1) - from);
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        static const std::regex tag(R"(^([EWIPX]): vertan: ([a-z0-9-]+).*)");
        std::smatch m;
        if (!std::regex_match(line, m, tag)) continue;
        EXPECT_EQ(m[1], "I") << r.output;
        EXPECT_NE(readme.find("`" + std::string(m[2]) + "`"), std::string::npos) << "not judged in the README";
    }
    EXPECT_EQ(r.output.find("E: "), std::string::npos) << r.output;
}

// The packaged programs carry the distribution's hardening: fortified C
// library calls, the stack protector, and relocations read-only after a
// start that binds every symbol at once.
TEST_F(Package, ProgramsAreHardened) {
    for (const char* program : {"usr/bin/vertan", "usr/bin/vertan-sim"}) {
        SCOPED_TRACE(program);
        const std::string path = Quote(Unpacked() / program);
        const ShellResult symbols = RunBoth("readelf -W --dyn-syms " + path);
        ASSERT_EQ(symbols.status, 0) << symbols.output;
        EXPECT_NE(symbols.output.find(" __stack_chk_fail"), std::string::npos);
        EXPECT_TRUE(std::regex_search(symbols.output, std::regex(R"( __[a-z]+_chk@)"))) << "no fortified call";
        const ShellResult dynamic = RunBoth("readelf -W -d " + path);
        EXPECT_TRUE(std::regex_search(dynamic.output, std::regex(R"(\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW)")))
            << dynamic.output;
        const ShellResult headers = RunBoth("readelf -W -l " + path);
        EXPECT_NE(headers.output.find("GNU_RELRO"), std::string::npos) << headers.output;
        // Stripped as dh_strip strips: no symbol table, no compiler notes.
        const ShellResult sections = RunBoth("readelf -W -S " + path);
        EXPECT_EQ(sections.output.find(" .symtab "), std::string::npos);
        EXPECT_EQ(sections.output.find(" .comment "), std::string::npos);
    }
}
#endif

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
