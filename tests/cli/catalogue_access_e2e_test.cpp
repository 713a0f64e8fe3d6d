// SPDX-License-Identifier: GPL-3.0-or-later
// A catalogue the user may not read, or that is not there, as vertan's
// processes report it: chips, chips --check, an operation (its text and its
// JSON) and job check say the system's reason in the same words. To root no
// permission is closed, so as root the commands run as "nobody", from a copy
// of vertan in a folder of the test's own that nobody can reach (the build
// tree may lie in a folder closed to other users, as /root is).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "buffer/unprivileged.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kLists = "(\"prgplus.lst\" and \"schf.lst\")";

class CatalogueAccess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        const std::optional<TestUser> found = UnprivilegedUser(&why);
        if (!found) GTEST_SKIP() << why;
        user = *found;
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        vertan = (dir.Path() / "vertan").string();
        fs::copy_file(std::string(VERTAN_BINARY_DIR) + "/vertan", vertan);
        work = dir.Path() / "work";
        fs::create_directory(work);
        GiveTo(user, work.string());
    }

    // A copy of the shipped catalogue in `folder`, the user's own.
    void CopyCatalogue(const fs::path& folder) const {
        fs::create_directories(folder);
        for (const char* name : {"prgplus.lst", "schf.lst"})
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / name, folder / name,
                          fs::copy_options::overwrite_existing);
        GiveTo(user, folder.string());
    }

    // vertan ARGS as the user, in the working folder: its status, then its
    // standard output and error, each after a line "--".
    ChildResult RunVertan(const std::vector<std::string>& args) const {
        const std::string text = RunAs(user, [&] {
            ChildProcess::Options options;
            options.WorkDir = work.string();
            const ChildResult r = RunChild(vertan, args, {}, options);
            return std::to_string(r.Status) + "\n--\n" + r.Out + "--\n" + r.Err;
        });
        ChildResult r;
        const std::size_t first = text.find("\n--\n"), second = text.find("--\n", first + 4);
        if (first == std::string::npos || second == std::string::npos) {
            r.Err = text;
            return r;
        }
        r.Status = std::stoi(text.substr(0, first));
        r.Out = text.substr(first + 4, second - first - 4);
        r.Err = text.substr(second + 3);
        return r;
    }

    ScratchDir dir;
    TestUser user{};
    std::string vertan;
    fs::path work;
};

TEST_F(CatalogueAccess, EveryCommandSaysTheSystemsReasonInOneWording) {
    const fs::path cat = dir.Path() / "cat";
    const std::string chips = (cat / "prgplus.lst").string(), parts = (cat / "schf.lst").string();
    struct Case {
        const char* what;
        std::function<void()> make;  // from the readable catalogue
        std::string problem;
        // The file the check names among its findings, when the folder holds
        // a chip list (else it says what the others say).
        std::string checkFinds;
    } cases[] = {
        {"a folder the user may not search", [&] { fs::permissions(cat, fs::perms::none); },
         chips + ": Permission denied", ""},
        {"a chip list the user may not read", [&] { fs::permissions(chips, fs::perms::none); },
         chips + ": Permission denied", chips},
        {"a part base the user may not read", [&] { fs::permissions(parts, fs::perms::none); },
         parts + ": Permission denied", parts},
        {"no part base", [&] { fs::remove(parts); }, parts + ": No such file or directory", parts},
        {"a chip list that is a folder",
         [&] {
             fs::remove(chips);
             fs::create_directory(chips);
         },
         chips + ": Is a directory", ""},
        {"no folder", [&] { fs::remove_all(cat); }, chips + ": No such file or directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (fs::exists(cat)) fs::permissions(cat, fs::perms::owner_all);
        fs::remove_all(cat);
        CopyCatalogue(cat);
        c.make();
        const std::string text = "cannot read the catalogue " + kLists + ": " + c.problem;

        const ChildResult list = RunVertan({"chips", "--catalogue", cat.string()});
        EXPECT_EQ(list.Status, 2) << list.Err;
        EXPECT_EQ(list.Err, "vertan: " + text + "\n");

        const ChildResult blank =
            RunVertan({"blank", "-c", "27C256", "-p", "/nonexistent", "--catalogue", cat.string()});
        EXPECT_EQ(blank.Status, 2) << blank.Err;
        EXPECT_EQ(blank.Err, "vertan: " + text + "\n");

        const ChildResult json =
            RunVertan({"blank", "-c", "27C256", "-p", "/nonexistent", "--catalogue", cat.string(), "--json"});
        EXPECT_EQ(json.Status, 2) << json.Err;
        const auto j = nlohmann::json::parse(json.Out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << json.Out;
        EXPECT_EQ(j["result"], "usage");
        EXPECT_EQ(j["message"], text);

        const ChildResult check = RunVertan({"chips", "--check", "--catalogue", cat.string()});
        if (!c.checkFinds.empty()) {
            // The check goes on and names the file among its findings,
            // with the same reason.
            const std::string reason = c.problem.substr(c.checkFinds.size() + 2);
            EXPECT_EQ(check.Status, 1) << check.Err;
            EXPECT_NE(check.Out.find(c.checkFinds + ": cannot be opened: " + reason + "\n"), std::string::npos)
                << check.Out;
        } else {
            EXPECT_EQ(check.Status, 2) << check.Err;
            EXPECT_EQ(check.Err, "vertan: " + text + "\n");
        }
    }
}

// The catalogue of the working folder, found by the search, whose chip list
// the user may not read: it is not passed over for another folder's, and
// job check names it as chips and the operations do.
TEST_F(CatalogueAccess, TheWorkingFoldersUnreadableListIsNamedByTheSearch) {
    CopyCatalogue(work);
    std::ofstream(work / "fw.bin") << std::string(32768, '\xFF');
    std::ofstream(work / "one.toml") << "name = 'one'\nchip = '27C256'\nimage = 'fw.bin'\nsha256 = '"
                                     << std::string(64, '0') << "'\n";
    GiveTo(user, work.string());
    fs::permissions(work / "prgplus.lst", fs::perms::none);
    const std::string text = "cannot read the catalogue " + kLists + ": ./prgplus.lst: Permission denied";

    const ChildResult list = RunVertan({"chips"});
    EXPECT_EQ(list.Status, 2) << list.Err;
    EXPECT_EQ(list.Err, "vertan: " + text + "\n");
    const ChildResult blank = RunVertan({"blank", "-c", "27C256", "-p", "/nonexistent"});
    EXPECT_EQ(blank.Status, 2) << blank.Err;
    EXPECT_EQ(blank.Err, "vertan: " + text + "\n");
    const ChildResult job = RunVertan({"job", "check", "one.toml"});
    EXPECT_EQ(job.Status, 1) << job.Err;
    EXPECT_NE(job.Out.find("one.toml: chip: " + text + "\n"), std::string::npos) << job.Out;
}

}  // namespace
