// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/gang.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "cli/repeat_answer.h"
#include "cli/result.h"
#include "core/process_supervisor.h"
#include "core/stop_signal.h"
#include "link/serial_port.h"
#include "text/write_all.h"

namespace {

// Runs one process per port, gathers the JSON lines each prints, and turns them with the exit
// status into one verdict on standard output. RunGang loops over sets; RunSet starts a set and
// follows its events; Summarise builds the verdict, so a unit's status must be stored before it is
// called. Unit messages and the note share standard error, so the note is ended before a message
// or verdict is written. The naming functions and GangProblem work on the port strings and start
// no process.
bool IsComPort(const std::string& port, std::string* upper) {
    std::string u;
    for (char c : port) u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (u != "COM1" && u != "COM2") return false;
    *upper = u;
    return true;
}

// The device a port stands for, as the unit's process would open it.
std::string DeviceOf(const std::string& port) {
    std::string com;
    const std::string path = IsComPort(port, &com) ? PortDevicePath(com == "COM1" ? 0 : 1) : port;
    // With an error code the call does not throw. Links are resolved, so a link to /dev/ttyUSB0
    // and the device itself compare equal; on an error the path is compared as it stands.
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// One unit of a running set.
struct Unit {
    std::string Port;
    std::string OutText;  // its JSON lines
    int Status = 0;
    std::string Word;  // its result word, as a single run would give it
    // Set as the verdict is told, also for a unit that never started, so that the note counts only
    // units still at work.
    bool Ended = false;
};

// A reader of the gang's output that has gone (EPIPE) closes it: no further
// set is asked for.
void WriteText(int fd, const std::string& text) {
    // Only EPIPE closes the output; after any other write error the text is lost and the run goes
    // on. errno is read directly after the write, before anything can change it.
    if (!WriteAll(fd, text.data(), text.size()) && errno == EPIPE) RecordOutputClosed();
}

// A message line of a unit on the gang's standard error, the port in
// front; the note on the terminal is wiped first.
void ForwardMessage(const Unit& u, const std::string& line, ProgressBar& note) {
    const std::string text = UnitMessageLine(u.Port, line);
    // A blank line returns before the note is ended, so it does not disturb the terminal.
    if (text.empty()) return;
    note.End();
    WriteText(2, text);
}

// What a unit's run comes to, from its JSON objects and its exit status.
struct UnitVerdict {
    std::string Word;             // the result word
    std::string Line;             // the text line
    nlohmann::ordered_json Json;  // the object
};

// Takes the chip from the first object that names one, adds up the seconds of all objects, and
// blames the first failing object whose "exit" equals the unit's own status. With status 3 and
// failing objects of exit 2 and then 3, the second gives the result word and message.
UnitVerdict Summarise(const Unit& u, const std::string& chipAsGiven) {
    nlohmann::ordered_json operations = nlohmann::ordered_json::array();
    // The result starts as the word for the exit status, so a unit that died without reporting a
    // matching failure still gets one.
    std::string chip, result = StatusWord(u.Status), message, failedOp, done;
    double seconds = 0;
    std::size_t from = 0;
    while (from < u.OutText.size()) {
        std::size_t end = u.OutText.find('\n', from);
        if (end == std::string::npos) end = u.OutText.size();
        const std::string line = u.OutText.substr(from, end - from);
        from = end + 1;
        // With exceptions off, a line that is not JSON comes back discarded instead of throwing;
        // it is skipped and does not enter the operations.
        const auto j = nlohmann::ordered_json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        operations.push_back(j);
        if (chip.empty() && j.contains("chip") && j["chip"].is_string()) chip = j["chip"].get<std::string>();
        if (j.contains("seconds") && j["seconds"].is_number()) seconds += j["seconds"].get<double>();
        const std::string op = j.value("operation", "");
        const std::string word = j.value("result", "");
        // Tested before the result word, so a dry-run step is listed whatever its result says.
        // Steps A and B become "dry run: A, B".
        if (j.value("dry_run", false)) {
            // A step a dry run tells: done, in its way.
            done += (done.empty() ? "dry run: " : ", ") + op;
        } else if (word == Word(ResultWord::Ok)) {
            done += (done.empty() ? "" : ", ") + op;
        } else if (failedOp.empty() && j.value("exit", 0) == u.Status) {
            failedOp = op;
            result = word;
            message = j.value("message", "");
        }
    }
    if (chip.empty()) chip = chipAsGiven;
    // Status 0 outranks the objects: one without an "exit" counts as 0 and would otherwise have
    // left its own word here.
    if (u.Status == kExitOk) result = Word(ResultWord::Ok);

    UnitVerdict v;
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    v.Line = u.Port + " " + chip + ": " + result;
    if (u.Status == kExitOk) {
        v.Line += " (" + (done.empty() ? std::string("nothing to do") : done) + "; " + time + ")";
    } else {
        v.Line += ", exit " + std::to_string(u.Status);
        if (!failedOp.empty()) v.Line += " (" + failedOp + (message.empty() ? "" : ": " + message) + ")";
    }
    v.Word = result;
    v.Json = {{"port", u.Port},   {"chip", chip},       {"result", result},
              {"exit", u.Status}, {"seconds", seconds}, {"operations", operations}};
    if (!message.empty()) v.Json["message"] = message;
    return v;
}

// One set: every unit started, their output followed, each one's verdict
// told as it ends. Returns the units with their statuses.
std::vector<Unit> RunSet(const GangPlan& plan, const std::function<int(std::size_t)>& unit, int set) {
    // While standard error is a terminal: how many units are at work.
    const bool noting = !plan.Quiet && isatty(2) == 1;
    ProgressBar note(noting, [](std::string_view text) { WriteText(2, std::string(text)); });
    std::vector<Unit> units(plan.Ports.size());
    // Slot i of the supervisor is units[i] throughout; the events below rely on the shared index.
    ProcessSupervisor processes(units.size());
    // A unit's verdict, told as it ends.
    const auto tell = [&](Unit& u) {
        u.Ended = true;
        UnitVerdict v = Summarise(u, plan.Chip);
        u.Word = v.Word;
        if (plan.Repeat) v.Json["index"] = set;
        note.End();
        // The replace handler puts a substitute character for bytes that are not valid UTF-8,
        // where the default would throw.
        if (plan.Json)
            std::cout << v.Json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        else if (!(plan.Quiet && u.Status == kExitOk))
            std::cout << v.Line << "\n";
        // Shows the verdict as soon as the unit ends, brings a write failure to light before the
        // check below, and leaves no buffered text for processes forked in a later set to inherit.
        std::cout.flush();
        NoteClosedOutput(std::cout);
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i].Port = plan.Ports[i];
        // The signal is looked at before every start, so one that arrives midway keeps the
        // remaining units from starting.
        if (InterruptSignal() == 0 &&
            processes.Start(i, ProcessSupervisor::Input::Nothing, [&unit, i] { return unit(i); }))
            continue;
        // Not started: its verdict is told with the others'.
        units[i].Status = InterruptSignal() != 0 ? InterruptedExitStatus() : kExitLink;
        // The reason comes from errno, so nothing that may change it can be put between the failed
        // start and this line.
        if (InterruptSignal() == 0)
            ForwardMessage(units[i], std::string("cannot start its process: ") + strerror(errno), note);
    }
    for (std::size_t i = 0; i < units.size(); ++i)
        if (!processes.Started(i)) tell(units[i]);
    const auto start = std::chrono::steady_clock::now();
    // One second in the past, so that the first tick may draw the note at once.
    auto lastNote = start - std::chrono::seconds(1);
    ProcessSupervisor::Events events;
    // The line end put back here is what Summarise splits the text at.
    events.Output = [&](std::size_t i, const std::string& line) { units[i].OutText += line + "\n"; };
    events.Message = [&](std::size_t i, const std::string& line) { ForwardMessage(units[i], line, note); };
    events.Ended = [&](std::size_t i, int status) {
        units[i].Status = status;
        tell(units[i]);
    };
    events.Tick = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!noting || now - lastNote < std::chrono::seconds(1)) return;
        lastNote = now;
        const auto running = std::count_if(units.begin(), units.end(), [](const Unit& u) { return !u.Ended; });
        const long seconds = static_cast<long>(std::chrono::duration<double>(now - start).count());
        char text[120];
        // 125 seconds read "2:05"; an operation name too long for the buffer is cut, not overrun.
        std::snprintf(text, sizeof text, "%s: %ld of %zu units at work, %ld:%02ld", plan.Operation.c_str(),
                      static_cast<long>(running), units.size(), seconds / 60, seconds % 60);
        note.Note(text);
    };
    // The handlers refer to locals of this function, so they must not be called after it returns.
    processes.Follow(events);
    note.End();
    return units;
}

}  // namespace

