// SPDX-License-Identifier: GPL-3.0-or-later
// How close `vertan read` and `vertan program` come to the line as whole
// processes: the real binary started in a working folder, reading a 512 KiB
// chip into a file and programming it from one, against the emulator on a
// pseudo-terminal pacing every byte at the line's rate. The command line
// starts at 9600 baud, selects the chip, raises the line to 57600 through
// the speed toggle, does its work, and puts the line back to 9600, as it
// always does.
//
//  (a) the process's wall time (fork to exit: start-up, catalogue, link,
//      the operation, file, shutdown) against the pure line time of every
//      byte exchanged both ways (10 bits per byte, at the speed each byte
//      went at), as a ratio;
//  (b) the floor of that ratio for the emulator's model of the receiving
//      side: with bytes handed over singly the line time itself; with the
//      FIFO model, the line time and the FIFO timeouts the program's side
//      had to wait for (what the exchange takes with host and unit taking
//      no time);
//  (c) the process's CPU time (user and system, from wait4) as a share of
//      its wall time, and how often it slept (its voluntary context
//      switches: each is a wake-up);
//  (d) after programming, the same figure for a bare host on this machine
//      (host_floor.h): as many blocks of the same size, each written,
//      and its answer read in one blocking read, nothing else. What the
//      machine charges for that is the floor under (c) for programming.
// ops_bench measures the same operations inside the screen program's routines.
//
// Usage: cli_bench [--kib N] [--burst N] [--only read|program]
//   --kib N    chip size in KiB (default 512)
//   --burst N  bytes the receiving side is handed at once (default 8; 1
//              hands over every byte alone)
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
#include "host_floor.h"
#include "programmer_sim.h"
#include "sim_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kFamily = 0;
constexpr uint8_t kDevice = 9;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct Figures {
    bool Ok = false;
    double Wall = 0, Line = 0, Floor = 0, User = 0, System = 0;
    long Sleeps = 0;  // voluntary context switches: each wait that slept
    std::size_t Exchanged = 0;
};

// Runs vertan with args in dir against the emulator; its figures.
Figures RunVertan(ProgrammerSim& sim, const std::string& vertan, const std::string& dir,
                  const std::vector<std::string>& args) {
    Figures f;
    sim.WaitIdle();
    sim.ClearWire();
    const double hold0 = sim.Stats().FifoHoldSeconds;
    std::fflush(stdout);  // not twice, through the child
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        std::vector<char*> argv{const_cast<char*>("vertan")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(vertan.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.Wall = std::chrono::duration<double>(Clock::now() - t0).count();
    sim.WaitIdle();
    const std::vector<WireByte> wire = sim.Wire();
    f.Exchanged = wire.size();
    f.Line = bench::LineTime(wire);
    f.Floor = f.Line + (sim.Stats().FifoHoldSeconds - hold0);
    f.User = Seconds(usage.ru_utime);
    f.System = Seconds(usage.ru_stime);
    f.Sleeps = usage.ru_nvcsw;
    f.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && sim.Baud() == 9600;
    if (!f.Ok) std::fprintf(stderr, "cli_bench: vertan %s ended with status %d\n", args[0].c_str(), status);
    return f;
}

void Print(const char* what, const Figures& f) {
    const double cpu = f.User + f.System;
    std::printf("vertan %s as a process: %.3f s for %zu bytes exchanged; pure line time %.3f s, floor %.3f s\n", what,
                f.Wall, f.Exchanged, f.Line, f.Floor);
    std::printf("    ratio wall / line time = %.4f   (the model's floor %.4f)\n", f.Wall / f.Line, f.Floor / f.Line);
    std::printf("    CPU of the process (user %.3f s + system %.3f s) = %.2f %% of its wall time; %ld sleeps\n\n",
                f.User, f.System, 100.0 * cpu / f.Wall, f.Sleeps);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    long kib = 512;
    int burst = 8;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kib") == 0) kib = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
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
    std::ofstream(dir + "/data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    sim.Start(pty.Master, SimLine::Kind::PtyMaster);

    std::printf(
        "cli_bench: vertan read and program of a %ld KiB chip, paced, 57600 baud after the toggle, "
        "FIFO burst %d\n\n",
        kib, burst);
    bool ok = true;
    if (only.empty() || only == "program") {
        // Programming into an erased chip, without the verify (the read
        // below is one).
        const Figures f =
            RunVertan(sim, vertan, dir, {"program", "-c", "BENCH", "-f", "data.bin", "--no-verify", "-q"});
        Print("program", f);
        // A 4 KiB chunk is 51 blocks of 80 bytes and one of 16; each block
        // goes out with its count, its sum and the acknowledgement before it.
        const int blocks = static_cast<int>(kib) * 13;
        const bench::HostFloor bare = bench::MeasureHostFloor(blocks, 83, 4, 57600);
        std::printf("vertan's CPU per block of 80 bytes: %.1f us\n", 1e6 * (f.User + f.System) / blocks);
        std::printf(
            "a bare host on this machine (%d blocks of 83 bytes, each written and its 4-byte answer read in one "
            "blocking read):\n    CPU %.1f us a block = %.2f %% of its wall time; %ld sleeps\n\n",
            blocks, bare.MicrosecondsPerBlock(), 100.0 * bare.Share(), bare.Sleeps);
        std::fflush(stdout);
        ok = ok && bare.Ok;
        const bool right = sim.Memory(kFamily, kDevice) == data;
        if (!right) std::fprintf(stderr, "cli_bench: the chip does not hold the file after programming\n");
        ok = ok && f.Ok && right;
    }
    if (only.empty() || only == "read") {
        sim.SetMemory(kFamily, kDevice, data);
        const Figures f = RunVertan(sim, vertan, dir, {"read", "-c", "BENCH", "-f", "dump.bin", "-q"});
        Print("read", f);
        std::ifstream in(dir + "/dump.bin", std::ios::binary);
        const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (back != data) std::fprintf(stderr, "cli_bench: the file read differs from the chip\n");
        ok = ok && f.Ok && back == data;
    }

    sim.Stop();
    CloseSimPty(pty);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
