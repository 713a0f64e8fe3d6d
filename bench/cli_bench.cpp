// SPDX-License-Identifier: GPL-3.0-or-later
// How close `vertan read` comes to the line as a whole process: the real
// binary started in a working folder, reading a 512 KiB chip into a file,
// against the emulator on a pseudo-terminal pacing every byte at the line's
// rate. The command line starts at 9600 baud, selects the chip, raises the
// line to 57600 through the speed toggle, reads, and puts the line back to
// 9600, as it always does.
//
//  (a) the process's wall time (fork to exit: start-up, catalogue, link,
//      read, file, shutdown) against the pure line time of every byte
//      exchanged both ways (10 bits per byte, at the speed each byte went
//      at), as a ratio;
//  (b) the process's CPU time (user and system, from wait4) as a share of
//      its wall time.
// ops_bench measures the same read inside the screen program's routines.
//
// Usage: cli_bench [--kib N] [--burst N]
//   --kib N    chip size in KiB (default 512)
//   --burst N  bytes the receiving side is handed at once (default 8)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_units.h"
#include "programmer_sim.h"
#include "sim_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kFamily = 0;
constexpr uint8_t kDevice = 9;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    long kib = 512;
    int burst = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    }
    if (kib < 4 || kib > 1024) kib = 512;
    if (burst < 1) burst = 1;
    const std::string vertan =
        (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "vertan").string();
    if (access(vertan.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "cli_bench: no %s\n", vertan.c_str());
        return 1;
    }

    char tmpl[] = "/tmp/vertan-cli-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string dir = tmpl;
    std::ofstream(dir + "/prgplus.lst") << "0 9 " << kib << " 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 BENCH\r\n";
    std::ofstream(dir + "/schf.lst") << "Bench                         BENCH       BENCH\r\n";

    SimPty pty;
    std::string error;
    if (!OpenSimPty(pty, &error)) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(dir + "/vertan.ports") << pty.SlavePath << "\n";

    SimOptions options;
    options.CataloguePath = dir + "/prgplus.lst";
    options.StartBaud = 9600;
    options.Pace = true;
    options.PaceBurst = burst;
    options.RecordWire = true;
    options.Timings = FastSimTimings();  // the line's time only
    ProgrammerSim sim(options);
    if (!sim.LoadCatalogue(&error)) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> data(static_cast<size_t>(kib * 1024));
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    sim.SetMemory(kFamily, kDevice, data);
    sim.Start(pty.Master, SimLine::Kind::PtyMaster);

    std::printf("cli_bench: vertan read of a %ld KiB chip, paced, 57600 baud after the toggle, FIFO burst %d\n\n", kib,
                burst);
    std::fflush(stdout);  // not twice, through the child
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        execl(vertan.c_str(), "vertan", "read", "-c", "BENCH", "-f", "dump.bin", "-q", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    sim.WaitIdle();
    const std::vector<WireByte> wire = sim.Wire();
    const double line = bench::LineTime(wire);
    const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);

    std::ifstream in(dir + "/dump.bin", std::ios::binary);
    const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && back == data && sim.Baud() == 9600;

    std::printf("vertan read as a process: %.3f s for %zu bytes exchanged; pure line time %.3f s\n", wall, wire.size(),
                line);
    std::printf("    ratio wall / line time = %.4f\n", wall / line);
    std::printf("    CPU of the process (user %.3f s + system %.3f s) = %.2f %% of its wall time\n",
                Seconds(usage.ru_utime), Seconds(usage.ru_stime), 100.0 * cpu / wall);
    if (!ok) std::fprintf(stderr, "cli_bench: the run failed (status %d) or the file differs from the chip\n", status);

    sim.Stop();
    CloseSimPty(pty);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
