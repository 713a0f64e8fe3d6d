// SPDX-License-Identifier: GPL-3.0-or-later
// How close the link comes to the line: reading a chip of 1 MiB in 4096-byte
// blocks with their commands, through a pseudo-terminal with the emulator on
// the other end.
//
//  (a) unpaced: the protocol's time against copying the same 1 MiB through
//      the same pseudo-terminal with no protocol (the same byte primitive on
//      the receiving side), as a ratio;
//  (b) the emulator pacing the line at 57600 baud: the time against the pure
//      line time of every byte exchanged both ways (10 bits per byte);
//  (c) the CPU time of the program's thread during (b), as a share of its
//      wall time.
//
// Usage: link_bench [--kib N] [--burst N]
//   --kib N    size read (default 1024)
//   --burst N  only one paced run, with this receive FIFO burst
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "core/unit.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "programmer_sim.h"
#include "sim_pty.h"

namespace {

// The unit the benchmark drives.
UnitContext BenchUnit;

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 57600;
constexpr int kBlock = 4096;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double Wall = 0;
    double Cpu = 0;
    bool Ok = true;
};

// Reads `blocks` blocks of 4096 bytes from address 0 on, as the chip read
// does, and checks them against the emulator's memory.
Run ReadChip(bench::Report& report, ProgrammerSim& sim, int blocks) {
    std::vector<uint8_t> page(kBlock);
    const std::vector<uint8_t> memory = sim.Memory(0, 9);
    Run r;
    BenchUnit.RunningSum = 0;
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    for (int b = 0; b < blocks && r.Ok; ++b) {
        BenchUnit.OperationCode = opRead;
        BenchUnit.StartAddress = b * kBlock;
        BenchUnit.EndAddress = BenchUnit.StartAddress + kBlock - 1;
        if (SendCommand(BenchUnit) != 0 || ReceiveBlock(BenchUnit, page, 1, BenchUnit.RunningSum) != 0) {
            report.Fail("block %d failed", b);
            r.Ok = false;
            break;
        }
        if (std::memcmp(page.data(), memory.data() + static_cast<size_t>(b) * kBlock, kBlock) != 0) {
            report.Fail("block %d differs from the chip", b);
            r.Ok = false;
        }
    }
    r.Wall = Seconds(Clock::now() - t0);
    r.Cpu = ThreadCpuSeconds() - cpu0;
    return r;
}

