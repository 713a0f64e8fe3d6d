// SPDX-License-Identifier: GPL-3.0-or-later
// What a benchmark prints. Its figures are gathered while it works and
// written to standard output only when all of its work succeeded: a run
// that failed, a chip left other than the image, a file that did not load,
// a line that lost bytes. Otherwise each failure is said on stderr as it is
// found, standard output gets nothing, and the benchmark exits 1, so that
// no figure stands without the work it claims to measure behind it.
//
//     bench::Report report("cli_bench");
//     report.Say("ratio %.4f\n", ratio);
//     if (!right) report.Fail("the chip does not hold the file");
//     return report.Finish();
#pragma once

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

class Report {
public:
    explicit Report(std::string name) : name_(std::move(name)) {}

    // Appends figures (printf's format), printed by Finish if nothing failed.
    __attribute__((format(printf, 2, 3))) void Say(const char* format, ...) {
        va_list args;
        va_start(args, format);
        Append(figures_, format, args);
        va_end(args);
    }

    // Marks the work as failed and says why on stderr now ("NAME: why").
    __attribute__((format(printf, 2, 3))) void Fail(const char* format, ...) {
        std::string why;
        va_list args;
        va_start(args, format);
        Append(why, format, args);
        va_end(args);
        std::fprintf(stderr, "%s: %s\n", name_.c_str(), why.c_str());
        failed_ = true;
    }

    bool Failed() const { return failed_; }

    // The exit status: 0 with the figures printed, 1 with none.
    int Finish() {
        if (failed_) {
            std::fprintf(stderr, "%s: the work failed; no figures\n", name_.c_str());
            return 1;
        }
        std::fwrite(figures_.data(), 1, figures_.size(), stdout);
        std::fflush(stdout);
        return 0;
    }

private:
    static void Append(std::string& to, const char* format, va_list args) {
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, again);
        va_end(again);
        if (n <= 0) return;
        const std::size_t at = to.size();
        to.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(to.data() + at, static_cast<std::size_t>(n) + 1, format, args);
        to.resize(at + static_cast<std::size_t>(n));
    }

    std::string name_;
    std::string figures_;
    bool failed_ = false;
};

// The machine's load average as /proc/loadavg has it now (over 1, 5 and 15
// minutes), to print beside figures that a busy machine changes.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

}  // namespace bench
