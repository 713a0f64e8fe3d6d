// SPDX-License-Identifier: GPL-3.0-or-later
// vertan-sim: the emulated programmer on a pseudo-terminal or a serial device.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
    "Socket:\n"
    "  --feeder             put a fresh erased chip into the socket whenever the\n"
    "                       program starts on the next chip, as a handler does:\n"
    "                       at the first packet of an identification read, erase,\n"
    "                       blank check, RAM test or programming where the chip in\n"
    "                       the socket has had that step or a later one of these\n"
    "                       (reads and the security bit belong to the chip in hand)\n"
    "  --control PATH       take lines from the FIFO PATH (made when missing, kept\n"
    "                       open, so writing to it never blocks or fails):\n"
    "                         insert               a fresh erased chip\n"
    "                         insert pattern SEED  a chip holding a pattern\n"
    "                         insert id XX [XX [XX]]  a chip of another identity\n"
    "                         remove               an empty socket (reads FF)\n"
    "                       A line takes effect before the next packet; a bad line\n"
    "                       is said on stderr and ignored\n"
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
    "  --version            show the version\n"
    "\n"
    "Protocol violations by the program (bad sums on a clean line, unknown\n"
    "operations, blocks that do not fit) are always logged to stderr.\n"
    "vertan-sim ends cleanly on SIGINT or SIGTERM.\n";

// The parser's view of the options: every one takes a value each time it
// is given (or none, for a flag) and hands it to a setter, a repeated
// option's values in the order given; a value a setter refuses is a usage
// error that names the option.
class Options {
public:
    explicit Options(CLI::App& app) : app_(app) {}

    // A flag.
    void Flag(const std::string& names, std::function<void()> set) { app_.add_flag_callback(names, std::move(set)); }
    // An option with a value of its own kind (a path, a list); `type` names
    // the value in the parser's messages.
    void Text(const std::string& names, const char* type, std::function<void(const std::string&)> set) {
        // With TakeAll the parser collects the values of a repeated option into one list:
        // --write-error 10 --write-error 20 makes one call with two strings, not two calls.
        // expected(1) limits each occurrence to one value, so the word after it is read as an
        // argument of its own.
        app_.add_option(names,
                        [set = std::move(set)](const CLI::results_t& values) {
                            // A setter refuses a value by throwing, which is why the callback
                            // itself can return true. Values before the refused one have been set
                            // by then.
                            for (const std::string& v : values) set(v);
                            return true;
                        })
            ->type_name(type)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    // A count, a time or an address: a whole number of 0 or more, decimal or
    // (base 16) hex.
    void Number(const std::string& names, const char* type, std::function<void(long)> set, int base = 10) {
        // names and base are captured by value because the lambda is stored in the parser and runs
        // long after Number has returned.
        Text(names, type, [names, set = std::move(set), base](const std::string& v) {
            char* end = nullptr;
            // strtol sets errno when a number does not fit in a long but never clears it, so an
            // older error would make a good value look bad.
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, base);
            // The empty string needs its own test: strtol gives 0 for it and leaves end on the
            // terminator, just as for a real 0. Text left after the digits, as in 12x, shows as
            // *end not being the terminator. In base 16 both 1F and 0x1F give 31.
            if (v.empty() || errno != 0 || *end != '\0' || n < 0)
                throw CLI::ValidationError(
                    names, (base == 16 ? "not a hex number: " : "not a whole number of 0 or more: ") + v);
            set(n);
        });
    }

private:
    // Not owned: the parser must outlive this object.
    CLI::App& app_;
};

// The help is the text above, laid out by hand in its groups.
class UsageText : public CLI::Formatter {
public:
    // The parser's arguments are ignored, so an option added in main shows up in the help only
    // when kUsage is edited too.
    std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override { return kUsage; }
};

// A usage failure, said as vertan says its own.
int UsageError(const std::string& message) {
    // The text goes to stderr and the exit code is returned, not used here, so main leaves through
    // a normal return and its locals are destroyed.
    std::cerr << "vertan-sim: " << message << "\nRun 'vertan-sim --help' for more information.\n";
    return 2;
}

