// SPDX-License-Identifier: GPL-3.0-or-later
// vertan-sim: the emulated programmer on a pseudo-terminal or a serial device.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chips/data_files.h"
#include "link/wait_time.h"
#include "programmer_sim.h"
#include "sim_pty.h"
#include "sim_replay.h"

namespace {

const char kUsage[] =
    "Usage: vertan-sim [options]\n"
    "\n"
    "Emulates the programmer unit on a serial line, speaking its protocol byte\n"
    "for byte: command packets, replies, status and data blocks with their sums\n"
    "and acknowledgements, and the speed toggle between 9600 and 57600 baud.\n"
    "It keeps one memory per chip type of the chip list it reads.\n"
    "\n"
    "Line (one of):\n"
    "  --link PATH          create a pseudo-terminal and make PATH a symbolic link\n"
    "                       to its slave side (default ./sim-tty); name PATH in\n"
    "                       \"vertan.ports\" to point COM1 or COM2 at it. The link is\n"
    "                       removed when vertan-sim ends.\n"
    "  --device DEV         serve a real serial device instead (for a null-modem\n"
    "                       cable to the machine running vertan), e.g. /dev/ttyUSB0\n"
    "\n"
    "Chips:\n"
    "  --catalogue FILE     chip list to read (default: prgplus.lst where vertan\n"
    "                       finds it: the working folder, $VERTAN_DATA, the\n"
    "                       installed data folder)\n"
    "  --pattern SEED       memories start with a pattern from SEED instead of\n"
    "                       erased (all FF)\n"
    "\n"
    "Timing:\n"
    "  --speed BAUD         speed at start, 9600 (default) or 57600\n"
    "  --pace               send and take bytes at the line's byte rate\n"
    "                       (10 bits per byte) instead of as fast as possible\n"
    "  --burst N            with --pace, hand bytes over N at a time, as a\n"
    "                       receive FIFO does (default 1)\n"
    "  --latency MS         hand the bytes for the program over as a USB serial\n"
    "                       adapter does: in packets of up to 62 bytes, each when\n"
    "                       it is full or when the latency timer of MS ms expires\n"
    "                       (16 on common adapters, 1 in low latency; default 0:\n"
    "                       at once)\n"
    "  --fast               slow operations take no time\n"
    "  --erase-ms N         time of an erase (default 300)\n"
    "  --blank-ms N         time of a blank check per 4096 units (default 20)\n"
    "  --ramtest-ms N       time of a RAM test per 4096 units (default 30)\n"
    "  --security-ms N      time to set the security bit (default 100)\n"
    "  --program-ms N       time to program one data block (default 2)\n"
    "  --block-attempts N   failed data blocks after which programming is given\n"
    "                       up (default 3); 0 gives up only after the block wait\n"
    "                       of 3 s without a block\n"
    "\n"
    "Faults (COUNT of the next occurrences):\n"
    "  --refuse COUNT       refuse valid packets (reply 01)\n"
    "  --no-reply COUNT     give no reply to packets\n"
    "  --no-block COUNT     accept packets but send nothing after them\n"
    "  --bad-sum COUNT      send blocks with a wrong sum\n"
    "  --flip-out COUNT     flip one bit of a block sent\n"
    "  --drop-out COUNT     lose one byte of a block sent\n"
    "  --heavy-noise COUNT  corrupt several bytes of a block sent (--noise-bytes)\n"
    "  --noise-bytes N      bytes corrupted by heavy noise (default 3)\n"
    "  --flip-in COUNT      hear one byte of a packet or data block wrong\n"
    "  --drop-in COUNT      lose one byte of a packet or data block\n"
    "  --negative COUNT     give negative verdicts (not ready, not blank, ...)\n"
    "  --sum-collision COUNT  change two bytes of a data block sent so that its\n"
    "                       sum still matches (what the 8-bit sum cannot catch)\n"
    "  --write-error ADDR   programming fails at this address (hex; repeatable)\n"
    "  --ram-fault ADDR     the RAM test of a range holding ADDR fails (hex)\n"
    "  --random KIND=P,...  inject faults at random, each kind with probability P\n"
    "                       per occasion; kinds: refuse no-reply no-block bad-sum\n"
    "                       flip-out drop-out heavy-noise flip-in drop-in negative\n"
    "                       sum-collision\n"
    "  --seed N             seed of the random faults (default 1)\n"
    "\n"
    "Replay:\n"
    "  --replay LOG         play the unit's side of a session that vertan recorded\n"
    "                       with --log LOG --trace: its replies, blocks and\n"
    "                       statuses, garbled bytes and silences, with their\n"
    "                       pauses, so that a fault seen at a bench runs again\n"
    "                       against the program. Where the program sends other\n"
    "                       bytes than the recording holds, that is logged to\n"
    "                       stderr. No catalogue is read; faults do not apply\n"
    "  --session N          the session of the log to play (from 1; default the\n"
    "                       last one with a line trace)\n"
    "\n"
    "Output:\n"
    "  -v, --verbose        log every exchange to stderr\n"
    "  -h, --help           show this text\n"
    "\n"
    "Protocol violations by the program (bad sums on a clean line, unknown\n"
    "operations, blocks that do not fit) are always logged to stderr.\n"
    "vertan-sim ends cleanly on SIGINT or SIGTERM.\n";

bool ParseInt(const char* s, long* out, int base = 10) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, base);
    if (errno != 0 || end == s || *end != '\0') return false;
    *out = v;
    return true;
}

