// SPDX-License-Identifier: GPL-3.0-or-later
// What waiting for a unit block by block costs a host on this machine at
// the least: a child process that does nothing but write a block to a
// pseudo-terminal and read its answer in one blocking read that the driver
// ends when the whole answer is there (VMIN), block after block, while a
// peer thread on the other side answers each block once the line could
// have carried it and its answer. No program that waits for every answer
// before the next block (as the unit's protocol has it) can do with fewer
// system calls or wake-ups, so its CPU share is the floor of the CPU share
// of programming on this machine: the pseudo-terminal's write, the wake-up
// and the read, as the kernel and the machine under it charge them. (The
// blocking read has no time bound, which a program talking to a unit that
// may fall silent needs: vertan waits in poll, a system call more.)
#pragma once

#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace bench {

struct HostFloor {
    bool Ok = false;
    double Wall = 0, Cpu = 0;  // of the child, in seconds
    long Sleeps = 0;           // its voluntary context switches
    int Blocks = 0;
    double Share() const { return Wall > 0 ? Cpu / Wall : 0; }
    double MicrosecondsPerBlock() const { return Blocks > 0 ? 1e6 * Cpu / Blocks : 0; }
};

// blocks of blockBytes each, answered by answerBytes, paced at baud.
inline HostFloor MeasureHostFloor(int blocks, int blockBytes, int answerBytes, int baud) {
    HostFloor f;
    f.Blocks = blocks;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return f;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = static_cast<cc_t>(answerBytes);
    t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);

    std::thread peer([&] {
        std::vector<unsigned char> in(static_cast<size_t>(blockBytes) * 2);
        const std::vector<unsigned char> answer(static_cast<size_t>(answerBytes), 0x55);
        for (int b = 0; b < blocks; ++b) {
            const auto start = std::chrono::steady_clock::now();
            for (int got = 0; got < blockBytes;) {
                const ssize_t n = read(master, in.data(), in.size());
                if (n <= 0) return;
                got += static_cast<int>(n);
            }
            std::this_thread::sleep_until(start + (blockBytes + answerBytes) * byteTime);
            if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
        }
    });

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // One alarm for the whole run, so that a peer gone wrong ends the
        // child instead of leaving it in a read.
        alarm(static_cast<unsigned>(blocks / 10 + 60));
        std::vector<unsigned char> block(static_cast<size_t>(blockBytes), 0xA5), in(256);
        for (int b = 0; b < blocks; ++b) {
            if (write(slave, block.data(), block.size()) != static_cast<ssize_t>(block.size())) _exit(1);
            if (read(slave, in.data(), in.size()) != answerBytes) _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0) wait4(pid, &status, 0, &usage);
    f.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(slave);  // ends a peer still waiting for a block
    peer.join();
    close(master);
    f.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.Sleeps = usage.ru_nvcsw;
    f.Ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

}  // namespace bench
