// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/argument_check.h"
#include "cli/gang.h"
#include "cli/help_format.h"
#include "cli/interrupt.h"
#include "cli/production_commands.h"
#include "cli/result.h"
#include "cli/session.h"
#include "cli/subcommands.h"
#include "core/session_log.h"
#include "link/serial_port.h"

namespace {

// Turns the program's arguments into one call of a subcommand's function, or into a request for
// the screen program. RunCommandLine lets CheckArguments look first, then has the parser fill the
// single Parsed inside App, then goes to RunLogged or, with several ports, through RunGangOf to
// RunLogged once per unit. RunLogged wraps Dispatch in the session log, and Dispatch picks the
// function by the subcommand that was parsed. Usage failures found here end in UsageError, which
// prints them and returns their exit status.
const char kFooter[] =
    "'vertan help SUBCOMMAND' (or 'vertan SUBCOMMAND --help') shows one subcommand's\n"
    "options.\n"
    "\n"
    "Without a subcommand vertan starts the screen program; --log FILE (and\n"
    "--trace) then keep its session log.\n"
    "\n"
    "CHIP is a chip name of the catalogue or a part number of the part base, without\n"
    "regard to case: a whole name first, else a prefix that only one chip has; a\n"
    "bare number is the chip of that number only when no name begins with it, and\n"
    "'#N' always is. PORT is COM1 (default), COM2 (their devices as \"vertan.ports\"\n"
    "names them) or a device path. Addresses and offsets are hex; the range counts\n"
    "chip units (bytes, or 16-bit words on 16-bit chips). Files: binary, Intel HEX\n"
    "or S-record, told by content when read and by the extension (.hex .ihx .ihex;\n"
    ".s19 .s28 .s37 .srec) when written, unless --format says; \"-\" is standard input\n"
    "or output. The catalogue (\"prgplus.lst\", \"schf.lst\") is looked for in the\n"
    "working folder, then in $VERTAN_DATA, then in the installed data folder.\n"
    "\n"
    "A gang: -p given once per unit (program, read, verify, blank, erase) runs\n"
    "them all at once, a process each, and prints one verdict line per unit\n"
    "(port, chip, result). A file a unit writes gets its port's name before the\n"
    "extension (-f dump.bin on /dev/ttyUSB0: dump-ttyUSB0.bin); the exit status\n"
    "is the highest of the units'. Programming leaves out the 4 KiB chunks that\n"
    "are all 0xFF on the EPROMs, whose programming cannot set a bit (--no-skip\n"
    "sends them); the verify after it reads the whole range.\n"
    "\n"
    "Exit status: 0 success; 1 the chip disagreed (not blank, differs, write error,\n"
    "RAM test failed, erase or security bit refused); 2 usage or file (bad option,\n"
    "unknown chip, operation the chip does not allow, file missing, empty,\n"
    "unreadable, damaged or not writable); 3 the link (port cannot be opened, no\n"
    "answer, exchange failed); 4 the production record could not be kept (run,\n"
    "report); 128+N stopped by signal N (SIGINT 130, SIGHUP 129,\n"
    "SIGTERM 143: programming stops at the end of its chunk and the unit is put\n"
    "back to 9600 baud). ports: 0 when it made the list (a device that cannot be\n"
    "opened is a line of it), 3 when the device folder cannot be read. chips: 1 when\n"
    "no chip matches the pattern.";

// The short footer of a subcommand's help: the program's options that go
// with every subcommand, the words of the arguments, the exit statuses.
const char kSubcommandFooter[] =
    "Options of the whole program, before or after the subcommand:\n"
    "  --log FILE                  append a time-stamped session log to FILE\n"
    "  --trace                     with --log: every byte on the line, both ways\n"
    "\n"
    "CHIP is a chip name, its number in the catalogue or a part number (any case).\n"
    "Addresses and offsets are hex, with or without 0x. Exit status: 0 success,\n"
    "1 the chip disagreed, 2 usage or file, 3 the link, 128+N ended by signal N.\n"
    "'vertan help' lists the subcommands; 'man vertan' tells everything.";

std::string FormatWords() { return "bin, hex or srec"; }

// "see 'vertan help read'" for a usage error of `operation`: the
// subcommand's help when there is one ("check" is chips --check), else the
// program's. With `cli`, `operation` may be any word (the topic asked for
// with vertan help) and is looked up; without, it is the name of the
// subcommand that failed, or "usage" or empty for the program itself.
std::string HelpPointer(const std::string& operation, const CLI::App* cli) {
    const std::string topic = operation == "check" ? "chips" : operation;
    // With `cli` a mistyped word such as "verfy" is looked up, not found, and gets the pointer to
    // the program's help. Without it the word is taken as known, so a caller must pass a real
    // subcommand's name, "check", "usage" or nothing.
    const bool known =
        cli ? !topic.empty() && FindSubcommand(*cli, topic) != nullptr : !topic.empty() && topic != "usage";
    return known ? "see 'vertan help " + topic + "' for its options" : "see 'vertan help' for the subcommands";
}

// A hex number with or without 0x in front, as the options take it.
std::string WithoutHexPrefix(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

// "0x100-0x1FF" as "100-1FF"; anything else as it is.
std::string RangeWithoutHexPrefixes(const std::string& range) {
    // Only the first dash splits, and nothing is checked here: a malformed range goes on as text.
    // An empty range stays empty, which MakeInput needs to tell whether one was given.
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) return WithoutHexPrefix(range);
    return WithoutHexPrefix(range.substr(0, dash)) + "-" + WithoutHexPrefix(range.substr(dash + 1));
}

// At most one subcommand is parsed, so fields are reused: FilePath is the input of program and
// verify but the output of read, and Check belongs to both chips and read. --json has two homes:
// Json for chips and ports, Device.Json for the subcommands with device options.
struct Parsed {
    DeviceOptions Device;
    std::vector<std::string> Ports;  // -p, once or (a gang) several times
    std::string FilePath, Format, FileOffset, BufferOffset, Diff, Pattern, Catalogue, Backup;
    bool NoVerify = false, Repeat = false, Json = false, NoSkip = false, Map = false, Check = false;
    bool Truncate = false;
    std::string LogPath;
    bool Trace = false;
    int Verbose = 0;  // -v steps, -vv also the line's bytes, on standard error
};

// `gang` changes only the help text of -p; the option itself can be repeated either way, and
// RunGangOf refuses the subcommands that cannot run as a gang. Its list and the `true` passed here
// have to agree.
void AddDeviceOptions(CLI::App* sub, Parsed& p, bool gang) {
    sub->add_option("-c,--chip", p.Device.Chip, "chip name, number or part number")->required()->type_name("CHIP");
    sub->add_option("-p,--port", p.Ports,
                    gang ? "COM1, COM2 or a device path (default COM1); again for each unit of a gang"
                         : "COM1, COM2 or a device path (default COM1)")
        ->type_name("PORT")
        ->allow_extra_args(false);  // one port per -p
    sub->add_option("--speed", p.Device.Speed, "line speed: 9600 or 57600 (default 57600)")
        ->type_name("BAUD")
        ->check(CLI::IsMember({9600, 57600}));
    sub->add_option("--range", p.Device.Range, "START-END, hex chip units (default the whole chip)")
        ->type_name("START-END");
    sub->add_option("--vpp", p.Device.Vpp, "programming voltage: 12.5, 21, 25, or an entry's number")
        ->type_name("ENTRY");
    sub->add_option("--vcc", p.Device.Vcc, "supply voltage: 5 or 6, or an entry's number")->type_name("ENTRY");
    sub->add_option("--algorithm", p.Device.Algorithm, "standard, intelligent, quick or data (polling)")
        ->type_name("ENTRY");
    sub->add_option("--catalogue", p.Device.Catalogue, "folder holding prgplus.lst and schf.lst")->type_name("DIR");
    sub->add_flag("--json", p.Device.Json, "print one JSON object per operation");
    sub->add_flag("-q,--quiet", p.Device.Quiet, "only errors: no progress, no result line on success");
    // An integer flag counts its uses: -v gives 1 and -vv gives 2, which RunLogged tests as above
    // 0 and above 1.
    sub->add_flag("-v,--verbose", p.Verbose,
                  "each step on standard error (chip, port, speed, packets); -vv also every byte exchanged");
    sub->add_flag("--progress", p.Device.Progress,
                  "a progress line every 5 % also when standard error is no terminal (JSON lines with --json)");
    sub->add_flag("--dry-run", p.Device.DryRun,
                  "check everything and open the port, send nothing; say what would be done");
}

// For program and verify, which take data from a file. read declares its own --file and --format,
// because there they describe the output. Format and offsets are kept as typed; MakeInput checks
// and converts them after parsing.
void AddInputOptions(CLI::App* sub, Parsed& p) {
    sub->add_option("-f,--file", p.FilePath, "input file, - for standard input")->required()->type_name("FILE");
    sub->add_option("--format", p.Format, "bin, hex or srec (default: told by content)")->type_name("FORMAT");
    sub->add_option("--file-offset", p.FileOffset, "binary: bytes skipped; S-record: the address at offset 0")
        ->type_name("HEX");
    sub->add_option("--buffer-offset", p.BufferOffset, "whole 4 KiB pages dropped from the front of the buffer")
        ->type_name("HEX");
    sub->add_flag("--truncate", p.Truncate, "leave out the file's data past the range instead of refusing the file");
}

// An address or offset: up to eight hex digits, 0 to FFFFFFFF, with an
// optional 0x.
bool Hex32(const std::string& given, uint32_t* value) {
    // "0x1F" becomes "1F" and gives 31. The length is tested after the prefix is gone, so
    // "0xFFFFFFFF" passes, and eight digits keep the number within 32 bits, so that stoul cannot
    // overflow. On failure `value` is left alone.
    const std::string text = WithoutHexPrefix(given);
    if (text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// A usage failure found after parsing: said as the parser says its own.
int UsageError(const std::string& operation, bool json, const std::string& message, const CLI::App* cli = nullptr) {
    // The words go to standard error even with --json; the object on standard output is extra, so
    // that a program reading it gets a result for a usage failure too.
    std::cerr << "vertan: " << message << "\n" << HelpPointer(operation, cli) << "\n";
    if (json) {
        OperationResult r;
        r.Operation = operation.empty() ? "usage" : operation;
        r.Result = Verdict::Usage;
        r.Message = message;
        std::cout << ResultJson(r);
    }
    return kExitUsage;
}

// Fills `in` from the options and returns true, leaving `status` alone. False means that
// UsageError has already spoken and `status` holds the exit status to return; `in` may then be
// half filled and must not be used.
bool MakeInput(const Parsed& p, const std::string& op, InputFile* in, int* status) {
    in->Path = p.FilePath;
    in->RangeGiven = !p.Device.Range.empty();
    in->Truncate = p.Truncate;
    // Format and BufferOffset are set only when their option was given, so that otherwise
    // InputFile's own initial values stand.
    if (!p.Format.empty()) {
        DataFormat f;
        if (!FormatFromWord(p.Format, &f)) {
            *status = UsageError(op, p.Device.Json, "--format " + p.Format + ": use " + FormatWords());
            return false;
        }
        in->Format = f;
    }
    if (!p.FileOffset.empty() && !Hex32(p.FileOffset, &in->FileOffset)) {
        *status = UsageError(op, p.Device.Json, "--file-offset " + p.FileOffset + " is not a hex number");
        return false;
    }
    uint32_t offset = 0;
    if (!p.BufferOffset.empty()) {
        if (!Hex32(p.BufferOffset, &offset)) {
            *status = UsageError(op, p.Device.Json, "--buffer-offset " + p.BufferOffset + " is not a hex number");
            return false;
        }
        in->BufferOffset = offset;
    }
    return true;
}

// Ties the parser to its results: the options write into `p` through references bound in the
// constructor, so `p` must stay in place until the parse is over. The raw pointers are subcommands
// owned by `cli`; Dispatch asks them whether they were parsed.
struct App {
    CLI::App cli{"vertan: the control program of the VERTAN device programmer", "vertan"};
    Parsed p;
    CLI::App *chips, *ports, *read, *program, *verify, *blank, *erase, *id, *lock, *ramtest;
    std::unique_ptr<ProductionCommands> production;  // job, run, report

    App() {
        cli.formatter(std::make_shared<WrappingFormatter>());  // before the subcommands, which copy it
        cli.footer(kFooter);
        // None at all is allowed, since that starts the screen program; no more than one is taken.
        cli.require_subcommand(0, 1);
        cli.set_version_flag("--version", "vertan " VERTAN_VERSION);
        cli.add_option("--log", p.LogPath, "append a time-stamped session log to FILE")->type_name("FILE");
        cli.add_flag("--trace", p.Trace, "with --log: every byte on the line, both ways, with the speed");

        chips = cli.add_subcommand("chips", "list the catalogue's chips and part numbers");
        chips->add_option("PATTERN", p.Pattern, "only those containing this text (any case)");
        chips->add_option("--catalogue", p.Catalogue, "folder holding prgplus.lst and schf.lst")->type_name("DIR");
        chips->add_flag("--json", p.Json, "one JSON object per chip and part (with --check: per finding)");
        chips->add_flag("--check", p.Check, "check the catalogue: each faulty line with its file and line number");

        ports = cli.add_subcommand("ports", "list the serial devices and whether they can be opened");
        ports->add_flag("--json", p.Json, "one JSON object per device, by-id name and COM port");

        read = cli.add_subcommand("read", "read the chip into a file");
        AddDeviceOptions(read, p, true);
        read->add_option("-f,--file", p.FilePath, "output file, - for standard output")->required()->type_name("FILE");
        read->add_option("--format", p.Format, "bin, hex or srec (default: from the extension)")->type_name("FORMAT");
        read->add_flag("--check", p.Check, "read every chunk until two readings agree (at most three)");

        program = cli.add_subcommand("program", "program the chip from a file, then verify it");
        AddDeviceOptions(program, p, true);
        AddInputOptions(program, p);
        program->add_flag("--no-verify", p.NoVerify, "do not verify after programming");
        program->add_flag("--repeat", p.Repeat,
                          "production loop: one chip after another, Enter for the next, q or end of input stops");
        program->add_flag("--no-skip", p.NoSkip, "send the chunks that are all 0xFF too (EPROMs skip them)");
        program
            ->add_option("--backup", p.Backup,
                         "read the whole chip into FILE first (format from its extension); no programming "
                         "if that fails")
            ->type_name("FILE");

        verify = cli.add_subcommand("verify", "compare the chip with a file");
        AddDeviceOptions(verify, p, true);
        AddInputOptions(verify, p);
        verify->add_option("--diff", p.Diff, "write every difference to FILE (address chip file, hex)")
            ->type_name("FILE");
        verify->add_flag("--map", p.Map, "print a map of the chip: one character per 4 KiB chunk");

        blank = cli.add_subcommand("blank", "check that the chip is blank");
        erase = cli.add_subcommand("erase", "erase the chip");
        id = cli.add_subcommand("id", "read the chip's identification bytes");
        lock = cli.add_subcommand("lock", "set the chip's security bit");
        ramtest = cli.add_subcommand("ramtest", "test a static RAM");
        for (CLI::App* sub : {blank, erase}) AddDeviceOptions(sub, p, true);
        for (CLI::App* sub : {id, lock, ramtest}) AddDeviceOptions(sub, p, false);
        blank->add_flag("--map", p.Map, "go on past data and print a map of the chip: one character per chunk");
        // Has to come before the loop below, which gives the shared settings to the subcommands
        // that `cli` holds by then.
        production = std::make_unique<ProductionCommands>(cli);
        // An empty filter returns every subcommand, while the call without arguments returns the
        // parsed ones, of which there are none yet. fallthrough() hands an option the subcommand
        // does not know to the program, so --log and --trace work after the subcommand too.
        for (CLI::App* sub : cli.get_subcommands({})) {
            sub->fallthrough();
            sub->footer(kSubcommandFooter);
        }
    }
};

// Reads the raw arguments because a usage failure can come before or during parsing, when the
// flags in Parsed cannot be relied on. Only the exact word --json counts, wherever it stands.
bool WantsJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) return true;
    return false;
}

int Dispatch(App& a) {
    Parsed& p = a.p;
    int status = kExitUsage;
    // The production commands are asked first: a value is the finished exit status, and without
    // one the subcommand is looked for among those below.
    if (const std::optional<int> produced = a.production->Dispatch(p.Device.Log)) return *produced;
    if (a.chips->parsed()) {
        if (p.Check && !p.Pattern.empty())
            return UsageError("check", p.Json, "--check checks the whole catalogue; it takes no pattern");
        return p.Check ? RunCatalogueCheck(p.Catalogue, p.Json) : RunChips(p.Pattern, p.Catalogue, p.Json);
    }
    if (a.ports->parsed()) return RunPorts(p.Json);
    if (a.read->parsed()) {
        OutputFile out{p.FilePath, std::nullopt};
        if (!p.Format.empty()) {
            DataFormat f;
            if (!FormatFromWord(p.Format, &f))
                return UsageError("read", p.Device.Json, "--format " + p.Format + ": use " + FormatWords());
            out.Format = f;
        }
        return RunRead(p.Device, out, p.Check);
    }
    if (a.program->parsed()) {
        InputFile in;
        if (!MakeInput(p, "program", &in, &status)) return status;
        // The negative flags are turned round here: without options the call verifies, does not
        // repeat, skips the 0xFF chunks where the chip allows it and has an empty backup path.
        return RunProgram(p.Device, in, {!p.NoVerify, p.Repeat, !p.NoSkip, p.Backup});
    }
    if (a.verify->parsed()) {
        InputFile in;
        if (!MakeInput(p, "verify", &in, &status)) return status;
        return RunVerify(p.Device, in, p.Diff, p.Map);
    }
    if (a.blank->parsed()) return RunBlankCheck(p.Device, p.Map);
    if (a.erase->parsed()) return RunErase(p.Device);
    if (a.id->parsed()) return RunReadId(p.Device);
    if (a.lock->parsed()) return RunLock(p.Device);
    if (a.ramtest->parsed()) return RunRamTest(p.Device);
    return kExitUsage;
}

// The subcommand with its session log, when one is asked for.
int RunLogged(App& a, int argc, char** argv) {
    // The log lives as long as this call, and the commands reach it through Device.Log. It is made
    // even without --log, because -v shows its lines on standard error through Echo.
    SessionLog log;
    a.p.Device.Log = &log;
    if (!a.p.LogPath.empty()) {
        std::string error;
        if (!log.Open(a.p.LogPath, a.p.Trace, &error))
            return UsageError("usage", WantsJson(argc, argv), "cannot open the log " + error);
        std::string line = "vertan " VERTAN_VERSION ", arguments:";
        for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
        log.Text(line);
        if (!a.p.Device.Chip.empty()) {
            // The port this run (a gang's unit) uses, and the device behind a COM name.
            const std::string& port = a.p.Device.Port;
            std::string upper;
            for (char c : port) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            const bool com = upper == "COM1" || upper == "COM2";
            // port[3] is read only when `com` holds, so the name has four characters and ends in 1
            // or 2: "com2" is logged as typed, followed by the device path of index 1.
            log.Text("port " + port + (com ? " (" + PortDevicePath(port[3] == '1' ? 0 : 1) + ")" : std::string()));
        }
    }
    // -q wins over -v. One -v echoes the steps, a second one also the bytes.
    if (a.p.Verbose > 0 && !a.p.Device.Quiet) log.Echo(true, a.p.Verbose > 1);
    const int status = Dispatch(a);
    log.Text("exit status " + std::to_string(status));
    log.Echo(false, false);
    log.Close();
    a.p.Device.Log = nullptr;
    return status;
}

// The subcommand on several ports at once (gang.h): every unit runs it as a
// single run would, on its own port, with its own files.
int RunGangOf(App& a, int argc, char** argv) {
    Parsed& p = a.p;
    // front() needs a parsed subcommand; RunCommandLine has already returned when there is none.
    CLI::App* sub = a.cli.get_subcommands().front();
    const std::string op = sub->get_name();
    if (!a.program->parsed() && !a.read->parsed() && !a.verify->parsed() && !a.blank->parsed() && !a.erase->parsed())
        return UsageError(op, p.Device.Json,
                          op + " takes one port; a gang runs program, read, verify, blank and erase");
    if (p.FilePath == "-" || p.Diff == "-")
        return UsageError(op, p.Device.Json, "a gang needs its file by name, not - (one file per unit)");
    const std::string problem = GangProblem(p.Ports);
    if (!problem.empty()) return UsageError(op, p.Device.Json, problem);
    {
        // What every unit would refuse alike (the catalogue, the chip, the
        // mode entries, the range) is said once, before any unit starts.
        Session check(op, p.Device);
        if (!check.Prepare()) return check.ExitStatus();
    }
    // The plan copies the user's --json, --quiet and --repeat before the units change any of them:
    // a plain run has plan.Json false while each unit sets Device.Json to true.
    GangPlan plan{op, p.Ports, p.Device.Chip, p.Device.Json, p.Device.Quiet, p.Repeat};
    // The body edits the captured `p`, so it counts on the process per unit that the footer
    // describes. In one shared process the names would pile up: dump.bin would become
    // dump-ttyUSB0.bin for the first unit, and the next would start from that.
    return RunGang(plan, [&](std::size_t i) {
        const std::string& port = plan.Ports[i];
        p.Device.Port = port;
        p.Device.Json = true;
        p.Repeat = false;
        // Of the gang's subcommands only read writes to FilePath; program and verify take the same
        // input file in every unit, so its name stays.
        if (a.read->parsed()) p.FilePath = UnitFileName(p.FilePath, port);
        // Files that units write need a name each, or the units would write to the same one. The
        // log is among them and has to be renamed before RunLogged opens it.
        for (std::string* path : {&p.Diff, &p.Backup, &p.LogPath})
            if (!path->empty() && *path != "-") *path = UnitFileName(*path, port);
        return RunLogged(a, argc, argv);
    });
}

}  // namespace