int Fail(const std::string& text) {
    std::cerr << "vertan-sim: " << text << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    options.CataloguePath = FindDataFile("prgplus.lst").string();
    options.RecordWire = false;
    std::string linkPath = "./sim-tty";
    std::string device;
    std::vector<std::pair<SimFault, long>> faults;
    std::vector<uint32_t> writeErrors, ramFaults;
    std::array<double, kSimFaultKinds> probability{};
    long seed = 1;
    long noiseBytes = 3;
    bool fast = false;
    std::string replayPath;
    long replaySession = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                Fail(std::string("option ") + name + " needs a value");
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&](const char* name, int base = 10) -> long {
            const char* v = value(name);
            long n = 0;
            if (!ParseInt(v, &n, base) || n < 0) {
                Fail(std::string("bad value for ") + name + ": " + v);
                std::exit(2);
            }
            return n;
        };
        SimFault kind;
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "-v" || a == "--verbose") {
            options.Verbose = true;
        } else if (a == "--link") {
            linkPath = value("--link");
        } else if (a == "--device") {
            device = value("--device");
        } else if (a == "--catalogue") {
            options.CataloguePath = value("--catalogue");
        } else if (a == "--pattern") {
            options.Pattern = true;
            options.PatternSeed = static_cast<uint32_t>(number("--pattern"));
        } else if (a == "--speed") {
            long b = number("--speed");
            if (b != 9600 && b != 57600) return Fail("--speed is 9600 or 57600");
            options.StartBaud = static_cast<int>(b);
        } else if (a == "--pace") {
            options.Pace = true;
        } else if (a == "--burst") {
            options.PaceBurst = static_cast<int>(number("--burst"));
        } else if (a == "--latency") {
            const long ms = number("--latency");
            if (ms > 1000) return Fail("--latency is at most 1000 ms");
            options.AdapterLatency = std::chrono::milliseconds(ms);
        } else if (a == "--fast") {
            fast = true;
        } else if (a == "--erase-ms") {
            options.Timings.Erase = std::chrono::milliseconds(number("--erase-ms"));
        } else if (a == "--blank-ms") {
            options.Timings.BlankCheckPerChunk = std::chrono::milliseconds(number("--blank-ms"));
        } else if (a == "--ramtest-ms") {
            options.Timings.RamTestPerChunk = std::chrono::milliseconds(number("--ramtest-ms"));
        } else if (a == "--security-ms") {
            options.Timings.SecurityBit = std::chrono::milliseconds(number("--security-ms"));
        } else if (a == "--block-attempts") {
            options.BlockAttempts = static_cast<int>(number("--block-attempts"));
        } else if (a == "--program-ms") {
            options.Timings.ProgramPerBlock = std::chrono::milliseconds(number("--program-ms"));
        } else if (a.rfind("--", 0) == 0 && SimFaultFromName(a.substr(2), &kind)) {
            faults.emplace_back(kind, number(a.c_str()));
        } else if (a == "--noise-bytes") {
            noiseBytes = number("--noise-bytes");
        } else if (a == "--write-error") {
            writeErrors.push_back(static_cast<uint32_t>(number("--write-error", 16)));
        } else if (a == "--ram-fault") {
            ramFaults.push_back(static_cast<uint32_t>(number("--ram-fault", 16)));
        } else if (a == "--random") {
            std::stringstream list(value("--random"));
            std::string item;
            while (std::getline(list, item, ',')) {
                const auto eq = item.find('=');
                SimFault k;
                if (eq == std::string::npos || !SimFaultFromName(item.substr(0, eq), &k))
                    return Fail("bad --random item: " + item);
                char* end = nullptr;
                const double p = std::strtod(item.c_str() + eq + 1, &end);
                if (*end != '\0' || p < 0 || p > 1) return Fail("bad probability in: " + item);
                probability[static_cast<int>(k)] = p;
            }
        } else if (a == "--replay") {
            replayPath = value("--replay");
        } else if (a == "--session") {
            replaySession = number("--session");
        } else if (a == "--seed") {
            seed = number("--seed");
        } else {
            return Fail("unknown option " + a + " (see --help)");
        }
    }
    if (fast) {
        const SimTimings f = FastSimTimings();
        options.Timings.Erase = f.Erase;
        options.Timings.BlankCheckPerChunk = f.BlankCheckPerChunk;
        options.Timings.RamTestPerChunk = f.RamTestPerChunk;
        options.Timings.SecurityBit = f.SecurityBit;
        options.Timings.ProgramPerBlock = f.ProgramPerBlock;
    }

    ProgrammerSim sim(options);
    std::string error;
    // A replay plays what the recording holds and nothing of the model.
    std::unique_ptr<ReplayPlayer> player;
    if (!replayPath.empty()) {
        if (!faults.empty() || !writeErrors.empty() || !ramFaults.empty() || options.Pattern ||
            std::any_of(probability.begin(), probability.end(), [](double p) { return p > 0; }))
            return Fail("--replay plays the recording: faults and --pattern do not apply");
        std::ifstream log(replayPath, std::ios::binary);
        if (!log) return Fail("cannot open " + replayPath + ": " + std::strerror(errno));
        ReplayScript script;
        TraceLogInfo info;
        if (!ReadTraceLog(log, static_cast<int>(replaySession), &script, &info, &error))
            return Fail(replayPath + ": " + error);
        std::cout << "vertan-sim: replaying session " << info.Session << " of " << info.Sessions << " in " << replayPath
                  << ", " << script.Steps.size() << " steps" << std::endl;
        if (info.ErrorBytes > 0)
            std::cout << "vertan-sim: " << info.ErrorBytes
                      << " bytes were received with a line error; they are sent without one" << std::endl;
        ReplayOptions replayOptions;
        replayOptions.Verbose = options.Verbose;
        player = std::make_unique<ReplayPlayer>(std::move(script), replayOptions);
    } else if (!sim.LoadCatalogue(&error)) {
        return Fail(error);
    }
    auto startLine = [&](int fd, SimLine::Kind kind) {
        if (player)
            player->Start(fd, kind);
        else
            sim.Start(fd, kind);
    };
    for (const auto& [kind, count] : faults) sim.InjectFault(kind, static_cast<int>(count));
    for (uint32_t a : writeErrors) sim.AddWriteErrorAt(a);
    for (uint32_t a : ramFaults) sim.AddRamFaultAt(a);
    sim.SetHeavyNoiseBytes(static_cast<int>(noiseBytes));
    sim.SetRandomFaults(static_cast<uint32_t>(seed), probability);

    // Signals are taken by sigwait below, so block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimPty pty;
    int deviceFd = -1;
    bool madeLink = false;
    if (!device.empty()) {
        deviceFd = OpenSimDevice(device, options.StartBaud, &error);
        if (deviceFd < 0) return Fail(error);
        startLine(deviceFd, SimLine::Kind::Device);
        std::cout << "vertan-sim: serving " << device << " at " << options.StartBaud << " baud" << std::endl;
    } else {
        if (!OpenSimPty(pty, &error)) return Fail(error);
        // An old link of an earlier run is replaced; anything else is kept.
        char target[256];
        if (readlink(linkPath.c_str(), target, sizeof target) >= 0) unlink(linkPath.c_str());
        if (symlink(pty.SlavePath.c_str(), linkPath.c_str()) != 0)
            return Fail("cannot create the link " + linkPath + ": " + std::strerror(errno));
        madeLink = true;
        startLine(pty.Master, SimLine::Kind::PtyMaster);
        std::cout << "vertan-sim: " << linkPath << " -> " << pty.SlavePath << " (put \"" << linkPath
                  << "\" in vertan.ports)" << std::endl;
    }

    // Once a second, the mark of exclusive use that a killed program left
    // behind is cleared.
    for (;;) {
        const WaitTime second = ToWaitTime(std::chrono::seconds(1));
        if (sigtimedwait(&stopSignals, nullptr, &second) > 0) break;
        ReleaseAbandonedExclusive(pty.KeepSlave);
    }
    sim.Stop();
    if (player) player->Stop();
    if (madeLink) unlink(linkPath.c_str());
    CloseSimPty(pty);
    if (deviceFd >= 0) close(deviceFd);
    if (player) {
        std::cerr << "vertan-sim: replay stopped; " << player->StepsPlayed() << " of " << player->StepCount()
                  << " steps played, " << player->Divergences().size() << " divergences" << std::endl;
        return 0;
    }
    const auto complaints = sim.Complaints();
    const SimStats stats = sim.Stats();
    std::cerr << "vertan-sim: stopped; " << stats.PacketsAccepted << " packets accepted, " << complaints.size()
              << " protocol violations, " << stats.BytesDropped << " bytes sent that nobody took" << std::endl;
    return 0;
}
