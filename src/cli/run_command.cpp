// SPDX-License-Identifier: GPL-3.0-or-later
// vertan run JOB: the job on the chips in the sockets, one set after each
// Enter, as program --repeat runs, on one unit or a gang (-p for each).
//
// Nothing of what goes into a chip comes from the command line: the job
// alone says it, and a job with a fault (its image changed included) is
// refused before a byte is sent. So is a record that cannot be reached.
//
// A gang keeps one process per unit for the whole run (the state record is
// one per process); each takes its serial numbers from the record, which
// hands them out one at a time. This process reads the operator's answers,
// tells every unit to take the chip in its socket, and writes each chip's
// verdict line the moment its unit reports it. The units' messages come
// out on standard error with the port in front.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "cli/gang.h"
#include "cli/interrupt.h"
#include "cli/production_commands.h"
#include "cli/result.h"
#include "cli/run_unit.h"
#include "core/stop_signal.h"
#include "text/write_all.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The chips of a run, as their verdicts tell them.
class Tally {
public:
    void Add(const Json& v) {
        if (!v.contains("result")) return;
        const std::string word = v["result"].get<std::string>();
        ++chips_;
        ++words_[word];
        worst_ = std::max(worst_, v.value("exit", 0));
        if (word == Word(ResultWord::Ok)) ++passed_;
        if (v.contains("serial")) {
            const uint64_t n = v["serial"].get<uint64_t>();
            (word == Word(ResultWord::Ok) ? used_ : other_).insert(n);
        }
    }
    void Status(int status) { worst_ = std::max(worst_, status); }
    int Worst() const { return worst_; }

    static std::string Numbers(const std::set<uint64_t>& numbers) {
        std::string out;
        for (auto it = numbers.begin(); it != numbers.end();) {
            const uint64_t first = *it;
            uint64_t last = first;
            for (++it; it != numbers.end() && *it == last + 1; ++it) last = *it;
            out +=
                (out.empty() ? "" : ", ") + std::to_string(first) + (last == first ? "" : "-" + std::to_string(last));
        }
        return out.empty() ? "none" : out;
    }

    void Tell(bool json, const std::string& job) const {
        if (json) {
            Json results = Json::object();
            for (const auto& [w, n] : words_) results[w] = n;
            std::cout << Dump({{"operation", "run"},
                               {"job", job},
                               {"chips", chips_},
                               {"passed", passed_},
                               {"failed", chips_ - passed_},
                               {"results", results},
                               {"serials_used", used_},
                               {"serials_not_used", other_},
                               {"result", Word(worst_ == 0 ? ResultWord::Ok : ResultWord::Failed)},
                               {"exit", worst_}})
                      << "\n";
        } else {
            std::string by;
            for (const auto& [w, n] : words_)
                if (w != Word(ResultWord::Ok)) by += (by.empty() ? "" : ", ") + w + " " + std::to_string(n);
            std::cout << job << ": " << chips_ << " chips, " << passed_ << " passed, " << chips_ - passed_ << " failed"
                      << (by.empty() ? "" : " (" + by + ")") << "; serial numbers used: " << Numbers(used_);
            if (!other_.empty()) std::cout << "; taken by failed chips: " << Numbers(other_);
            std::cout << "\n";
        }
        std::cout.flush();
    }

private:
    int chips_ = 0, passed_ = 0, worst_ = 0;
    std::map<std::string, int> words_;
    std::set<uint64_t> used_, other_;
};

// Prints a chip's verdict at once, and its stop reason's message. A verdict
// that cannot be written (its reader has gone) closes the output, which
// ends the run: nobody reads the verdicts any more.
void TellVerdict(const Json& v, bool json) {
    if (v.contains("result")) {
        if (json)
            std::cout << Dump(v) << "\n";
        else
            std::cout << VerdictLine(v) << "\n";
        std::cout.flush();
        NoteClosedOutput(std::cout);
    } else if (v.contains("message")) {
        std::cerr << "vertan: " << v.value("port", "") << ": " << v["message"].get<std::string>() << "\n";
    }
}

