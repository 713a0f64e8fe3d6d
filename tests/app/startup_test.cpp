// SPDX-License-Identifier: GPL-3.0-or-later
// The whole run on the memory backend: start-up, quitting and the settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "app/startup.h"
#include "core/unit.h"
#include "support/test_unit.h"
#include "term/memory_backend.h"
#include "text/cp866.h"

namespace {

namespace fs = std::filesystem;

// TestUnit as at process start: every number 0, every text empty.
void ZeroAppState() { ResetTestUnit(); }

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZeroAppState();
        oldDir = fs::current_path();
        dir = fs::temp_directory_path() / ("vertan-startup-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        // No programmer: COM1 names a device that does not exist.
        std::ofstream("vertan.ports") << (dir / "no-tty").string() << "\n";
    }
    void TearDown() override {
        fs::current_path(oldDir);
        fs::remove_all(dir);
        ZeroAppState();
    }
    void CopyLists() {
        for (const char* f : {"prgplus.lst", "schf.lst"})
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / f, dir / f);
    }
    static std::string Read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the program; `script` fills the backend before the run.
    int Run(const std::function<void(MemoryBackend&)>& script) {
        auto backend = std::make_unique<MemoryBackend>();
        script(*backend);
        return RunProgram(TestUnit, std::move(backend));
    }

    fs::path oldDir, dir;
};

TEST_F(StartupTest, QuittingWritesTheSettingsAndEndsWithZero) {
    CopyLists();
    std::string chip, message;
    EXPECT_EQ(Run([&](MemoryBackend& b) {
                  b.PushAction([&b, &chip, &message] {
                      chip = b.Text(21, 16, 6);
                      message = b.Text(21, 22, 58);
                  });
                  b.PushKey(kbAltX);
              }),
              0);
    EXPECT_EQ(chip, "2716  ");
    // COM1 names a device that does not exist: the operator is told at once,
    // in the 58 characters of the message line, the path cut from its left.
    EXPECT_EQ(message.rfind("Порт COM1: нет устройства ...", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 7), "/no-tty") << message;
    EXPECT_EQ(Read("vertan.cfg"), "1 1 1\r\n");
}

TEST_F(StartupTest, StoredSettingsComeBackAsTheyWere) {
    CopyLists();
    std::ofstream("vertan.cfg") << "2\n17\n2\n";
    std::string port, format;
    Run([&](MemoryBackend& b) {
        b.PushAction([&b, &port, &format] {
            port = b.Text(61, 20, 4);
            format = b.Text(69, 18, 3);
        });
        b.PushKey(kbAltX);
    });
    EXPECT_EQ(port, "COM2");
    EXPECT_EQ(format, "HEX");
    EXPECT_EQ(Read("vertan.cfg"), "2 17 2\r\n");
}

TEST_F(StartupTest, WithoutTheChipListTheScreenOpensAndTheZerosAreSaved) {
    std::string message;
    Run([&](MemoryBackend& b) {
        b.PushAction([&b, &message] { message = b.Text(21, 22, 40); });
        b.PushKey(kbAltX);
    });
    EXPECT_EQ(message, " Отсутствует файл описания микросхем ...");
    EXPECT_EQ(Read("vertan.cfg"), "1 0 0\r\n");

    // The next run reads those as COM1, chip 1, binary files.
    ZeroAppState();
    CopyLists();
    Run([](MemoryBackend& b) { b.PushKey(kbAltX); });
    EXPECT_EQ(Read("vertan.cfg"), "1 1 1\r\n");
}

}  // namespace
