// SPDX-License-Identifier: GPL-3.0-or-later
// Where the shipped files and "vertan.ports" are looked for: the search
// order, what counts as a file, the catalogue taken as a pair, and the user's
// configuration folder after the working folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>

#include "chips/catalogue.h"
#include "chips/data_files.h"
#include "core/unit.h"
#include "link/ports_file.h"
#include "link/serial_port.h"
#include "support/scratch_dir.h"
#include "support/test_unit.h"

namespace {

namespace fs = std::filesystem;

// Sets (or unsets, for nullopt) one environment variable for the life of the
// object and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

void WriteFile(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DataLookup, ABuildTreeProgramHasNoInstalledDataFolder) {
    // The test program itself runs from the build tree: the last folder of
    // the search is beside it and holds nothing, so no test reads an
    // installed catalogue unless it makes one.
    const fs::path installed = InstalledDataFolder();
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.filename(), "vertan");
    EXPECT_FALSE(fs::exists(installed)) << installed;
    EXPECT_EQ(DataFolders(), (std::vector<fs::path>{".", installed}));
}

TEST(DataLookup, FirstFolderHoldingTheFileAsARegularFileWins) {
    ScratchDir dir;
    const fs::path named = dir.Path() / "named";
    fs::create_directories(named);

    struct Case {
        const char* what;
        bool inWork;             // a regular file in the working folder
        bool dirInWork;          // a folder of that name in the working folder
        bool inNamed;            // a regular file in the folder of $VERTAN_DATA
        const char* vertanData;  // "named", "" or nullptr (unset)
        fs::path expected;
    };
    const Case cases[] = {
        {"only in the working folder", true, false, false, "named", "."},
        {"in both: the working folder first", true, false, true, "named", "."},
        {"only in $VERTAN_DATA", false, false, true, "named", named},
        {"a folder of that name is passed over", false, true, true, "named", named},
        {"$VERTAN_DATA empty is not a folder", false, false, true, "", "."},
        {"$VERTAN_DATA unset", false, false, true, nullptr, "."},
        {"nowhere: the working folder, to fail there", false, false, false, "named", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("prghelp.HLP");
        fs::remove_all(named / "prghelp.HLP");
        if (c.inWork) WriteFile("prghelp.HLP", "here");
        if (c.dirInWork) fs::create_directory("prghelp.HLP");
        if (c.inNamed) WriteFile(named / "prghelp.HLP", "there");
        std::optional<std::string> value;
        if (c.vertanData) value = *c.vertanData ? named.string() : std::string();
        EnvVar env("VERTAN_DATA", value);
        EXPECT_EQ(DataFolderOf("prghelp.HLP"), c.expected);
        EXPECT_EQ(FindDataFile("prghelp.HLP"), c.expected / "prghelp.HLP");
    }
}

TEST(DataLookup, FileLinkedIntoAFolderCounts) {
    ScratchDir dir;
    WriteFile(dir.Path() / "real/schf.lst", "x");
    fs::create_directories("named");
    fs::create_symlink(dir.Path() / "real/schf.lst", "named/schf.lst");
    EnvVar env("VERTAN_DATA", "named");
    EXPECT_EQ(DataFolderOf("schf.lst"), "named");
}

// LoadCatalogue takes both lists from one folder: the part base names the
// chips of its own chip list.
class CatalogueLookup : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        TestCatalogue = Catalogue{};
        Reset();
    }
    static void Reset() { ResetTestUnit(); }
    static std::string ChipList(const std::string& name) {
        return "0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 " + name + "\r\n";
    }
    static std::string PartBase(const std::string& chip) {
        return std::string("Maker").append(25, ' ') + std::string("PART").append(8, ' ') + chip + "\r\n";
    }
    ScratchDir dir;
};

TEST_F(CatalogueLookup, BothListsFromVertanDataWhenTheWorkingFolderHasNone) {
    WriteFile(dir.Path() / "named/prgplus.lst", ChipList("NAMED"));
    WriteFile(dir.Path() / "named/schf.lst", PartBase("NAMED"));
    EnvVar env("VERTAN_DATA", (dir.Path() / "named").string());
    LoadCatalogue(TestUnit);
    EXPECT_EQ(TestUnit.CatalogueMissing, 0);
    ASSERT_EQ(TestUnit.ChipCount, 1);
    EXPECT_EQ(TestCatalogue.Chips[1].Name, "NAMED");
    EXPECT_EQ(TestUnit.BaseCount, 1);
}

TEST_F(CatalogueLookup, AChipListInTheWorkingFolderIsNotPairedWithAnotherFoldersPartBase) {
    WriteFile("prgplus.lst", ChipList("OWN"));
    WriteFile(dir.Path() / "named/prgplus.lst", ChipList("NAMED"));
    WriteFile(dir.Path() / "named/schf.lst", PartBase("NAMED"));
    EnvVar env("VERTAN_DATA", (dir.Path() / "named").string());
    LoadCatalogue(TestUnit);
    EXPECT_EQ(TestUnit.CatalogueMissing, 1);
    EXPECT_EQ(TestUnit.BaseCount, 0);
}

TEST(PortsFile, WorkingFolderFirstThenTheUserConfigurationFolder) {
    ScratchDir dir;
    const std::string home = (dir.Path() / "home").string();
    const std::string xdg = (dir.Path() / "xdg").string();

    struct Case {
        const char* what;
        bool inWork;
        const char* xdgValue;  // nullptr: unset
        const char* homeValue;
        std::string expected;
    };
    const Case cases[] = {
        {"the working folder's file wins", true, xdg.c_str(), home.c_str(), "vertan.ports"},
        {"$XDG_CONFIG_HOME/vertan", false, xdg.c_str(), home.c_str(), xdg + "/vertan/vertan.ports"},
        {"~/.config/vertan when XDG_CONFIG_HOME is unset", false, nullptr, home.c_str(),
         home + "/.config/vertan/vertan.ports"},
        {"a relative XDG_CONFIG_HOME is ignored", false, "xdg", home.c_str(), home + "/.config/vertan/vertan.ports"},
        {"an empty XDG_CONFIG_HOME is ignored", false, "", home.c_str(), home + "/.config/vertan/vertan.ports"},
        {"no folder at all: the working folder's name", false, nullptr, nullptr, "vertan.ports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("vertan.ports");
        if (c.inWork) WriteFile("vertan.ports", "/dev/here\n");
        EnvVar x("XDG_CONFIG_HOME", c.xdgValue ? std::optional<std::string>(c.xdgValue) : std::nullopt);
        EnvVar h("HOME", c.homeValue ? std::optional<std::string>(c.homeValue) : std::nullopt);
        EXPECT_EQ(PortsFilePath(), c.expected);
    }
}

TEST(PortsFile, TheUsersFileNamesTheDevicesWhenTheWorkingFolderHasNone) {
    ScratchDir dir;
    const fs::path config = dir.Path() / "config";
    WriteFile(config / "vertan/vertan.ports", "/dev/ttyUSB3\n/dev/ttyACM1\n");
    EnvVar x("XDG_CONFIG_HOME", config.string());
    EXPECT_EQ(PortDevicePath(0), "/dev/ttyUSB3");
    EXPECT_EQ(PortDevicePath(1), "/dev/ttyACM1");

    // A file of the working folder is taken whole: its missing second line
    // keeps COM2's default, not the user's line.
    WriteFile("vertan.ports", "/dev/pts/9\n");
    EXPECT_EQ(PortDevicePath(0), "/dev/pts/9");
    EXPECT_EQ(PortDevicePath(1), "/dev/ttyS1");
}

}  // namespace
