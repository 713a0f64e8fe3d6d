// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator's file system allows: a save keeps a read-only file and
// its mode, writes in place where the folder is closed, goes through
// symbolic links; a load opens only regular files, at once, and says why a
// file cannot be read. The checks of permissions run as an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "app/screen_operator.h"
#include "buffer/binary_file.h"
#include "buffer/hex_file.h"
#include "buffer_fixture.h"
#include "core/operator.h"
#include "hex_cases.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;

using SaveFunction = void (*)(UnitContext&, std::string_view);

struct SaveFormat {
    const char* name;
    SaveFunction save;
};
const SaveFormat kFormats[] = {{"binary", SaveBinaryFileAs}, {"Intel HEX", SaveHexFileAs}};

// What the operator is told, with the outcome code: "0 Файл сохранен успешно".
std::string Outcome() { return std::to_string(TestUnit.OpStatus) + " " + Utf8FromCp866(TestUnit.MessageText); }

const std::string kSaved = "0 Файл сохранен успешно";
const std::string kNotSaved = "1 Ошибка при записи файла";

unsigned ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A name shortened from its left to `room` characters, as the messages do.
std::string Within(const std::string& name, std::size_t room) {
    return name.size() <= room ? name : "..." + name.substr(name.size() - (room - 3));
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileProtectionTest : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        std::string why;
        if (auto user = UnprivilegedUser(&why))
            User = *user;
        else
            Reason = why;
        FillBuffer(RandomBytes(3 * kPageSize + 10, 31));
    }

    // Skips the test, saying why, when no unprivileged user is at hand;
    // else gives the scratch folder to that user.
    bool NeedUser() {
        if (!User) return false;
        GiveTo(*User, Dir);
        chmod(Dir.c_str(), 0755);
        return true;
    }

    // Saves under `path` as the unprivileged user.
    std::string SaveAsUser(SaveFunction save, const std::string& path) {
        return RunAs(*User, [&] {
            save(TestUnit, Cp866(path));
            return Outcome();
        });
    }

    std::optional<TestUser> User;
    std::string Reason;
};

#define NEED_USER() \
    if (!NeedUser()) GTEST_SKIP() << Reason

TEST_F(FileProtectionTest, ReadOnlyFileIsKept) {
    NEED_USER();
    for (const SaveFormat& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string target = PathOf("ro.bin");
        WriteFileBytes(target, std::string("old contents"));
        GiveTo(*User, target);
        chmod(target.c_str(), 0444);
        EXPECT_EQ(SaveAsUser(f.save, target), kNotSaved);
        EXPECT_EQ(ReadFileText(target), "old contents");
        EXPECT_EQ(ModeOf(target), 0444u);
        EXPECT_EQ(Listing(Dir), std::vector<std::string>{"ro.bin"});  // no temporary file left
        fs::remove(target);
    }
}

TEST_F(FileProtectionTest, FolderWithoutWritePermissionIsWrittenInPlace) {
    NEED_USER();
    const std::string folder = PathOf("closed");
    fs::create_directory(folder);
    const std::string target = folder + "/data.bin";
    for (const SaveFormat& f : kFormats) {
        SCOPED_TRACE(f.name);
        WriteFileBytes(target, std::string(100000, 'x'));  // longer than the new contents
        GiveTo(*User, folder);
        chmod(target.c_str(), 0640);
        chmod(folder.c_str(), 0555);
        EXPECT_EQ(SaveAsUser(f.save, target), kSaved);
        // A new name has no place there.
        EXPECT_EQ(SaveAsUser(f.save, folder + "/new.bin"), kNotSaved);
        chmod(folder.c_str(), 0755);

        const Bytes pages = PageBytes();
        const std::string expected =
            f.save == SaveHexFileAs ? FormatHexFile(Pages()) : std::string(pages.begin(), pages.end() - kPageSize + 10);
        EXPECT_TRUE(ReadFileText(target) == expected);
        EXPECT_EQ(ModeOf(target), 0640u);
        EXPECT_EQ(Listing(folder), std::vector<std::string>{"data.bin"});
    }
}

TEST_F(FileProtectionTest, SymbolicLinkIsFollowedAndTheModeKept) {
    NEED_USER();
    const std::string real = PathOf("real.bin"), link = PathOf("link.bin");
    WriteFileBytes(real, std::string("old"));
    fs::create_symlink("real.bin", link);
    GiveTo(*User, Dir);
    chmod(real.c_str(), 0604);
    EXPECT_EQ(SaveAsUser(SaveBinaryFileAs, link), kSaved);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real.bin");
    EXPECT_EQ(ReadFileBytes(real).size(), 3u * kPageSize + 10);
    EXPECT_EQ(ModeOf(real), 0604u);
    EXPECT_EQ(Listing(Dir), (std::vector<std::string>{"link.bin", "real.bin"}));

    // A link to a file the user may not write keeps both.
    chmod(real.c_str(), 0444);
    EXPECT_EQ(SaveAsUser(SaveHexFileAs, link), kNotSaved);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real).size(), 3u * kPageSize + 10);
}