bool AskForNext(const std::string& what) {
    std::cerr << what << "Insert the next chip" << (what.rfind("set", 0) == 0 ? "s" : "")
              << " and press Enter (q and Enter, or end of input, to stop): " << std::flush;
    if (NoteClosedOutput(std::cerr)) return false;  // nobody sees the question
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cerr << "\n";
        return false;
    }
    return answer != "q" && answer != "Q";
}

int RunOneUnit(const RunSetup& setup, bool json) {
    RunUnit unit(setup);
    Tally tally;
    const int started = unit.Start();
    if (started != kExitOk) return started;
    for (int index = 1;; ++index) {
        const Json v = unit.Chip(index);
        TellVerdict(v, json);
        tally.Add(v);
        tally.Status(v.value("exit", 0));
        // A closed output ends the run too: nobody reads the verdicts.
        if (StopOf(v) != RunStop::None || InterruptSignal() != 0 || OutputClosed()) break;
        const std::string word = v.value("result", "");
        if (!AskForNext("chip " + std::to_string(index) + ": " + (word == Word(ResultWord::Ok) ? "passed" : "FAILED") +
                        "\n"))
            break;
    }
    if (InterruptSignal() != 0) tally.Status(kExitInterrupted);
    tally.Tell(json, setup.TheJob.Name);
    return tally.Worst();
}

// A unit's process of a gang, as the gang sees it.
struct UnitProcess {
    std::string Port;
    pid_t Pid = -1;
    int Command = -1;  // "chip N" lines to it
    int Out = -1;      // its JSON lines
    int Err = -1;      // its messages
    std::string OutText, ErrText;
    bool Alive = false;
};

void ForwardLines(UnitProcess& u, bool flush) {
    for (std::size_t nl; (nl = u.ErrText.find('\n')) != std::string::npos || (flush && !u.ErrText.empty());) {
        const std::string line = u.ErrText.substr(0, nl == std::string::npos ? u.ErrText.size() : nl);
        u.ErrText.erase(0, nl == std::string::npos ? u.ErrText.size() : nl + 1);
        const std::string text = UnitMessageLine(u.Port, line);
        WriteAll(2, text.data(), text.size());
    }
}

// The unit's side: ready, then a verdict for each "chip N" until the end
// of its commands.
[[noreturn]] void UnitMain(const RunSetup& setup) {
    auto unit = std::make_unique<RunUnit>(setup);
    const int started = unit->Start();
    std::cout << Dump({{"ready", started == kExitOk}, {"exit", started}}) << "\n" << std::flush;
    if (started != kExitOk) {
        std::cerr.flush();
        _exit(started);
    }
    int worst = 0;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("chip ", 0) != 0) break;
        const Json v = unit->Chip(std::stoi(line.substr(5)));
        worst = std::max(worst, v.value("exit", 0));
        std::cout << Dump(v) << "\n" << std::flush;
        if (InterruptSignal() != 0) break;
    }
    std::cerr.flush();
    unit.reset();  // the link back to 9600 before the process ends
    _exit(worst);
}

