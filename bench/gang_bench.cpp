// SPDX-License-Identifier: GPL-3.0-or-later
// Several units at once: `vertan program` of 128 KiB into each of four
// emulators, each pacing every byte at 57600 baud on its own
// pseudo-terminal, as one gang (-p four times), against the same
// programming of one unit alone (a single -p, no gang). The wall time of
// the four together ÷ the one alone should be at most 1.05: the units
// mostly wait on their lines, one process each.
//
// Usage: gang_bench [--kib N] [--units N] [--burst N] [--verify]
//   --burst N  bytes the receiving side is handed at once (default 1, the
//              emulator's own pacing; above 1 a 16550's receive FIFO)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench_report.h"
#include "bench_units.h"

int main(int argc, char** argv) {
    long kib = 128;
    int units = 4, burst = 1;
    bool verify = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") == 0) verify = true;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--units") == 0) units = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--burst") == 0) burst = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    }
    if (kib < 4 || kib > 1024) kib = 128;
    if (units < 2 || units > 16) units = 4;
    if (burst < 1) burst = 1;
    bench::Report report("gang_bench");
    const std::string vertan = bench::VertanBinary();
    const std::string dir = bench::MakeBenchFolder(kib);
    if (vertan.empty() || dir.empty()) {
        report.Fail("no vertan beside the benchmark, or no folder");
        return report.Finish();
    }
    const std::size_t bytes = static_cast<std::size_t>(kib) * 1024;
    std::vector<uint8_t> image(bytes);
    std::mt19937 rng(12);
    for (auto& b : image) b = static_cast<uint8_t>(rng());  // no blank chunk: every byte goes
    std::ofstream(dir + "/fw.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    std::vector<std::unique_ptr<bench::PacedUnit>> gang;
    for (int i = 0; i < units; ++i) {
        gang.push_back(std::make_unique<bench::PacedUnit>());
        std::string error;
        if (!gang.back()->Start(dir + "/prgplus.lst", burst, &error)) {
            report.Fail("%s", error.c_str());
            gang.clear();
            std::filesystem::remove_all(dir);
            return report.Finish();
        }
    }
    report.Say("gang_bench: vertan program of %ld KiB into %d paced units at 57600 baud%s, burst %d\n\n", kib, units,
               verify ? ", verified" : "", burst);

    auto program = [&](int count) {
        std::vector<std::string> args = {"program", "-c", "BENCH", "-f", "fw.bin", "-q"};
        if (!verify) args.push_back("--no-verify");
        for (int i = 0; i < count; ++i) {
            gang[static_cast<std::size_t>(i)]->Sim->SetMemory(0, 9, std::vector<uint8_t>(bytes, 0xFF));
            args.push_back("-p");
            args.push_back(gang[static_cast<std::size_t>(i)]->Pty.SlavePath);
        }
        const bench::ProcessRun r = bench::RunVertan(vertan, dir, args);
        if (r.Status != 0) report.Fail("vertan program with %d unit(s) ended with status %d", count, r.Status);
        for (int i = 0; i < count; ++i)
            if (gang[static_cast<std::size_t>(i)]->Sim->Memory(0, 9) != image)
                report.Fail("unit %d of %d does not hold the image", i + 1, count);
        return r;
    };
    const bench::ProcessRun alone = program(1);
    const bench::ProcessRun together = program(units);
    report.Say("one unit alone:   wall %.3f s (CPU %.3f s)\n", alone.Wall, alone.Cpu);
    report.Say("%d units at once: wall %.3f s (CPU %.3f s)\n", units, together.Wall, together.Cpu);
    report.Say("    ratio wall (%d together) / wall (one alone) = %.4f   (at most 1.05)\n", units,
               together.Wall / alone.Wall);
    gang.clear();
    std::filesystem::remove_all(dir);
    return report.Finish();
}
