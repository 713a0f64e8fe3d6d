// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks of the vertan process share: the line time of a
// recorded wire, the binary beside the benchmark, a working folder with a
// one-chip catalogue, and paced emulators on pseudo-terminals.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "programmer_sim.h"
#include "sim_pty.h"

namespace bench {

// The line time of a recorded wire: bytes at 9600 until the reply to the
// first speed toggle, at 57600 after it (the toggle back leaves at 57600).
inline double LineTime(const std::vector<WireByte>& wire) {
    double seconds = 0;
    int baud = 9600;
    std::vector<uint8_t> packet;
    bool toggled = false;
    for (const WireByte& w : wire) {
        seconds += 10.0 / baud;
        if (w.Dir == WireDir::HostToSim) {
            packet.push_back(w.Byte);
            if (packet.size() > 10) packet.erase(packet.begin());
        } else if (!toggled && packet.size() == 10 && packet[0] == 0x07 && (packet[1] & 0x0F) == 4 && w.Byte == 0x55) {
            toggled = true;
            baud = 57600;
        }
    }
    return seconds;
}

// The vertan binary of the build the benchmark belongs to; empty when it
// is not there.
inline std::string VertanBinary() {
    const std::string path =
        (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "vertan").string();
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// A fresh folder under /tmp with a catalogue of one chip, "BENCH", of
// `kib` KiB, family 0 (a UV EPROM) and device code 9.
inline std::string MakeBenchFolder(long kib) {
    char tmpl[] = "/tmp/vertan-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return {};
    const std::string dir = tmpl;
    std::ofstream(dir + "/prgplus.lst") << "0 9 " << kib << " 1 1 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 BENCH\r\n";
    std::ofstream(dir + "/schf.lst") << "Bench                         BENCH       BENCH\r\n";
    return dir;
}

// An emulator on a pseudo-terminal of its own, pacing every byte at the
// line's rate, its wire recorded, nothing slow but the line.
struct PacedUnit {
    SimPty Pty;
    std::unique_ptr<ProgrammerSim> Sim;

    // False with the reason in *error.
    bool Start(const std::string& catalogue, int burst, std::string* error) {
        if (!OpenSimPty(Pty, error)) return false;
        SimOptions options;
        options.CataloguePath = catalogue;
        options.StartBaud = 9600;
        options.Pace = true;
        options.PaceBurst = burst;
        options.RecordWire = true;
        options.Timings = FastSimTimings();
        Sim = std::make_unique<ProgrammerSim>(options);
        if (!Sim->LoadCatalogue(error)) return false;
        Sim->Start(Pty.Master, SimLine::Kind::PtyMaster);
        return true;
    }
    ~PacedUnit() {
        if (Sim) Sim->Stop();
        CloseSimPty(Pty);
    }
};

// A run of the vertan process: its wall time (fork to exit), CPU time
// (user and system) and exit status.
struct ProcessRun {
    double Wall = 0, Cpu = 0;
    int Status = -1;
};

// Runs `vertan args...` in `dir`, standard output to /dev/null.
inline ProcessRun RunVertan(const std::string& vertan, const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"vertan"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
        execv(vertan.c_str(), raw.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ProcessRun r;
    r.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    r.Cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace bench
