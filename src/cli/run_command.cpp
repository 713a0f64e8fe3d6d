// SPDX-License-Identifier: GPL-3.0-or-later
// vertan run JOB: the job on the chips in the sockets, one set after each
// Enter, as program --repeat runs, on one unit or a gang (-p for each).
//
// Nothing of what goes into a chip comes from the command line: the job
// alone says it, and a job with a fault (its image changed included) is
// refused before a byte is sent. So is a record that cannot be reached.
//
// A gang keeps one process per unit for the whole run, under the process
// supervisor (core/process_supervisor.h); each takes its serial numbers from the record, which
// hands them out one at a time. This process reads the operator's answers,
// tells every unit to take the chip in its socket, and writes each chip's
// verdict line the moment its unit reports it. The units' messages come
// out on standard error with the port in front.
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
#include "core/process_supervisor.h"
#include "core/stop_signal.h"
#include "text/write_all.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// "1 chip", "2 chips".
std::string Chips(int64_t n) { return std::to_string(n) + (n == 1 ? " chip" : " chips"); }

// The chips of a run, as their verdicts tell them. A chip whose outcome
// could not be recorded is counted apart: the record does not know it
// passed, so neither does the tally.
class Tally {
public:
    void Add(const Json& v) {
        if (!v.contains("result")) return;
        const std::string word = v["result"].get<std::string>();
        ++chips_;
        worst_ = std::max(worst_, v.value("exit", 0));
        const bool recorded = v.value("recorded", true);
        if (!recorded)
            ++unrecorded_;
        else
            ++words_[word];
        if (recorded && word == Word(ResultWord::Ok)) ++passed_;
        if (v.contains("serial")) {
            const uint64_t n = v["serial"].get<uint64_t>();
            (!recorded ? unrecordedSerials_ : word == Word(ResultWord::Ok) ? used_ : other_).insert(n);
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
                               {"failed", chips_ - passed_ - unrecorded_},
                               {"not_recorded", unrecorded_},
                               {"results", results},
                               {"serials_used", used_},
                               {"serials_not_used", other_},
                               {"serials_not_recorded", unrecordedSerials_},
                               {"result", Word(worst_ == 0 ? ResultWord::Ok : ResultWord::Failed)},
                               {"exit", worst_}})
                      << "\n";
        } else {
            std::string by;
            for (const auto& [w, n] : words_)
                if (w != Word(ResultWord::Ok)) by += (by.empty() ? "" : ", ") + w + " " + std::to_string(n);
            std::cout << job << ": " << Chips(chips_) << ", " << passed_ << " passed, "
                      << chips_ - passed_ - unrecorded_ << " failed" << (by.empty() ? "" : " (" + by + ")");
            if (unrecorded_ > 0) std::cout << ", " << unrecorded_ << " not recorded";
            std::cout << "; serial numbers used: " << Numbers(used_);
            if (!other_.empty()) std::cout << "; taken by failed chips: " << Numbers(other_);
            if (!unrecordedSerials_.empty())
                std::cout << "; taken by chips not recorded: " << Numbers(unrecordedSerials_);
            std::cout << "\n";
        }
        std::cout.flush();
    }

private:
    int chips_ = 0, passed_ = 0, unrecorded_ = 0, worst_ = 0;
    std::map<std::string, int> words_;  // of the chips recorded
    std::set<uint64_t> used_, other_, unrecordedSerials_;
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
    bool Alive = false;  // started, and its output not at its end
    int Status = 0;      // how its process ended, once it has
};

