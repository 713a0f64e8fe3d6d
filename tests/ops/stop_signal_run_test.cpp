// SPDX-License-Identifier: GPL-3.0-or-later
// A stop signal during programming, the whole program run on the memory
// backend against the emulator: programming ends at the end of its chunk,
// and the program leaves by its normal way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "app/commands.h"
#include "app/startup.h"
#include "buffer/page_buffer.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "link/serial_line.h"
#include "support/app_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_unit.h"
#include "term/memory_backend.h"
#include "tv/event.h"

namespace {

using Bytes = std::vector<uint8_t>;

class StopSignalRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppStateForTest();
        SimLinkOptions o;
        o.Catalogue = SimLinkOptions::SampleFile("prgplus.lst");
        o.PartBase = SimLinkOptions::SampleFile("schf.lst");
        o.OpenLink = false;  // the program's start-up opens it
        link = std::make_unique<SimLink>(o);
        ASSERT_EQ(link->Error(), "");
        link->WriteWorkFile("vertan.cfg", "1 4 1\r\n");  // COM1, the 2764 (family 0, device code 4)
        InstallStopSignals();
    }
    void TearDown() override {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaction(sig, &dfl, nullptr);
        ForgetStopSignalForTest();
        if (link) {
            const auto complaints = link->Sim().Complaints();
            EXPECT_TRUE(complaints.empty()) << "the emulator complained: " << complaints.front();
        }
        link.reset();
        ResetAppStateForTest();
    }
    // The settings the port has while nobody uses it.
    termios PortSettings() const {
        termios t{};
        const int fd = ::open(link->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            tcgetattr(fd, &t);
            ::close(fd);
        }
        return t;
    }
    std::unique_ptr<SimLink> link;
};

}  // namespace

TEST_F(StopSignalRunTest, SignalInTheMiddleOfAChunkEndsTheProgramByItsNormalWayOut) {
    const termios before = PortSettings();
    Bytes data(0x2000);
    std::mt19937 rng(5);
    for (auto& b : data) b = static_cast<uint8_t>(rng());

    auto backend = std::make_unique<MemoryBackend>();
    MemoryBackend& b = *backend;
    TEvent turbo;
    turbo.what = evCommand;
    turbo.command = cmSpeed57600;
    b.PushEvent(turbo);
    b.PushAction([this, &data] {
        std::remove(link->WorkFile("vertan.cfg").c_str());  // read at start-up; written again at the end
        UnitContext& s = TestUnit;
        for (size_t off = 0; off < data.size(); off += kPageSize)
            std::memcpy(s.BufferPages->AppendPage(), data.data() + off, kPageSize);
        s.BufferLength = static_cast<int32_t>(data.size());
        s.LastChunkLen = kPageSize;
    });
    b.PushKey(kbF5);
    // Three blocks into the first of the two chunks.
    b.onKeyPoll = [&b] {
        if (b.KeyPollCount() != 3) return;
        ASSERT_EQ(TestUnit.TurboMode, 1);
        raise(SIGTERM);
    };

    EXPECT_EQ(RunProgram(TestUnit, std::move(backend)), 0);

    EXPECT_EQ(StopSignal(), SIGTERM);
    EXPECT_EQ(TestUnit.OpStatus, 9);
    Bytes expected(data.begin(), data.begin() + kPageSize);
    expected.resize(data.size(), 0xFF);
    EXPECT_EQ(link->Sim().Memory(0, 4), expected);
    // Back at 9600, where the next run begins; the port closed with its
    // settings put back; the settings written.
    ASSERT_TRUE(link->Settle());
    EXPECT_EQ(link->Sim().Baud(), 9600);
    EXPECT_EQ(OpenPortPath(TestUnit), "");
    const termios after = PortSettings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    std::ifstream cfg(link->WorkFile("vertan.cfg"), std::ios::binary);
    std::stringstream text;
    text << cfg.rdbuf();
    EXPECT_EQ(text.str(), "1 4 1\r\n");
}