// `others`: the units started before, whose pipes the new process must not
// keep open (a unit sees the end of its commands only when no process holds
// their writing end).
bool StartUnitProcess(UnitProcess& u, const RunSetup& setup, const std::vector<UnitProcess>& others) {
    int cmd[2], out[2], err[2];
    if (pipe2(cmd, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        signal(SIGPIPE, SIG_IGN);
        for (const UnitProcess& o : others)
            for (int fd : {o.Command, o.Out, o.Err})
                if (fd >= 0) close(fd);
        if (dup2(cmd[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(kExitUsage);
        for (int fd : {cmd[0], cmd[1], out[0], out[1], err[0], err[1]}) close(fd);
        UnitMain(setup);
    }
    close(cmd[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(cmd[1]);
        close(out[0]);
        close(err[0]);
        return false;
    }
    setpgid(pid, pid);
    u.Pid = pid;
    u.Command = cmd[1];
    u.Out = out[0];
    u.Err = err[0];
    u.Alive = true;
    return true;
}

// Waits until every unit in `waiting` has given a line on its output (or
// ended), forwarding messages; `onLine` gets each unit's line.
void Gather(std::vector<UnitProcess>& units, std::vector<bool> waiting,
            const std::function<void(std::size_t, const std::string&)>& onLine) {
    bool forwarded = false;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i].Out < 0) waiting[i] = false;  // never started, or already gone
    while (std::find(waiting.begin(), waiting.end(), true) != waiting.end()) {
        if (InterruptSignal() != 0 && !forwarded) {
            forwarded = true;
            for (const UnitProcess& u : units)
                if (u.Alive) kill(u.Pid, InterruptSignal());
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, bool>> owners;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (units[i].Out >= 0 && waiting[i]) {
                fds.push_back({units[i].Out, POLLIN, 0});
                owners.emplace_back(i, false);
            }
            if (units[i].Err >= 0) {
                fds.push_back({units[i].Err, POLLIN, 0});
                owners.emplace_back(i, true);
            }
        }
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const std::size_t i = owners[k].first;
            UnitProcess& u = units[i];
            int& fd = owners[k].second ? u.Err : u.Out;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                close(fd);
                fd = -1;
                if (owners[k].second) {
                    ForwardLines(u, true);
                } else {
                    waiting[i] = false;
                    u.Alive = false;
                    onLine(i, "");
                }
                continue;
            }
            if (owners[k].second) {
                u.ErrText.append(buf, static_cast<std::size_t>(n));
                ForwardLines(u, false);
                continue;
            }
            u.OutText.append(buf, static_cast<std::size_t>(n));
            const std::size_t nl = u.OutText.find('\n');
            if (nl != std::string::npos && waiting[i]) {
                const std::string line = u.OutText.substr(0, nl);
                u.OutText.erase(0, nl + 1);
                waiting[i] = false;
                onLine(i, line);
            }
        }
    }
}

int StatusOfWait(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return kExitLink;
}

int RunGangOfUnits(const RunOptions& options, const RunSetup& base) {
    const std::string problem = GangProblem(options.Ports);
    if (!problem.empty()) {
        std::cerr << "vertan: " << problem << "\n";
        return kExitUsage;
    }
    std::vector<UnitProcess> units(options.Ports.size());
    Tally tally;
    bool ready = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i].Port = options.Ports[i];
        RunSetup setup = base;
        setup.Port = options.Ports[i];
        if (!StartUnitProcess(units[i], setup, units)) {
            std::cerr << "vertan: " << units[i].Port << ": cannot start its process: " << strerror(errno) << "\n";
            tally.Status(kExitLink);
            ready = false;
        }
    }
    const std::vector<bool> all(units.size(), true);
    Gather(units, all, [&](std::size_t i, const std::string& line) {
        const Json j = Json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.value("ready", false)) {
            ready = false;
            units[i].Alive = units[i].Alive && !line.empty();
            if (!j.is_discarded()) tally.Status(j.value("exit", kExitLink));
        }
    });
    for (int set = 1, index = 1; ready;) {
        std::vector<bool> waiting(units.size(), false);
        bool stop = false;
        int setPassed = 0, setChips = 0;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (!units[i].Alive) continue;
            const std::string command = "chip " + std::to_string(index++) + "\n";
            if (WriteAll(units[i].Command, command.data(), command.size())) waiting[i] = true;
        }
        if (std::find(waiting.begin(), waiting.end(), true) == waiting.end()) break;
        Gather(units, waiting, [&](std::size_t i, const std::string& line) {
            Json v = Json::parse(line, nullptr, false);
            if (line.empty() || v.is_discarded()) {
                // The unit's process is gone in the middle of its chip.
                v = Json{{"port", units[i].Port}, {"result", Word(ResultWord::Ended)},     {"exit", kExitLink},
                         {"failed", "run"},       {"message", "the unit's process ended"}, {"recorded", false}};
                stop = true;
            }
            TellVerdict(v, options.Json);
            tally.Add(v);
            tally.Status(v.value("exit", 0));
            if (v.contains("result")) {
                ++setChips;
                setPassed += v["result"] == Word(ResultWord::Ok);
            }
            if (StopOf(v) != RunStop::None) stop = true;
        });
        if (stop || InterruptSignal() != 0 || OutputClosed()) break;
        if (!AskForNext("set " + std::to_string(set) + ": " + std::to_string(setPassed) + " passed, " +
                        std::to_string(setChips - setPassed) + " failed\n"))
            break;
        ++set;
    }
    for (UnitProcess& u : units) {
        if (u.Command >= 0) close(u.Command);  // the end of its commands: the unit ends
        u.Command = -1;
    }
    // The rest of their messages, then their ends.
    for (;;) {
        bool open = false;
        for (const UnitProcess& u : units) open = open || u.Err >= 0;
        if (!open) break;
        for (UnitProcess& u : units) {
            if (u.Err < 0) continue;
            char buf[4096];
            const ssize_t n = ::read(u.Err, buf, sizeof buf);
            if (n > 0) {
                u.ErrText.append(buf, static_cast<std::size_t>(n));
                ForwardLines(u, false);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ForwardLines(u, true);
                close(u.Err);
                u.Err = -1;
            }
        }
    }
    for (UnitProcess& u : units) {
        if (u.Out >= 0) close(u.Out);
        if (u.Pid <= 0) continue;
        int raw = 0;
        while (waitpid(u.Pid, &raw, 0) < 0 && errno == EINTR) {
        }
        const int status = StatusOfWait(raw);
        if (status >= 128) tally.Status(status);
    }
    if (InterruptSignal() != 0) tally.Status(kExitInterrupted);
    tally.Tell(options.Json, base.TheJob.Name);
    return tally.Worst();
}

}  // namespace

