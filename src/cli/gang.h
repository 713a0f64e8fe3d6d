// SPDX-License-Identifier: GPL-3.0-or-later
// Several units at once: `-p DEV1 -p DEV2 ...` runs the subcommand on every
// port at the same time, one process per unit, forked from this one once the
// arguments are parsed (core/process_supervisor.h).
//
// Each unit's process runs the subcommand as a single run would, with
// --json, standard input from /dev/null and its standard output and error
// read by the gang: its messages come out on standard error with the port
// in front, and once it ends one verdict line (port, chip, result) on
// standard output, or one JSON object with --json. While standard error is
// a terminal, a note there says how many units are still at work. The gang's exit status
// is 0 when every unit succeeded, else the highest status of the units.
//
// The units run in process groups of their own, so that a signal reaches
// each of them exactly once: the gang passes on the SIGINT, SIGTERM or
// SIGHUP it gets, and every unit stops where its operation can stop.
//
// Files a unit writes (read's file, --diff, --backup, --log) get the
// unit's name put before the extension: "dump.bin" on /dev/ttyUSB0 is
// "dump-ttyUSB0.bin", on COM2 "dump-COM2.bin".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct GangPlan {
    std::string Operation;           // the subcommand, for the note on the terminal
    std::vector<std::string> Ports;  // as given, two or more
    std::string Chip;                // -c as given, for a unit that fails before it knows its chip
    bool Json = false;
    bool Quiet = false;   // no line for a unit that succeeded
    bool Repeat = false;  // the production loop over the whole gang
};

// The name of a unit in its files: COM1 or COM2 as given in upper case,
// else the device's file name; characters other than letters, digits, '.',
// '_' and '-' become '_'.
std::string UnitName(const std::string& port);

// `path` with "-" and the unit's name put before its extension.
std::string UnitFileName(const std::string& path, const std::string& port);

// Why the ports cannot make a gang (a port given twice, also as COM1 and
// the device "vertan.ports" names for it; two units of the same name),
// empty when they can.
std::string GangProblem(const std::vector<std::string>& ports);

// A message line of a unit for the gang's standard error: "vertan: PORT:
// TEXT" and its line end, the unit's own "vertan: " left out; empty for a
// line that says nothing (blank, or only a carriage return).
std::string UnitMessageLine(const std::string& port, std::string line);

// Runs `unit(i)` for port i in a process of its own, all at once; `unit`
// returns the exit status of the unit's run. With Repeat, one set after
// another until q or the end of standard input, and a count of chips
// passed and failed at the end. Returns the gang's exit status.
int RunGang(const GangPlan& plan, const std::function<int(std::size_t unit)>& unit);
