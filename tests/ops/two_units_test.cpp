// SPDX-License-Identifier: GPL-3.0-or-later
// Two units in one process, each with its own context, operator, buffer and
// emulator on its own pseudo-terminal, program different chips on two
// threads at the same time and read them back. Nothing of one unit may reach
// the other: not its chip, its range, its buffer nor its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "buffer/buffer_state.h"
#include "buffer/page_buffer.h"
#include "chips/catalogue.h"
#include "chips/chip_lookup.h"
#include "core/unit.h"
#include "link/serial_line.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "ops/select_chip.h"
#include "programmer_sim.h"
#include "sim_pty.h"
#include "support/recording_operator.h"
#include "support/scratch_dir.h"
#include "support/sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds each of the two operators at its first progress report until the
// other has made one too: both programmings are then under way at once.
class MeetingOperator : public RecordingOperator {
public:
    explicit MeetingOperator(std::latch& meeting) : meeting_(meeting) {}
    void Progress(int32_t done, int32_t total) override {
        RecordingOperator::Progress(done, total);
        if (!met_) metWhileProgramming = true;
        Meet();
    }
    // Also called when the operation ended without reporting progress, so
    // that the other unit is not held for ever.
    void Meet() {
        if (!met_.exchange(true)) meeting_.arrive_and_wait();
    }

    // The meeting came at a progress report of the programming: the other
    // unit's programming was under way too when this one's was.
    bool metWhileProgramming = false;

private:
    std::latch& meeting_;
    std::atomic<bool> met_{false};
};

// One unit: an emulator on its own pseudo-terminal and a context that names
// that terminal as its port.
struct Bench {
    Bench(const std::string& catalogueFolder, const Catalogue& cat, std::latch& meeting) : op(meeting) {
        SimOptions o = SimLinkOptions::DefaultOptions();
        o.CataloguePath = catalogueFolder + "/prgplus.lst";
        sim = std::make_unique<ProgrammerSim>(o);
        std::string why;
        if (!sim->LoadCatalogue(&why) || !OpenSimPty(pty, &why)) {
            error = why;
            return;
        }
        sim->Start(pty.Master, SimLine::Kind::PtyMaster);
        unit.PortDevice = pty.SlavePath;
        unit.Speaker = &op;
        AttachCatalogue(unit, cat);
        CreatePageBuffer(unit);
    }
    ~Bench() {
        CloseLink(unit);
        if (sim) sim->Stop();
        CloseSimPty(pty);
    }

    // The buffer holding `data`, the range the chip's first data.size() units.
    void Fill(const Bytes& data) {
        PageCollection& pages = *unit.BufferPages;
        pages.FreeAll();
        for (std::size_t at = 0; at < data.size(); at += kPageSize) {
            uint8_t* page = pages.AppendPage();
            std::memcpy(page, data.data() + at, std::min<std::size_t>(kPageSize, data.size() - at));
            unit.NewPage = page;
        }
        unit.BufferLength = static_cast<int32_t>(data.size());
        const std::size_t tail = data.size() % kPageSize;
        unit.LastChunkLen = static_cast<uint16_t>(tail == 0 ? kPageSize : tail);
        unit.RangeStart = 0;
        unit.RangeEnd = static_cast<int32_t>(data.size()) - 1;
        ComputeBufferChecksum(unit);
    }

    Bytes Buffer() const {
        Bytes out;
        const PageCollection& pages = *unit.BufferPages;
        for (int page = 0; page < pages.Count() && static_cast<int32_t>(out.size()) < unit.BufferLength; ++page) {
            const std::size_t n =
                std::min<std::size_t>(kPageSize, static_cast<std::size_t>(unit.BufferLength) - out.size());
            out.insert(out.end(), pages.At(page), pages.At(page) + n);
        }
        return out;
    }

    std::string error;
    SimPty pty;
    std::unique_ptr<ProgrammerSim> sim;
    MeetingOperator op;
    UnitContext unit;
};