std::string UnitMessageLine(const std::string& port, std::string line) {
    constexpr std::string_view kPrefix = "vertan: ";
    if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
    // Tested after the prefix is gone, so a line of the prefix and a carriage return also counts
    // as blank.
    if (line.find_first_not_of(" \t\r") == std::string::npos) return {};
    return std::string(kPrefix) + port + ": " + line + "\n";
}

std::string UnitName(const std::string& port) {
    std::string com;
    if (IsComPort(port, &com)) return com;
    std::string name = std::filesystem::path(port).filename().string();
    // A path ending in a slash has no file name, so the whole port is used: "/dev/x/" becomes
    // "_dev_x_".
    if (name.empty()) name = port;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    return name;
}

// Only the last extension counts: "out/a.tar.gz" on COM2 gives "out/a.tar-COM2.gz", and "dump"
// gives "dump-COM2".
std::string UnitFileName(const std::string& path, const std::string& port) {
    const std::filesystem::path p(path);
    const std::string stem = p.stem().string(), extension = p.extension().string();
    return (p.parent_path() / (stem + "-" + UnitName(port) + extension)).string();
}

std::string GangProblem(const std::vector<std::string>& ports) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (DeviceOf(ports[i]) == DeviceOf(ports[j]))
                return "the port " + ports[i] + " is given twice (as " + ports[j] + "): one unit per port";
            // Different devices can still share a name: /dev/a/tty0 and /dev/b/tty0 are both
            // "tty0", and their units would write over each other's files.
            if (UnitName(ports[i]) == UnitName(ports[j]))
                return "the ports " + ports[j] + " and " + ports[i] + " would write the same files (-" +
                       UnitName(ports[i]) + "); name them apart";
        }
    }
    return {};
}