// Copies bytes through the line with no protocol: a writer on the
// emulator's side, ReceiveByte on the program's.
double CopyRaw(bench::Report& report, int master, size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    const auto t0 = Clock::now();
    std::thread writer([&] {
        size_t off = 0;
        while (off < bytes) {
            const size_t n = std::min<size_t>(kBlock, bytes - off);
            ssize_t w = write(master, data.data() + off, n);
            if (w > 0) {
                off += static_cast<size_t>(w);
            } else {
                pollfd p{master, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    });
    size_t got = 0;
    bool same = true;
    uint8_t b;
    while (got < bytes && ReceiveByte(BenchUnit, b) == 0) {
        same = same && b == data[got];
        ++got;
    }
    writer.join();
    const double t = Seconds(Clock::now() - t0);
    if (got != bytes || !same)
        report.Fail("the plain copy lost bytes (%zu of %zu came, the same: %s)", got, bytes, same ? "yes" : "no");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    long kib = 1024;
    int burst = 0;  // 0: the FIFO run and the byte-by-byte run
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    }
    if (kib < 4 || kib > 1024) kib = 1024;
    const int blocks = static_cast<int>(kib / 4);
    const size_t bytes = static_cast<size_t>(blocks) * kBlock;

    bench::Report report("link_bench");
    // A working folder with a chip list holding one 1 MiB EPROM, and
    // "vertan.ports" naming the emulator's pseudo-terminal as COM1.
    char tmpl[] = "/tmp/vertan-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        report.Fail("no working folder");
        return report.Finish();
    }
    const std::string dir = tmpl;
    const auto oldDir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream(dir + "/prgplus.lst") << "0 9 1024 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 27C080\r\n";

    SimPty pty;
    std::string error;
    if (!OpenSimPty(pty, &error)) {
        report.Fail("%s", error.c_str());
        return report.Finish();
    }
    std::ofstream(dir + "/vertan.ports") << pty.SlavePath << "\n";

    SimOptions options;
    options.CataloguePath = dir + "/prgplus.lst";
    options.StartBaud = kBaud;
    options.Pattern = true;  // typical data, not an erased chip
    options.PatternSeed = 7;
    options.RecordWire = false;
    options.Timings = FastSimTimings();

    BenchUnit.PortIndex = 0;
    BenchUnit.TurboMode = 1;  // both sides at 57600 from the start
    BenchUnit.FamilyCode = 0;
    BenchUnit.DeviceCode = 9;
    BenchUnit.VppIndex = 1;
    BenchUnit.AlgorithmIndex = 1;
    BenchUnit.VccIndex = 0;
    ResetLink(BenchUnit);
    if (LineSpeed(BenchUnit) != kBaud) {
        report.Fail("cannot open %s: %s", pty.SlavePath.c_str(), LastPortError(BenchUnit).c_str());
        return report.Finish();
    }

    report.Say("link_bench: %zu bytes in %d blocks of %d bytes\n\n", bytes, blocks, kBlock);

    // (a) unpaced.
    double protocolWall;
    {
        ProgrammerSim sim(options);
        if (!sim.LoadCatalogue(&error)) {
            report.Fail("%s", error.c_str());
            return report.Finish();
        }
        sim.Start(pty.Master, SimLine::Kind::PtyMaster);
        ReadChip(report, sim, 2);  // warm up
        Run r = ReadChip(report, sim, blocks);
        sim.WaitIdle();  // the last acknowledgement is taken
        sim.Stop();
        if (!r.Ok) return report.Finish();
        protocolWall = r.Wall;
    }
    const double copyWall = CopyRaw(report, pty.Master, bytes);
    report.Say("(a) unpaced read with the protocol: %.3f s; plain copy through the same line: %.3f s\n", protocolWall,
               copyWall);
    report.Say("    ratio protocol / copy = %.2f\n\n", protocolWall / copyWall);

    // (b) and (c): paced at 57600. The receiving side gets the bytes as a
    // 16550 UART with its FIFO at the usual trigger level of 8 hands them
    // over; a shorter run with every byte handed over on its own shows what
    // that costs the program's thread.
    struct Paced {
        int Burst;
        int Blocks;
    };
    std::vector<Paced> runs;
    if (burst > 0)
        runs.push_back({burst, blocks});
    else
        runs = {{8, blocks}, {1, std::min(blocks, 32)}};
    for (const Paced& pr : runs) {
        options.Pace = true;
        options.PaceBurst = pr.Burst;
        ProgrammerSim sim(options);
        if (!sim.LoadCatalogue(&error)) {
            report.Fail("%s", error.c_str());
            return report.Finish();
        }
        sim.Start(pty.Master, SimLine::Kind::PtyMaster);
        const long in0 = sim.BytesIn(), out0 = sim.BytesOut();
        Run r = ReadChip(report, sim, pr.Blocks);
        sim.WaitIdle();
        const long exchanged = (sim.BytesIn() - in0) + (sim.BytesOut() - out0);
        sim.Stop();
        if (!r.Ok) return report.Finish();
        const double lineTime = exchanged * 10.0 / kBaud;
        report.Say(
            "(b) paced at %d baud, receive FIFO burst %d, %d KiB: %.3f s for %ld bytes exchanged;\n"
            "    pure line time %.3f s; ratio wall / line time = %.4f   (aim <= 1.02)\n",
            kBaud, pr.Burst, pr.Blocks * 4, r.Wall, exchanged, lineTime, r.Wall / lineTime);
        report.Say("(c) CPU of the program's thread during (b): %.3f s of %.3f s wall = %.2f %%   (aim <= 2 %%)\n\n",
                   r.Cpu, r.Wall, 100.0 * r.Cpu / r.Wall);
    }

    CloseLink(BenchUnit);
    CloseSimPty(pty);
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
    return report.Finish();
}