Bytes Pattern(std::size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

// What one thread does with its unit, as a command line session does: select
// the chip, raise the line to 57600, program the buffer, verify it, read the
// chip back, and put the line back to 9600 as the session ends.
struct UnitRun {
    Outcome Programmed = Outcome::ExchangeFailed;
    std::vector<Outcome> Told;
    std::size_t Differences = 0;
    Bytes ReadBack;
};

UnitRun Work(Bench& b, int16_t chip, const Bytes& data) {
    UnitRun r;
    ResetLink(b.unit);
    if (OpenPortPath(b.unit).empty()) return r;
    b.unit.ChipIndex = chip;
    ApplyChip(b.unit, chip);
    {
        SpeedBackGuard back(b.unit);
        SelectSpeed(b.unit, LinkSpeed::Baud57600);
        b.Fill(data);
        b.unit.AutoVerify = 2;  // verified apart, below
        b.op.Clear();
        ProgramFromBuffer(b.unit, 0);
        b.op.Meet();
        const auto programmed = b.op.Outcomes();
        if (std::find(programmed.begin(), programmed.end(), Outcome::Programmed) != programmed.end())
            r.Programmed = Outcome::Programmed;
        CompareChipWithBuffer(b.unit);
        r.Differences = b.op.differences.size();
        b.unit.RangeStart = 0;
        b.unit.RangeEnd = static_cast<int32_t>(data.size()) - 1;
        ReadChipToBuffer(b.unit, 0);
        r.Told = b.op.Outcomes();
        r.ReadBack = b.Buffer();
    }
    return r;
}

int16_t ChipNamed(const Catalogue& cat, const char* name) {
    const ChipLookup found = FindChip(ViewOf(cat), name);
    return found.What == ChipLookup::Found ? found.Chip : int16_t{0};
}

TEST(TwoUnits, ProgramDifferentChipsAtOnceOnTwoThreadsAndBothReadBackRight) {
    ScratchDir dir;
    std::ofstream(dir.Path() / "prgplus.lst", std::ios::binary) << kSimTestCatalogue;
    Catalogue cat;
    UnitContext loader;
    LoadCatalogue(loader, cat, nullptr, dir.Path().string());
    const int16_t eprom = ChipNamed(cat, "27C256"), small = ChipNamed(cat, "2764");
    ASSERT_NE(eprom, 0);
    ASSERT_NE(small, 0);

    std::latch meeting(2);
    Bench a(dir.Path().string(), cat, meeting), b(dir.Path().string(), cat, meeting);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    ASSERT_NE(a.pty.SlavePath, b.pty.SlavePath);
    const Bytes dataA = Pattern(20000, 1), dataB = Pattern(8192, 2);

    UnitRun ra, rb;
    std::thread ta([&] { ra = Work(a, eprom, dataA); });
    std::thread tb([&] { rb = Work(b, small, dataB); });
    ta.join();
    tb.join();

    struct Case {
        const char* What;
        Bench& B;
        const UnitRun& R;
        const Bytes& Data;
        uint8_t Family, Device;
        std::size_t Size;
    } cases[] = {
        {"27C256", a, ra, dataA, 0, 5, 0x8000},
        {"2764", b, rb, dataB, 0, 3, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.R.Programmed, Outcome::Programmed);
        EXPECT_TRUE(c.B.op.metWhileProgramming);
        EXPECT_EQ(c.R.Differences, 0u);
        EXPECT_NE(std::find(c.R.Told.begin(), c.R.Told.end(), Outcome::ChipRead), c.R.Told.end())
            << ::testing::PrintToString(c.R.Told);
        EXPECT_TRUE(c.R.ReadBack == c.Data) << c.R.ReadBack.size() << " bytes read";
        // The emulator holds the data in the chip it was told to select, and
        // the rest of that chip is as it came.
        const Bytes memory = c.B.sim->Memory(c.Family, c.Device);
        ASSERT_EQ(memory.size(), c.Size);
        EXPECT_TRUE(Bytes(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(c.Data.size())) == c.Data);
        EXPECT_TRUE(std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(c.Data.size()), memory.end(),
                                [](uint8_t x) { return x == 0xFF; }));
        EXPECT_TRUE(c.B.sim->Complaints().empty()) << c.B.sim->Complaints().front();
    }
    // Neither emulator saw the other's chip: the 2764's memory on the first
    // unit and the 27C256's on the second are untouched.
    const Bytes otherA = a.sim->Memory(0, 3), otherB = b.sim->Memory(0, 5);
    EXPECT_TRUE(std::all_of(otherA.begin(), otherA.end(), [](uint8_t x) { return x == 0xFF; }));
    EXPECT_TRUE(std::all_of(otherB.begin(), otherB.end(), [](uint8_t x) { return x == 0xFF; }));
}

}  // namespace
