// SPDX-License-Identifier: GPL-3.0-or-later
// What leaving out the blank chunks saves: `vertan program` of a 512 KiB
// image whose every second 4 KiB chunk is all 0xFF into an erased EPROM,
// against the emulator pacing every byte at 57600 baud, as a whole process.
//
//  (a) the wall time of programming with the blank chunks left out (the
//      default) against the pure line time of programming the image whole
//      (--no-skip: every byte exchanged both ways, 10 bits each, at the
//      speed it went at), as a ratio; it should be at most 0.55;
//  (b) the wall time of the whole programming against its line time, to
//      show what the process adds to the line.
// Both runs are --no-verify: the verify reads the whole range either way.
//
// Usage: skip_bench [--kib N] [--burst N]
//   --burst N  bytes the receiving side is handed at once (default 1, the
//              emulator's own pacing); above 1 a 16550's receive FIFO is
//              modelled, whose timeout of four byte times after the reply
//              and status of a block comes on top of the line time once
//              per block
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench_report.h"
#include "bench_units.h"

int main(int argc, char** argv) {
    long kib = 512;
    int burst = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    }
    if (kib < 8 || kib > 1024) kib = 512;
    if (burst < 1) burst = 1;
    bench::Report report("skip_bench");
    const std::string vertan = bench::VertanBinary();
    const std::string dir = bench::MakeBenchFolder(kib);
    if (vertan.empty() || dir.empty()) {
        report.Fail("no vertan beside the benchmark, or no folder");
        return report.Finish();
    }
    const std::size_t bytes = static_cast<std::size_t>(kib) * 1024;
    std::vector<uint8_t> image(bytes);
    std::mt19937 rng(11);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    for (std::size_t c = 1; c * 4096 < bytes; c += 2)
        std::fill_n(image.begin() + static_cast<long>(c * 4096), 4096, 0xFF);
    std::ofstream(dir + "/half.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    bench::PacedUnit unit;
    std::string error;
    if (!unit.Start(dir + "/prgplus.lst", burst, &error)) {
        report.Fail("%s", error.c_str());
        std::filesystem::remove_all(dir);
        return report.Finish();
    }
    std::ofstream(dir + "/vertan.ports") << unit.Pty.SlavePath << "\n";
    report.Say("skip_bench: vertan program of a %ld KiB image, half its chunks 0xFF, paced, 57600 baud, burst %d\n\n",
               kib, burst);

    struct Run {
        bench::ProcessRun Process;
        double Line = 0;
    };
    auto program = [&](bool skip) {
        unit.Sim->SetMemory(0, 9, std::vector<uint8_t>(bytes, 0xFF));
        unit.Sim->WaitIdle();
        unit.Sim->ClearWire();
        std::vector<std::string> args = {"program", "-c", "BENCH", "-f", "half.bin", "-q", "--no-verify"};
        if (!skip) args.push_back("--no-skip");
        Run r;
        r.Process = bench::RunVertan(vertan, dir, args);
        unit.Sim->WaitIdle();
        r.Line = bench::LineTime(unit.Sim->Wire());
        const char* what = skip ? "skipping" : "--no-skip";
        if (r.Process.Status != 0) report.Fail("vertan program (%s) ended with status %d", what, r.Process.Status);
        if (unit.Sim->Memory(0, 9) != image)
            report.Fail("vertan program (%s) left the chip other than the image", what);
        if (unit.Sim->Baud() != 9600)
            report.Fail("vertan program (%s) left the unit at %d baud", what, unit.Sim->Baud());
        return r;
    };
    const Run whole = program(false);
    const Run skipped = program(true);

    report.Say("whole (--no-skip): wall %.3f s, line time %.3f s, wall / line %.4f\n", whole.Process.Wall, whole.Line,
               whole.Process.Wall / whole.Line);
    report.Say("skipping:          wall %.3f s, line time %.3f s\n", skipped.Process.Wall, skipped.Line);
    report.Say("    ratio wall (skipping) / line time (whole) = %.4f   (at most 0.55)\n",
               skipped.Process.Wall / whole.Line);
    report.Say("    ratio wall (skipping) / wall (whole)      = %.4f\n", skipped.Process.Wall / whole.Process.Wall);
    std::filesystem::remove_all(dir);
    return report.Finish();
}
