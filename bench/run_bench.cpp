// SPDX-License-Identifier: GPL-3.0-or-later
// What `vertan run` costs over `vertan program` of the same chip: a 512 KiB
// EPROM programmed and verified from the same image, against the emulator
// pacing every byte at the line's rate, once by `program` and once by `run`
// of a job with a serial number (the job and the image checked, the record
// opened, the number reserved, put in and recorded with the digests of what
// was programmed). Each round gives both a blank chip; the ratio of the
// wall times is printed per round and over all.
//
// Usage: run_bench [--kib N] [--rounds N] [--burst N]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench_report.h"
#include "bench_units.h"

namespace {

constexpr uint8_t kFamily = 0;
constexpr uint8_t kDevice = 9;

// `vertan args...` in `dir` with standard input and output on /dev/null.
bench::ProcessRun RunQuiet(const std::string& vertan, const std::string& dir, const std::vector<std::string>& args) {
    const int saved = dup(0);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
    const bench::ProcessRun r = bench::RunVertan(vertan, dir, args);
    dup2(saved, 0);
    close(saved);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    long kib = 512;
    int rounds = 1, burst = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--burst") == 0) burst = std::max(1, std::atoi(argv[i + 1]));
    }
    if (kib < 4 || kib > 1024) kib = 512;
    bench::Report report("run_bench");
    const std::string vertan = bench::VertanBinary();
    const std::string dir = bench::MakeBenchFolder(kib);
    if (vertan.empty() || dir.empty()) {
        report.Fail("no vertan binary or no folder");
        return report.Finish();
    }
    bench::PacedUnit unit;
    std::string error;
    if (!unit.Start(dir + "/prgplus.lst", burst, &error)) {
        report.Fail("%s", error.c_str());
        std::filesystem::remove_all(dir);
        return report.Finish();
    }
    std::ofstream(dir + "/vertan.ports") << unit.Pty.SlavePath << "\n";
    std::vector<uint8_t> image(static_cast<std::size_t>(kib * 1024));
    std::mt19937 rng(11);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    std::ofstream(dir + "/fw.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string last = std::to_string(kib * 1024 - 4);
    char address[16];
    std::snprintf(address, sizeof address, "%lX", kib * 1024 - 4);
    if (bench::RunVertan(
            vertan, dir,
            {"job", "new", "job.toml", "-c", "BENCH", "-f", "fw.bin", "--serial", std::string(address) + ":4:le"})
            .Status != 0) {
        report.Fail("the job could not be made");
        std::filesystem::remove_all(dir);
        return report.Finish();
    }
    report.Say("run_bench: %ld KiB EPROM, program + verify, paced at the line's rate, FIFO burst %d\n\n", kib, burst);
    double programSum = 0, runSum = 0;
    for (int round = 1; round <= rounds; ++round) {
        unit.Sim->SetMemory(kFamily, kDevice, std::vector<uint8_t>(image.size(), 0xFF));
        const bench::ProcessRun p = RunQuiet(vertan, dir, {"program", "-c", "BENCH", "-f", "fw.bin", "-q"});
        unit.Sim->SetMemory(kFamily, kDevice, std::vector<uint8_t>(image.size(), 0xFF));
        const bench::ProcessRun r =
            RunQuiet(vertan, dir, {"run", "job.toml", "--db", "sqlite:" + dir + "/production.sqlite"});
        // Both verify what they programmed: status 0 is a chip that holds it.
        if (p.Status != 0) report.Fail("round %d: vertan program ended with status %d", round, p.Status);
        if (r.Status != 0) report.Fail("round %d: vertan run ended with status %d", round, r.Status);
        programSum += p.Wall;
        runSum += r.Wall;
        report.Say("round %d: program %.3f s, run %.3f s: run / program = %.4f (%+.3f %%)\n", round, p.Wall, r.Wall,
                   r.Wall / p.Wall, 100.0 * (r.Wall / p.Wall - 1));
    }
    report.Say("\nall rounds: run / program = %.4f (%+.3f %%)\n", runSum / programSum,
               100.0 * (runSum / programSum - 1));
    std::filesystem::remove_all(dir);
    return report.Finish();
}