TEST_F(FileProtectionTest, AFileThatCannotBeReadSaysSo) {
    NEED_USER();
    const std::string secret = PathOf("secret.hex");
    WriteFileBytes(secret, std::string(":0100000041BE\r\n"));
    GiveTo(*User, Dir);
    chmod(secret.c_str(), 0);
    const std::string name = Cp866(secret);
    const std::string seen = RunAs(*User, [&] {
        TestUnit.InputFileName = "old.hex";
        LoadHexFile(TestUnit, name);
        std::string out = Outcome() + "|" + TestUnit.InputFileName + "|" + std::to_string(TestUnit.BufferLength);
        LoadBinaryFile(TestUnit, name);
        return out + "|" + Outcome();
    });
    const std::string said = "Нет доступа к файлу " + secret;
    EXPECT_EQ(seen, "0 " + said + "|old.hex|" + std::to_string(3 * kPageSize + 10) + "|0 " + said);
}

TEST_F(FileProtectionTest, OnlyRegularFilesAreLoadedAndAtOnce) {
    const std::string fifo = PathOf("pipe.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    struct Case {
        std::string path;
    } cases[] = {{fifo}, {"/dev/zero"}, {Dir}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // In a child with a guard: a load that waited for a writer, or read
        // /dev/zero for ever, would otherwise hold the whole suite up.
        const std::string seen = RunAs(TestUser{geteuid(), getegid(), false}, [&] {
            LoadHexFile(TestUnit, Cp866(c.path));
            std::string out = Outcome() + "|" + std::to_string(TestUnit.BufferLength);
            LoadBinaryFile(TestUnit, Cp866(c.path));
            return out + "|" + Outcome();
        });
        const std::string said = Within(c.path, 58 - 27) + " не является обычным файлом";
        EXPECT_EQ(seen, "0 " + said + "|" + std::to_string(3 * kPageSize + 10) + "|0 " + said);
    }

    // A long name gives way from its left, so the message fits the line.
    const std::string deep = PathOf(std::string(60, 'd'));
    fs::create_directory(deep);
    LoadBinaryFile(TestUnit, Cp866(deep));
    EXPECT_EQ(TestUnit.MessageText.size(), 58u);
    EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText),
              "..." + deep.substr(deep.size() - 28) + " не является обычным файлом");
    EXPECT_EQ(Within(deep, 31), "..." + deep.substr(deep.size() - 28));
}

TEST_F(FileProtectionTest, SavingOverSomethingThatIsNoRegularFileIsRefused) {
    const std::string fifo = PathOf("pipe.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    for (const SaveFormat& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string seen = RunAs(TestUser{geteuid(), getegid(), false}, [&] {
            f.save(TestUnit, fifo);
            return Outcome();
        });
        EXPECT_EQ(seen, kNotSaved);
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_EQ(Listing(Dir), std::vector<std::string>{"pipe.bin"});
    }
}

TEST_F(FileProtectionTest, AFileBeyondTheBufferSaysTheLimit) {
    const std::string big = PathOf("big.bin");
    WriteFileBytes(big, std::string());
    fs::resize_file(big, 16 * 1024 * 1024 + 1);
    LoadBinaryFile(TestUnit, big);
    EXPECT_EQ(TestUnit.MessageText, "Файл больше 16 МБ"_cp);
    EXPECT_EQ(TestUnit.BufferLength, 16 * 1024 * 1024);

    fs::resize_file(big, 16 * 1024 * 1024);
    LoadBinaryFile(TestUnit, big);
    EXPECT_EQ(TestUnit.MessageText, "Файл считан в буфер успешно"_cp);
}

}  // namespace

namespace {

// What an operator other than the screen is handed: the outcome and its
// figures, not a finished sentence.
class FileReportsTest : public BufferTest {
protected:
    class Recorder : public Operator {
    public:
        void Tell(const Report& r) override { told.push_back(r); }
        std::vector<Report> told;
    };
    void SetUp() override {
        BufferTest::SetUp();
        TestUnit.Speaker = &rec;
    }
    void TearDown() override {
        UseScreenOperator();  // as every test program starts
        BufferTest::TearDown();
    }
    // The one outcome told since the last call.
    Report Told() {
        EXPECT_EQ(rec.told.size(), 1u);
        Report r = rec.told.empty() ? Report() : rec.told.back();
        rec.told.clear();
        return r;
    }
    Recorder rec;
};

TEST_F(FileReportsTest, WhyAFileCouldNotBeLoadedOrSaved) {
    LoadHexPath(TestUnit, Dir, "folder");
    Report r = Told();
    EXPECT_EQ(r.What, Outcome::FileNotRegular);
    EXPECT_EQ(r.Op, Operation::LoadFile);
    EXPECT_EQ(r.Path, Dir);
    EXPECT_EQ(r.Name, "folder");

    std::istringstream typed(HexData(0, {1}) + HexRecord(0x06, 0, {0, 0}));
    LoadHexStream(TestUnit, typed, "typed.hex", "typed.hex");
    r = Told();
    EXPECT_EQ(r.What, Outcome::FileFormatBad);
    EXPECT_EQ(r.Line, 2);
    EXPECT_EQ(r.Fault, HexFault::Type);
    EXPECT_EQ(r.RecordType, 0x06);

    SetPageLimit(TestUnit, 1);
    std::istringstream far(HexData(0x1000, {1}));
    LoadHexStream(TestUnit, far, "far.hex", "far.hex");
    EXPECT_EQ(Told().What, Outcome::FileNoMemory);
    SetPageLimit(TestUnit, kDefaultPageLimit);

    SaveBinaryFileAs(TestUnit, PathOf("none/x.bin"));
    r = Told();
    EXPECT_EQ(r.What, Outcome::FileWriteFailed);
    EXPECT_EQ(r.Op, Operation::SaveFile);
    EXPECT_EQ(r.Reason, std::strerror(ENOENT));
}

}  // namespace