// The return value is the exit status, except that a request for the screen program returns 0 with
// screen->Run set, so the caller has to look at `screen` as well. On every other path `screen` is
// left untouched.
int RunCommandLine(int argc, char** argv, ScreenRequest* screen) {
    App a;
    const ArgumentProblem problem = CheckArguments(a.cli, std::vector<std::string>(argv + 1, argv + argc));
    // For help the topic counts, so that a problem with 'vertan help read' points to the options
    // of read rather than to help itself.
    const std::string usageOf = problem.Subcommand == "help" ? problem.Topic : problem.Subcommand;
    if (!problem.Message.empty()) return UsageError(usageOf, WantsJson(argc, argv), problem.Message, &a.cli);
    if (problem.Subcommand == "help") {
        const CLI::App* sub = problem.Topic.empty() ? nullptr : FindSubcommand(a.cli, problem.Topic);
        std::cout << (sub ? sub->help("vertan") : a.cli.help()) << std::flush;
        return kExitOk;
    }
    // The calls for help and version derive from ParseError, so they have to be caught before it;
    // otherwise --help would be reported as a usage error. For them exit() prints the text and
    // returns 0.
    try {
        a.cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return a.cli.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return a.cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return a.cli.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(usageOf, WantsJson(argc, argv), e.what(), &a.cli);
    }
    // Tested before the screen program is chosen, so that the rule holds with and without a
    // subcommand.
    if (a.p.Trace && a.p.LogPath.empty()) return UsageError("usage", WantsJson(argc, argv), "--trace needs --log FILE");
    if (a.cli.get_subcommands().empty()) {
        screen->Run = true;
        screen->LogPath = a.p.LogPath;
        screen->Trace = a.p.Trace;
        return 0;
    }
    // Without -p the port keeps its initial value. With several this is the first, which the
    // session that RunGangOf prepares is given; each unit then sets its own.
    if (!a.p.Ports.empty()) a.p.Device.Port = a.p.Ports.front();
    a.p.Device.Range = RangeWithoutHexPrefixes(a.p.Device.Range);
    // Comes after the return for the screen program, which therefore gets no handlers from here; a
    // gang has them in place before its units start.
    InstallInterruptHandlers();
    if (a.p.Ports.size() > 1) return RunGangOf(a, argc, argv);
    return RunLogged(a, argc, argv);
}