int RunGang(const GangPlan& plan, const std::function<int(std::size_t)>& unit) {
    int worst = kExitOk, passed = 0, failed = 0;
    std::string worstWord = VerdictWord(Verdict::Ok);
    for (int set = 1;; ++set) {
        const std::vector<Unit> units = RunSet(plan, unit, set);
        bool interrupted = InterruptSignal() != 0;
        int setPassed = 0;
        for (const Unit& u : units) {
            // Compared before worst is raised, and strictly, so among equal statuses the first
            // unit's word stays.
            if (u.Status > worst) worstWord = u.Word;
            worst = std::max(worst, u.Status);
            if (IsInterruptedStatus(u.Status)) interrupted = true;
            setPassed += u.Status == kExitOk;
        }
        if (!plan.Repeat) return worst;
        // An interrupted set leaves before the totals are added, so its chips count as neither
        // passed nor failed.
        if (interrupted) {
            if (InterruptedExitStatus() > worst) worstWord = VerdictWord(Verdict::Interrupted);
            worst = std::max(worst, InterruptedExitStatus());
            break;
        }
        passed += setPassed;
        failed += static_cast<int>(units.size()) - setPassed;
        if (OutputClosed()) break;  // nobody reads the verdicts any more
        const std::string ask = "Insert the next chips and press Enter (q and Enter, or end of input, to stop): ";
        std::cerr << "set " << set << ": " << setPassed << " passed, " << units.size() - setPassed << " failed\n"
                  << ask << std::flush;
        if (NoteClosedOutput(std::cerr)) break;  // nobody sees the question
        const RepeatAnswer answer = AskForNextChip(std::cin, std::cerr, ask);
        if (answer == RepeatAnswer::EndOfInput) {
            std::cerr << "\n";
            // A signal may have come during the wait for an answer, after the check above, and
            // must still reach the exit status.
            if (InterruptSignal() != 0) {
                if (InterruptedExitStatus() > worst) worstWord = VerdictWord(Verdict::Interrupted);
                worst = std::max(worst, InterruptedExitStatus());
            }
        }
        if (answer != RepeatAnswer::Next) break;
    }
    // Reached only with Repeat; a single set has returned above without a count.
    if (plan.Json) {
        std::cout << nlohmann::ordered_json{{"operation", "repeat"}, {"units", plan.Ports.size()}, {"passed", passed},
                                            {"failed", failed},      {"result", worstWord},        {"exit", worst}}
                         .dump()
                  << "\n";
    } else {
        std::cout << passed << " passed, " << failed << " failed\n";
    }
    std::cout.flush();
    return worst;
}