// For failures after the options were read, such as a missing file or a link that cannot be made:
// the same exit code as a usage error, but without the pointer to the help.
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
    std::string controlPath;

    CLI::App app{"vertan-sim: the emulated programmer unit", "vertan-sim"};
    app.formatter(std::make_shared<UsageText>());
    app.set_version_flag("--version", "vertan-sim " VERTAN_VERSION);
    Options o(app);
    using std::chrono::milliseconds;

    o.Flag("-v,--verbose", [&] { options.Verbose = true; });
    o.Text("--link", "PATH", [&](const std::string& v) { linkPath = v; });
    o.Text("--device", "DEV", [&](const std::string& v) { device = v; });
    o.Text("--catalogue", "FILE", [&](const std::string& v) { options.CataloguePath = v; });
    o.Number("--pattern", "SEED", [&](long n) {
        options.Pattern = true;
        options.PatternSeed = static_cast<uint32_t>(n);
    });
    o.Number("--speed", "BAUD", [&](long b) {
        if (b != 9600 && b != 57600) throw CLI::ValidationError("--speed", "9600 or 57600, not " + std::to_string(b));
        options.StartBaud = static_cast<int>(b);
    });
    o.Flag("--pace", [&] { options.Pace = true; });
    o.Number("--burst", "N", [&](long n) { options.PaceBurst = static_cast<int>(n); });
    o.Number("--latency", "MS", [&](long ms) {
        if (ms > 1000) throw CLI::ValidationError("--latency", "at most 1000 ms, not " + std::to_string(ms));
        options.AdapterLatency = milliseconds(ms);
    });
    o.Flag("--fast", [&] { fast = true; });
    o.Flag("--feeder", [&] { options.Feeder = true; });
    o.Text("--control", "PATH", [&](const std::string& v) {
        if (v.empty()) throw CLI::ValidationError("--control", "a path, not nothing");
        controlPath = v;
    });
    o.Number("--erase-ms", "N", [&](long n) { options.Timings.Erase = milliseconds(n); });
    o.Number("--blank-ms", "N", [&](long n) { options.Timings.BlankCheckPerChunk = milliseconds(n); });
    o.Number("--ramtest-ms", "N", [&](long n) { options.Timings.RamTestPerChunk = milliseconds(n); });
    o.Number("--security-ms", "N", [&](long n) { options.Timings.SecurityBit = milliseconds(n); });
    o.Number("--block-attempts", "N", [&](long n) { options.BlockAttempts = static_cast<int>(n); });
    o.Number("--program-ms", "N", [&](long n) { options.Timings.ProgramPerBlock = milliseconds(n); });
    // Each kind of fault is an option of its own name, with its count.
    for (int k = 0; k < kSimFaultKinds; ++k) {
        const auto kind = static_cast<SimFault>(k);
        o.Number(std::string("--") + SimFaultName(kind), "COUNT",
                 [&faults, kind](long n) { faults.emplace_back(kind, n); });
    }
    o.Number("--noise-bytes", "N", [&](long n) { noiseBytes = n; });
    o.Number(
        "--write-error", "ADDR", [&](long a) { writeErrors.push_back(static_cast<uint32_t>(a)); }, 16);
    o.Number(
        "--ram-fault", "ADDR", [&](long a) { ramFaults.push_back(static_cast<uint32_t>(a)); }, 16);
    o.Text("--random", "KIND=P,...", [&](const std::string& v) {
        std::stringstream list(v);
        std::string item;
        while (std::getline(list, item, ',')) {
            const auto eq = item.find('=');
            SimFault k;
            if (eq == std::string::npos || !SimFaultFromName(item.substr(0, eq), &k))
                throw CLI::ValidationError("--random", "not KIND=P: " + item);
            char* end = nullptr;
            const double p = std::strtod(item.c_str() + eq + 1, &end);
            if (end == item.c_str() + eq + 1 || *end != '\0' || p < 0 || p > 1)
                throw CLI::ValidationError("--random", "not a probability from 0 to 1: " + item);
            probability[static_cast<int>(k)] = p;
        }
    });
    o.Text("--replay", "LOG", [&](const std::string& v) { replayPath = v; });
    o.Number("--session", "N", [&](long n) { replaySession = n; });
    o.Number("--seed", "N", [&](long n) { seed = n; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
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
        if (!faults.empty() || !writeErrors.empty() || !ramFaults.empty() || options.Pattern || options.Feeder ||
            !controlPath.empty() || std::any_of(probability.begin(), probability.end(), [](double p) { return p > 0; }))
            return Fail("--replay plays the recording: faults, --pattern, --feeder and --control do not apply");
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

    // The control file is ready before the line appears, so that whoever
    // waits for the line may write to it at once.
    SimControl control;
    auto drainControl = [&control, &sim] {
        control.Drain([&sim](const SimSocketCommand& c) { sim.Apply(c); },
                      [](const std::string& why) { std::cerr << "vertan-sim: control: " << why << std::endl; });
    };
    if (!controlPath.empty()) {
        if (!control.Open(controlPath, &error)) return Fail(error);
        sim.SetBeforePacket(drainControl);
    }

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
    // behind is cleared, and the control file's lines written while the
    // line is quiet are taken (and a bad one said).
    for (;;) {
        const WaitTime second = ToWaitTime(std::chrono::seconds(1));
        if (sigtimedwait(&stopSignals, nullptr, &second) > 0) break;
        ReleaseAbandonedExclusive(pty.KeepSlave);
        if (!controlPath.empty()) drainControl();
    }
    sim.Stop();
    control.Close();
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
              << " protocol violations, " << stats.BytesDropped << " bytes sent that nobody took";
    if (options.Feeder) std::cerr << ", " << stats.ChipsFed << (stats.ChipsFed == 1 ? " chip" : " chips") << " fed";
    std::cerr << std::endl;
    return 0;
}
