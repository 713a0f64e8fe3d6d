// SPDX-License-Identifier: GPL-3.0-or-later
// How close the device operations come to the line: programming a 512 KiB
// chip from the buffer and reading it back into the buffer, through a
// pseudo-terminal with the emulator on the other end pacing every byte at
// 57600 baud.
//
//  (a) the operation's wall time against the pure line time of every byte
//      exchanged both ways (10 bits per byte), as a ratio;
//  (b) the CPU time of the program's thread while it runs, as a share of its
//      wall time (getrusage RUSAGE_THREAD);
//  (c) both again with the emulator behind a USB serial adapter's latency
//      timer (vertan-sim --latency): 1 ms, as in low latency, and 16 ms, the
//      common default, against no adapter at all.
//
// The operations run as the commands run them (ProgramFromBuffer with its
// blocks of 80 bytes and the pause before each chunk, ReadChipToBuffer with
// its pages and the key test), on a screen backend that takes every console
// write and says no key is waiting.
//
// Usage: ops_bench [--kib N] [--burst N] [--latency MS]...
//   --kib N       chip size in KiB (default 512)
//   --burst N     bytes the receiving side is handed at once, as a UART FIFO
//                 at its trigger level (default 8; 1 hands over every byte alone)
//   --latency MS  the adapter's latency timer of one run (repeatable; default
//                 three runs: 0, 1 and 16)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "buffer/page_buffer.h"
#include "core/operator.h"
#include "core/unit.h"
#include "link/serial_line.h"
#include "ops/program_chip.h"
#include "ops/read_chip.h"
#include "programmer_sim.h"
#include "sim_pty.h"
#include "tv/screen.h"

namespace {

// The unit the benchmark drives.
UnitContext BenchUnit;

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 57600;
constexpr uint8_t kFamily = 0;
constexpr uint8_t kDevice = 9;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes each flushed grid as a terminal backend would be handed it.
class BenchBackend : public TBackend {
public:
    void Flush(const TScreenBuffer& screen) override { shown_ = screen; }
    bool KeyWaiting() override { return false; }

private:
    TScreenBuffer shown_;
};

// The operator the operations report to: between chunks it looks for a
// waiting key on the screen backend, as the screen program does, and it keeps
// the last outcome told. Nothing is drawn; the operations' own work is what
// is measured.
class BenchOperator : public Operator {
public:
    void Tell(const Report& r) override { last = r.What; }
    bool StopRequested() override { return KeyPressWaiting(); }
    Outcome last = Outcome::ExchangeFailed;
};

BenchOperator benchOperator;

struct Measured {
    double Wall = 0, Cpu = 0;
    long Exchanged = 0;
};

template <typename Operation>
Measured Measure(ProgrammerSim& sim, Operation op) {
    Measured m;
    const long in0 = sim.BytesIn(), out0 = sim.BytesOut();
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    op();
    m.Wall = Seconds(Clock::now() - t0);
    m.Cpu = ThreadCpuSeconds() - cpu0;
    sim.WaitIdle();  // the last acknowledgement is in the count
    m.Exchanged = (sim.BytesIn() - in0) + (sim.BytesOut() - out0);
    return m;
}

void PrintFigures(bench::Report& report, const char* what, const Measured& m) {
    const double line = m.Exchanged * 10.0 / kBaud;
    report.Say("%s: %.3f s for %ld bytes exchanged; pure line time %.3f s\n", what, m.Wall, m.Exchanged, line);
    report.Say("    ratio wall / line time = %.4f   (aim <= 1.02)\n", m.Wall / line);
    report.Say("    CPU of the program's thread %.3f s = %.2f %% of its wall time   (aim <= 2 %%)\n\n", m.Cpu,
               100.0 * m.Cpu / m.Wall);
}

struct RunResult {
    bool Ok = false;
    Measured Program, Read;
};

// One programming and one reading of a chip of kib KiB, with a fresh
// emulator whose adapter has the latency timer given (0: no adapter).
RunResult RunOnce(bench::Report& report, long kib, int burst, int latencyMs) {
    RunResult result;
    const int32_t units = static_cast<int32_t>(kib * 1024);
    // A working folder with a chip list holding one EPROM of that size and
    // "vertan.ports" naming the emulator's pseudo-terminal as COM1.
    char tmpl[] = "/tmp/vertan-ops-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        report.Fail("no working folder");
        return result;
    }
    const std::string dir = tmpl;
    const auto oldDir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream(dir + "/prgplus.lst") << "0 9 " << kib << " 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 0 BENCH\r\n";

    SimPty pty;
    std::string error;
    if (!OpenSimPty(pty, &error)) {
        report.Fail("%s", error.c_str());
        return result;
    }
    std::ofstream(dir + "/vertan.ports") << pty.SlavePath << "\n";

