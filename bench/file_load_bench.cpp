// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of the command line loading a full buffer from a text file:
// the real binary, `vertan verify -c BENCH -f FILE`, on a 16 MiB image
// (the whole page limit) written as Intel HEX and as S-records, and on a
// 4 KiB binary for the process's own floor. The chip BENCH is as large as
// the image, so that the whole file is taken. The port names no device, so
// the run ends (status 3) right after the file is loaded; any other end (a
// file that did not load or was refused ends with status 2) fails the
// benchmark, which then prints no figure.
//
// The figure is the process's peak resident set (wait4's ru_maxrss), set
// against the bound of 1.5 times the buffer plus 8 MB. The process is
// started with posix_spawn, so that no copy of this program's own memory
// is counted as the child's. A peak over the bound is printed as such, and
// the benchmark then exits 1 too.
//
// Usage: file_load_bench [--mib N]   (image size, 1 to 16 MiB; default 16)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "bench_units.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "buffer/srec_file.h"

extern char** environ;

namespace {

constexpr double kMB = 1e6;

// The image, one 4096-byte page at a time.
std::vector<uint8_t> Page(int index) {
    std::mt19937 rng(static_cast<unsigned>(index) + 1);
    std::vector<uint8_t> page(kPageSize);
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    return page;
}

bool WriteHex(const std::string& path, int pages) {
    std::ofstream out(path, std::ios::binary);
    uint16_t address = 0;
    for (int i = 0; i < pages; ++i) {
        std::string text = HexAddressRecordBefore(i, pages);
        WriteHexPage(Page(i).data(), address, text);
        out << text;
    }
    out << kHexEndRecord << "\r\n";
    return static_cast<bool>(out);
}

bool WriteSrec(const std::string& path, int pages) {
    std::ofstream out(path, std::ios::binary);
    const int addressBytes = SrecAddressBytes(static_cast<uint32_t>(pages) * kPageSize - 1);
    out << SrecHeaderRecord();
    uint32_t records = 0;
    for (int i = 0; i < pages; ++i) {
        std::string text;
        AppendSrecData(static_cast<uint32_t>(i) * kPageSize, Page(i).data(), kPageSize, addressBytes, text, &records);
        out << text;
    }
    out << SrecTailRecords(records, addressBytes);
    return static_cast<bool>(out);
}

struct Peak {
    int Status = -1;
    double Bytes = 0;  // peak resident set
};

// `vertan verify -c BENCH -f file` in dir; with piped, `-f -` with the file
// on standard input.
Peak Load(const std::string& vertan, const std::string& dir, const std::string& file, bool piped) {
    std::vector<std::string> args = {"vertan", "verify", "-c", "BENCH", "-f", piped ? "-" : file, "-q"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const std::string input = dir + "/" + file;
    if (piped) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Peak peak;
    const int failed = posix_spawn(&pid, vertan.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return peak;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peak.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peak.Bytes = static_cast<double>(usage.ru_maxrss) * 1024;
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    long mib = 16;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtol(argv[i + 1], nullptr, 10);
    if (mib < 1 || mib > 16) mib = 16;
    bench::Report report("file_load_bench");
    const std::string vertan = bench::VertanBinary();
    if (vertan.empty()) {
        report.Fail("no vertan binary beside the benchmark");
        return report.Finish();
    }
    // A chip of the image's size: a smaller one makes vertan refuse the file.
    const std::string dir = bench::MakeBenchFolder(mib * 1024);
    if (dir.empty()) {
        report.Fail("no working folder");
        return report.Finish();
    }
    std::ofstream(dir + "/vertan.ports") << "/dev/vertan-bench-no-such-device\n";

    const int pages = static_cast<int>(mib * 1024 * 1024 / kPageSize);
    const double buffer = static_cast<double>(pages) * kPageSize;
    const double bound = 1.5 * buffer + 8 * kMB;
    std::ofstream(dir + "/small.bin", std::ios::binary).write(reinterpret_cast<const char*>(Page(0).data()), kPageSize);
    if (!WriteHex(dir + "/image.hex", pages) || !WriteSrec(dir + "/image.s19", pages)) {
        report.Fail("cannot write the files in %s", dir.c_str());
        std::filesystem::remove_all(dir);
        return report.Finish();
    }

    report.Say(
        "file_load_bench: peak memory of vertan loading a %ld MiB image into a %ld MiB chip; bound 1.5 x buffer + "
        "8 MB = %.1f MB\n\n",
        mib, mib, bound / kMB);
    bool within = true;
    const struct {
        const char* Name;
        const char* File;
        bool Piped;
    } rows[] = {
        {"binary, 4 KiB (the floor)", "small.bin", false},
        {"Intel HEX", "image.hex", false},
        {"S-record", "image.s19", false},
        {"Intel HEX, standard input", "image.hex", true},
        {"S-record, standard input", "image.s19", true},
    };
    for (const auto& row : rows) {
        const Peak peak = Load(vertan, dir, row.File, row.Piped);
        if (peak.Status != 3) {
            report.Fail("%s: vertan ended with status %d where a loaded file ends with 3 (no unit)", row.Name,
                        peak.Status);
            continue;
        }
        const double size = static_cast<double>(std::filesystem::file_size(dir + "/" + row.File));
        const bool under = peak.Bytes <= bound;
        report.Say("%-26s file %7.1f MB   peak %6.1f MB   %s\n", row.Name, size / kMB, peak.Bytes / kMB,
                   under ? "within the bound" : "OVER THE BOUND");
        within = within && under;
    }
    std::filesystem::remove_all(dir);
    const int status = report.Finish();
    return status != 0 ? status : within ? 0 : 1;
}