void ForwardMessage(const UnitProcess& u, const std::string& line) {
    const std::string text = UnitMessageLine(u.Port, line);
    WriteAll(2, text.data(), text.size());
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

// What following the units does whatever it waits for: their messages
// passed on, their ends noted.
ProcessSupervisor::Events UnitEvents(std::vector<UnitProcess>& units) {
    ProcessSupervisor::Events events;
    events.Message = [&units](std::size_t i, const std::string& line) { ForwardMessage(units[i], line); };
    events.OutputEnded = [&units](std::size_t i) { units[i].Alive = false; };
    events.Ended = [&units](std::size_t i, int status) { units[i].Status = status; };
    return events;
}

// Waits until every unit in `waiting` has given a line on its output (or
// its output has ended), forwarding messages; `onLine` gets each unit's
// line, an empty one when its output ended first.
void Gather(ProcessSupervisor& processes, std::vector<UnitProcess>& units, std::vector<bool> waiting,
            const std::function<void(std::size_t, const std::string&)>& onLine) {
    for (std::size_t i = 0; i < units.size(); ++i)
        if (!processes.OutputOpen(i)) waiting[i] = false;  // never started, or already gone
    ProcessSupervisor::Events events = UnitEvents(units);
    events.Output = [&](std::size_t i, const std::string& line) {
        if (!waiting[i]) return;
        waiting[i] = false;
        onLine(i, line);
    };
    events.OutputEnded = [&](std::size_t i) {
        units[i].Alive = false;
        if (!waiting[i]) return;
        waiting[i] = false;
        onLine(i, "");
    };
    events.Done = [&] { return std::find(waiting.begin(), waiting.end(), true) == waiting.end(); };
    processes.Follow(events);
}

int RunGangOfUnits(const RunOptions& options, const RunSetup& base) {
    const std::string problem = GangProblem(options.Ports);
    if (!problem.empty()) {
        std::cerr << "vertan: " << problem << "\n";
        return kExitUsage;
    }
    std::vector<UnitProcess> units(options.Ports.size());
    // One process per unit for the whole run, its standard input the
    // "chip N" commands.
    ProcessSupervisor processes(units.size());
    Tally tally;
    bool ready = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i].Port = options.Ports[i];
        RunSetup setup = base;
        setup.Port = options.Ports[i];
        units[i].Alive = processes.Start(i, ProcessSupervisor::Input::Commands, [&setup]() -> int { UnitMain(setup); });
        if (!units[i].Alive) {
            std::cerr << "vertan: " << units[i].Port << ": cannot start its process: " << strerror(errno) << "\n";
            tally.Status(kExitLink);
            ready = false;
        }
    }
    const std::vector<bool> all(units.size(), true);
    Gather(processes, units, all, [&](std::size_t i, const std::string& line) {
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
            if (processes.Send(i, command)) waiting[i] = true;
        }
        if (std::find(waiting.begin(), waiting.end(), true) == waiting.end()) break;
        Gather(processes, units, waiting, [&](std::size_t i, const std::string& line) {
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
    // The end of their commands: the units end. The rest of their
    // messages, then their ends.
    processes.EndInputs();
    processes.Follow(UnitEvents(units));
    for (const UnitProcess& u : units)
        if (u.Status >= 128) tally.Status(u.Status);
    if (InterruptSignal() != 0) tally.Status(kExitInterrupted);
    tally.Tell(options.Json, base.TheJob.Name);
    return tally.Worst();
}

// Before the first chip, what the operator is about to put into the
// chips: the job, its chip, the image's digest, and how far the job is over
// every station. False when the record cannot tell (said on standard error).
bool TellJob(const RunSetup& setup) {
    const Job& job = setup.TheJob;
    std::string error;
    const auto record = ProductionRecord::Open(setup.Url, &error);
    int64_t passed = 0;
    if (!record || !record->Passed(job.Name, &passed, &error)) {
        std::cerr << "vertan: the production record cannot be kept: " << error << "; nothing is sent\n";
        return false;
    }
    std::cerr << "job " << job.Name << ": " << job.Chip << ", image " << job.Image << " sha256 "
              << job.Sha256.substr(0, 16) << ", "
              << (job.Count ? "passed " + std::to_string(passed) + " of " + std::to_string(*job.Count)
                            : Chips(passed) + " passed")
              << " so far\n"
              << std::flush;
    return true;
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
    if (!TellJob(setup)) {
        if (options.Json)
            std::cout << Dump({{"operation", "run"}, {"result", Word(ResultWord::Record)}, {"exit", kExitRecord}})
                      << "\n";
        return kExitRecord;
    }
    if (options.Ports.size() > 1) return RunGangOfUnits(options, setup);
    setup.Port = options.Ports.empty() ? "COM1" : options.Ports.front();
    return RunOneUnit(setup, options.Json);
}