    SimOptions options;
    options.CataloguePath = dir + "/prgplus.lst";
    options.StartBaud = kBaud;
    options.Pace = true;
    options.PaceBurst = burst;
    options.AdapterLatency = std::chrono::milliseconds(latencyMs);
    options.RecordWire = false;
    options.Timings = FastSimTimings();  // the line's time only
    ProgrammerSim sim(options);
    if (!sim.LoadCatalogue(&error)) {
        report.Fail("%s", error.c_str());
        return result;
    }
    sim.Start(pty.Master, SimLine::Kind::PtyMaster);

    BenchBackend backend;
    SetBackend(&backend);
    BenchUnit.Speaker = &benchOperator;
    UnitContext& s = BenchUnit;
    s.PortIndex = 0;
    s.TurboMode = 1;  // both sides at 57600 from the start
    s.FamilyCode = kFamily;
    s.DeviceCode = kDevice;
    s.VppIndex = 1;
    s.AlgorithmIndex = 1;
    s.VccIndex = 0;
    s.DataWidth = 8;
    s.ChipSize = units;
    s.RangeStart = 0;
    s.RangeEnd = units - 1;
    s.AutoVerify = 2;  // the read below is the verification, measured on its own
    s.OpSupportedProgram = s.OpSupportedRead = s.OpSupportedCompare = 1;
    s.ProgressChar = "\xDB";
    CreatePageBuffer(BenchUnit);
    ResetLink(BenchUnit);
    if (LineSpeed(BenchUnit) != kBaud) {
        report.Fail("cannot open %s: %s", pty.SlavePath.c_str(), LastPortError(BenchUnit).c_str());
        return result;
    }

    // Typical data in the buffer.
    std::vector<uint8_t> data(static_cast<size_t>(units));
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t off = 0; off < data.size(); off += kPageSize)
        std::memcpy(s.BufferPages->AppendPage(), data.data() + off, kPageSize);
    s.BufferLength = units;
    s.LastChunkLen = kPageSize;

    report.Say("ops_bench: a chip of %ld KiB at %d baud, receive FIFO burst %d, ", kib, kBaud, burst);
    if (latencyMs > 0)
        report.Say("adapter latency timer %d ms\n\n", latencyMs);
    else
        report.Say("no adapter\n\n");
    benchOperator.last = Outcome::ExchangeFailed;  // not the verdict of an earlier run
    const Measured program = Measure(sim, [] { ProgramFromBuffer(BenchUnit, 0); });
    const bool programmed = benchOperator.last == Outcome::Programmed && sim.Memory(kFamily, kDevice) == data;
    PrintFigures(report, "(a) programming from the buffer", program);
    const Measured read = Measure(sim, [] { ReadChipToBuffer(BenchUnit, 0); });
    std::vector<uint8_t> back;
    for (int i = 0; i < s.BufferPages->Count(); ++i)
        back.insert(back.end(), s.BufferPages->At(i), s.BufferPages->At(i) + kPageSize);
    back.resize(static_cast<size_t>(s.BufferLength));
    PrintFigures(report, "(b) reading into the buffer", read);

    bool ok = true;
    if (!programmed) {
        report.Fail("latency %d ms: the chip does not hold the buffer after programming", latencyMs);
        ok = false;
    }
    if (back != data) {
        report.Fail("latency %d ms: the buffer read back differs from the chip", latencyMs);
        ok = false;
    }

    sim.Stop();
    CloseLink(BenchUnit);
    CloseSimPty(pty);
    DestroyPageBuffer(BenchUnit);
    SetBackend(nullptr);
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
    result.Ok = ok;
    result.Program = program;
    result.Read = read;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    long kib = 512;
    int burst = 8;
    std::vector<int> latencies;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--latency") == 0)
            latencies.push_back(static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
    }
    if (kib < 4 || kib > 1024) kib = 512;
    if (burst < 1) burst = 1;
    if (latencies.empty()) latencies = {0, 1, 16};

    bench::Report report("ops_bench");
    std::vector<RunResult> results;
    for (int latency : latencies) results.push_back(RunOnce(report, kib, burst, latency < 0 ? 0 : latency));

    report.Say("(c) %ld KiB at %d baud, wall time by the adapter's latency timer:\n", kib, kBaud);
    report.Say("    latency    programming    reading\n");
    for (size_t i = 0; i < results.size(); ++i) {
        if (!results[i].Ok) report.Fail("the run with latency %d ms failed", latencies[i]);
        report.Say("    %4d ms    %9.1f s    %7.1f s\n", latencies[i], results[i].Program.Wall, results[i].Read.Wall);
    }
    return report.Finish();
}