int RunJob(const RunOptions& options) {
    RunSetup setup;
    setup.Log = options.Log;
    setup.JobPath = options.JobPath;
    std::vector<JobFault> faults;
    const bool read = CheckJob(options.JobPath, &setup.TheJob, &faults);
    if (!read || !faults.empty()) {
        for (const JobFault& f : faults)
            std::cerr << "vertan: " << options.JobPath << ": " << (f.Key.empty() ? "" : f.Key + ": ") << f.Text << "\n";
        std::cerr << "vertan: the job is refused; nothing is sent (\"vertan job check\" tells its faults)\n";
        if (options.Json)
            std::cout << Dump({{"operation", "run"},
                               {"result", Word(ResultWord::Usage)},
                               {"exit", kExitUsage},
                               {"faults", faults.size()}})
                      << "\n";
        return kExitUsage;
    }
    setup.Url = options.Db.empty() ? DefaultRecordUrl() : options.Db;
    setup.Station = options.Station.empty() ? HostName() : options.Station;
    setup.User = UserName();
    {
        // Reached, and its schema brought up, once before any unit starts.
        std::string error;
        if (!ProductionRecord::Open(setup.Url, &error)) {
            std::cerr << "vertan: the production record cannot be kept: " << error << "; nothing is sent\n";
            if (options.Json)
                std::cout << Dump({{"operation", "run"},
                                   {"result", Word(ResultWord::Record)},
                                   {"exit", kExitRecord},
                                   {"message", error}})
                          << "\n";
            return kExitRecord;
        }
    }
    if (options.Ports.size() > 1) return RunGangOfUnits(options, setup);
    setup.Port = options.Ports.empty() ? "COM1" : options.Ports.front();
    return RunOneUnit(setup, options.Json);
}
