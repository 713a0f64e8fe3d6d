// SPDX-License-Identifier: GPL-3.0-or-later
// What an exchange with the unit costs a host on this machine at the least:
// a child process that does nothing but the exchange a vertan run had with
// the emulator, again, against the same emulator on the same
// pseudo-terminal, paced the same way. The bytes come from the wire the
// emulator recorded: each turn of the host's bytes goes out in one write,
// and the unit's answer to it is taken by one blocking read that the driver
// ends when the whole answer is there (VMIN; in reads of 255 bytes at most
// for a longer answer). Where the unit took the speed toggle the child sets
// the other speed on its side, as every host must. The unit's protocol waits
// for every answer before the next turn, so no host does with fewer system
// calls: what the machine charges for them, with the emulator handing bytes
// over one by one or as a receive FIFO does, is the floor under the CPU of
// the vertan run whose wire it is. (The blocking read has no time bound,
// which a program talking to a unit that may fall silent needs: vertan waits
// in poll, a system call more.)
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_units.h"
#include "sim_line.h"

namespace bench {

// One turn of an exchange: the host's bytes, then how many the unit sends
// back, and the line speed the host sets once it has them (0: unchanged).
struct HostTurn {
    std::vector<uint8_t> Send;
    int Answer = 0;
    int BaudAfter = 0;
};

// Whether bytes end with a speed-toggle packet: ten bytes from the start
// byte, operation 4, their sum right.
inline bool EndsWithTogglePacket(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 10) return false;
    const uint8_t* p = bytes.data() + bytes.size() - 10;
    uint8_t sum = 0;
    for (int i = 1; i <= 8; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return p[0] == 0x07 && (p[1] & 0x0F) == 4 && p[9] == sum;
}

// The turns of a recorded wire that started at startBaud. A turn that ends
// with a speed-toggle packet and is answered by its acceptance alone (the
// unit sends nothing more before it changes its speed) ends with the other
// speed.
inline std::vector<HostTurn> TurnsOf(const std::vector<WireByte>& wire, int startBaud) {
    std::vector<HostTurn> turns;
    std::vector<uint8_t> firstAnswer;
    for (const WireByte& w : wire) {
        if (w.Dir == WireDir::HostToSim) {
            if (turns.empty() || turns.back().Answer > 0) {
                turns.emplace_back();
                firstAnswer.push_back(0);
            }
            turns.back().Send.push_back(w.Byte);
            continue;
        }
        if (turns.empty()) continue;  // nothing the host asked for
        if (turns.back().Answer++ == 0) firstAnswer.back() = w.Byte;
    }
    int baud = startBaud;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (turns[i].Answer != 1 || firstAnswer[i] != 0x55 || !EndsWithTogglePacket(turns[i].Send)) continue;
        baud = baud == 57600 ? 9600 : 57600;
        turns[i].BaudAfter = baud;
    }
    return turns;
}

struct HostFloor {
    bool Ok = false;
    double Wall = 0, Cpu = 0;  // of the child, in seconds
    long Sleeps = 0;           // its voluntary context switches
    int Blocks = 0;
    std::string Why;  // what went wrong, when not Ok
    double Share() const { return Wall > 0 ? Cpu / Wall : 0; }
    double MicrosecondsPerBlock() const { return Blocks > 0 ? 1e6 * Cpu / Blocks : 0; }
};

namespace host_floor_detail {

inline speed_t SpeedCode(int baud) { return baud == 57600 ? B57600 : B9600; }

// The child's whole work; its exit status: 0 done, 1 a write or a read
// failed, 2 the port could not be opened or set.
inline int Replay(const char* port, const std::vector<HostTurn>& turns, int startBaud) {
    const int fd = open(port, O_RDWR | O_NOCTTY);
    if (fd < 0) return 2;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return 2;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, SpeedCode(startBaud));
    cfsetospeed(&t, SpeedCode(startBaud));
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = 1;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return 2;
    int vmin = 1;
    unsigned char in[4096 + 16];
    for (const HostTurn& turn : turns) {
        if (write(fd, turn.Send.data(), turn.Send.size()) != static_cast<ssize_t>(turn.Send.size())) return 1;
        for (int got = 0; got < turn.Answer;) {
            const int want = turn.Answer - got < 255 ? turn.Answer - got : 255;
            if (want != vmin) {
                t.c_cc[VMIN] = static_cast<cc_t>(want);
                if (tcsetattr(fd, TCSANOW, &t) != 0) return 2;
                vmin = want;
            }
            const ssize_t n = read(fd, in, static_cast<size_t>(want));
            if (n <= 0) return 1;
            got += static_cast<int>(n);
        }
        if (turn.BaudAfter != 0) {
            cfsetispeed(&t, SpeedCode(turn.BaudAfter));
            cfsetospeed(&t, SpeedCode(turn.BaudAfter));
            if (tcsetattr(fd, TCSANOW, &t) != 0) return 2;
        }
    }
    close(fd);
    return 0;
}

}  // namespace host_floor_detail

// The exchange of `wire` (begun at startBaud) again, from a child process on
// port; blocks is the number of data blocks in it, for the figure per block.
// Ok only when every turn was written and answered in full; whether the
// unit ended as the recorded run left it is the caller's to check.
inline HostFloor MeasureHostFloor(const std::string& port, const std::vector<WireByte>& wire, int startBaud,
                                  int blocks) {
    HostFloor f;
    f.Blocks = blocks;
    const std::vector<HostTurn> turns = TurnsOf(wire, startBaud);
    if (turns.empty()) return f;
    // One alarm for the whole run, twice the line time and a minute, so
    // that an answer that never comes whole ends the child instead of
    // leaving it in a read.
    const unsigned limit = static_cast<unsigned>(2 * LineTime(wire)) + 60;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(limit);
        _exit(host_floor_detail::Replay(port.c_str(), turns, startBaud));
    }
    int status = 0;
    rusage usage{};
    if (pid > 0) wait4(pid, &status, 0, &usage);
    f.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.Sleeps = usage.ru_nvcsw;
    f.Ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (pid <= 0)
        f.Why = "no child process";
    else if (WIFSIGNALED(status))
        f.Why = WTERMSIG(status) == SIGALRM ? "an answer did not come whole in time"
                                            : "ended by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) == 2)
        f.Why = "the port could not be opened or set";
    else if (WEXITSTATUS(status) != 0)
        f.Why = "a write or a read failed";
    return f;
}

}  // namespace bench
