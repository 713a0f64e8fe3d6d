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
//  (d) after programming, the same figure for a bare host (host_floor.h):
//      a child process that has the same exchange with the same emulator
//      again (the wire of vertan's run, into an erased chip), each turn of
//      its bytes in one write and each answer in one blocking read, nothing
//      else. What the machine charges for that is the floor under (c) for
//      programming; vertan's CPU share ÷ the bare host's is printed beside.
// Beside each figure stands the machine's load average (/proc/loadavg) as
// the run ended: the CPU shares are small, and other work on the machine
// changes them. A run that fails (a status other than 0, a chip or a file
// other than the data, the unit left at 57600) prints no figure at all.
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

#include "bench_report.h"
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
    double Wall = 0, Line = 0, Floor = 0, User = 0, System = 0;
    long Sleeps = 0;  // voluntary context switches: each wait that slept
    std::size_t Exchanged = 0;
    std::vector<WireByte> Wire;  // the exchange, as the emulator took part in it
    std::string Load;            // the load average as the run ended
};

// Runs vertan with args in dir against the emulator; its figures. A run
// that fails is told to the report.
Figures RunVertan(ProgrammerSim& sim, const std::string& vertan, const std::string& dir,
                  const std::vector<std::string>& args, bench::Report& report) {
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
    f.Load = bench::LoadAverage();
    sim.WaitIdle();
    f.Wire = sim.Wire();
    f.Exchanged = f.Wire.size();
    f.Line = bench::LineTime(f.Wire);
    f.Floor = f.Line + (sim.Stats().FifoHoldSeconds - hold0);
    f.User = Seconds(usage.ru_utime);
    f.System = Seconds(usage.ru_stime);
    f.Sleeps = usage.ru_nvcsw;
    if (WIFSIGNALED(status))
        report.Fail("vertan %s was ended by signal %d", args[0].c_str(), WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report.Fail("vertan %s ended with status %d", args[0].c_str(), WEXITSTATUS(status));
    else if (sim.Baud() != 9600)
        report.Fail("vertan %s left the unit at %d baud", args[0].c_str(), sim.Baud());
    return f;
}

void Print(bench::Report& report, const char* what, const Figures& f) {
    const double cpu = f.User + f.System;
    report.Say("vertan %s as a process: %.3f s for %zu bytes exchanged; pure line time %.3f s, floor %.3f s\n", what,
               f.Wall, f.Exchanged, f.Line, f.Floor);
    report.Say("    ratio wall / line time = %.4f   (the model's floor %.4f)\n", f.Wall / f.Line, f.Floor / f.Line);
    report.Say("    CPU of the process (user %.3f s + system %.3f s) = %.2f %% of its wall time; %ld sleeps\n", f.User,
               f.System, 100.0 * cpu / f.Wall, f.Sleeps);
    report.Say("    load average %s\n\n", f.Load.c_str());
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
    bench::Report report("cli_bench");
    const std::string vertan = bench::VertanBinary();
    if (vertan.empty()) {
        report.Fail("no vertan binary beside the benchmark");
        return report.Finish();
    }
    const std::string dir = bench::MakeBenchFolder(kib);
    if (dir.empty()) {
        report.Fail("no working folder");
        return report.Finish();
    }
    bench::PacedUnit unit;
    std::string error;
    if (!unit.Start(dir + "/prgplus.lst", burst, &error)) {
        report.Fail("%s", error.c_str());
        std::filesystem::remove_all(dir);
        return report.Finish();
    }
    ProgrammerSim& sim = *unit.Sim;
    std::ofstream(dir + "/vertan.ports") << unit.Pty.SlavePath << "\n";
    std::vector<uint8_t> data(static_cast<size_t>(kib * 1024));
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::ofstream(dir + "/data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const std::vector<uint8_t> erased(data.size(), 0xFF);

    report.Say(
        "cli_bench: vertan read and program of a %ld KiB chip, paced, 57600 baud after the toggle, "
        "FIFO burst %d\n\n",
        kib, burst);
    if (only.empty() || only == "program") {
        // Programming into an erased chip, without the verify (the read
        // below is one).
        sim.SetMemory(kFamily, kDevice, erased);
        const Figures f =
            RunVertan(sim, vertan, dir, {"program", "-c", "BENCH", "-f", "data.bin", "--no-verify", "-q"}, report);
        if (sim.Memory(kFamily, kDevice) != data) report.Fail("the chip does not hold the file after programming");
        Print(report, "program", f);
        // A 4 KiB chunk is 51 blocks of 80 bytes and one of 16; each block
        // goes out with its count, its sum and the acknowledgement before it.
        const int blocks = static_cast<int>(kib) * 13;
        // The same exchange from the bare host, into an erased chip again;
        // only an exchange that worked is worth repeating.
        if (report.Failed()) {
            std::filesystem::remove_all(dir);
            return report.Finish();
        }
        sim.SetMemory(kFamily, kDevice, erased);
        sim.WaitIdle();
        sim.ClearWire();
        const bench::HostFloor bare = bench::MeasureHostFloor(unit.Pty.SlavePath, f.Wire, 9600, blocks);
        const std::string bareLoad = bench::LoadAverage();
        sim.WaitIdle();
        if (!bare.Ok)
            report.Fail("the bare host's exchange failed: %s", bare.Why.c_str());
        else if (sim.Memory(kFamily, kDevice) != data || sim.Baud() != 9600)
            report.Fail("the bare host's exchange left the unit other than vertan's run did");
        const double cpu = f.User + f.System;
        report.Say("vertan's CPU per block of 80 bytes: %.1f us\n", 1e6 * cpu / blocks);
        report.Say(
            "a bare host, the same exchange with the same emulator (%d blocks; each turn one write, each answer "
            "one blocking read):\n    %.3f s; CPU %.1f us a block = %.2f %% of its wall time; %ld sleeps\n"
            "    load average %s\n",
            blocks, bare.Wall, bare.MicrosecondsPerBlock(), 100.0 * bare.Share(), bare.Sleeps, bareLoad.c_str());
        report.Say("vertan / bare host: CPU share %.2f, CPU time %.2f\n\n", (cpu / f.Wall) / bare.Share(),
                   cpu / bare.Cpu);
    }
    if (only.empty() || only == "read") {
        sim.SetMemory(kFamily, kDevice, data);
        const Figures f = RunVertan(sim, vertan, dir, {"read", "-c", "BENCH", "-f", "dump.bin", "-q"}, report);
        std::ifstream in(dir + "/dump.bin", std::ios::binary);
        const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (back != data) report.Fail("the file read differs from the chip");
        Print(report, "read", f);
    }
    std::filesystem::remove_all(dir);
    return report.Finish();
}
