// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/production_commands.h"

namespace {

// Declares the production subcommands on the command-line parser and starts the one that was used.
// The constructor ties each option to a member, which the parser fills while it reads the
// arguments; Dispatch then asks which subcommand was parsed and hands its filled options to the
// function that does the work. The parser keeps references to these members, so the object must
// stay alive and in place until parsing is over, and Dispatch must come after it.
const char kJobFooter[] =
    "A job fixes what goes into every chip of a run: the chip, the image with its\n"
    "SHA-256, the range, the mode, the steps, the identification to expect, the\n"
    "serial-number field and the count of chips to pass. --steps names what each\n"
    "chip gets: erase, blank (the blank check), program, verify, lock (the security\n"
    "bit), done in that order whatever order they are named in; program is always\n"
    "one of them, and a step the chip does not allow refuses the job. --serial ADDR:SIZE:FORMAT puts a number\n"
    "at chip address ADDR (hex), SIZE bytes wide: le or be (binary), bcd (packed\n"
    "decimal), dec or hex (ASCII digits, zero-padded). An image with data past the\n"
    "range (past the chip) is refused, as run refuses it, unless --truncate (the\n"
    "job's truncate = true) leaves them out. job check tells every fault with its\n"
    "key and exits 1 when it finds one.";

// Help text alone: the exit statuses and the order of the steps are written out by hand here, so a
// change to either in the code has to be carried over.
const char kRunFooter[] =
    "The job alone says what goes into the chip; a job whose image changed is\n"
    "refused (status 2). Each chip: its identification checked (expect_id), erased\n"
    "and checked blank where the job's steps say so, a serial number taken from the\n"
    "record, the image programmed with the number in place, verified and locked as\n"
    "the steps say, the outcome recorded, one verdict line. Then Enter for the\n"
    "next chip (set, with a gang), q or end of input to stop; the run also ends\n"
    "when the job's count of chips has passed over every station of the record.\n"
    "The record: --db sqlite:PATH or postgresql://... (libpq), else $VERTAN_DB,\n"
    "else $XDG_DATA_HOME/vertan/production.sqlite. Status: 0 every chip passed,\n"
    "else the highest of the chips' (wrong-id 1); 2 the job refused or the serial\n"
    "numbers used up; 4 the record could not be kept.";

}  // namespace

ProductionCommands::ProductionCommands(CLI::App& cli) {
    job_ = cli.add_subcommand("job", "make or check a production job file");
    // A bare "job" is refused by the parser, which is why Dispatch asks about new and check but
    // not about job itself.
    job_->require_subcommand(1);
    job_->footer(kJobFooter);
    jobNew_ = job_->add_subcommand("new", "write a job file from the options program takes");
    jobNew_->add_option("JOB", jobNew.Path, "the job file to write (TOML)")->required()->type_name("JOB.toml");
    jobNew_->add_option("-c,--chip", jobNew.Chip, "chip name, number or part number")->required()->type_name("CHIP");
    jobNew_->add_option("-f,--file", jobNew.File, "the image")->required()->type_name("FILE");
    // The parser takes any text here; RunJobNew compares it with the three words and refuses the
    // rest in its own wording.
    jobNew_->add_option("--format", jobNew.Format, "bin, hex or srec (default: told by content)")->type_name("FORMAT");
    jobNew_->add_option("--file-offset", jobNew.FileOffset, "binary: bytes skipped; S-record: the address at 0")
        ->type_name("HEX");
    jobNew_->add_option("--range", jobNew.Range, "START-END, hex chip units (default the whole chip)")
        ->type_name("START-END");
    // The three mode options stay plain text, because whether an entry may be chosen depends on
    // the chip. The check of the finished job matches them against the lists, so "12.5" or a first
    // word will do.
    jobNew_->add_option("--vpp", jobNew.Vpp, "programming voltage")->type_name("ENTRY");
    jobNew_->add_option("--vcc", jobNew.Vcc, "supply voltage")->type_name("ENTRY");
    jobNew_->add_option("--algorithm", jobNew.Algorithm, "programming algorithm")->type_name("ENTRY");
    // An optional, so that leaving it out keeps the job's own default. Another speed, such as
    // 19200, is turned away during parsing and does not reach RunJobNew.
    jobNew_->add_option("--speed", jobNew.Speed, "line speed: 9600 or 57600 (default 57600)")
        ->type_name("BAUD")
        ->check(CLI::IsMember({9600, 57600}));
    jobNew_->add_flag("--truncate", jobNew.Truncate,
                      "leave out the image's data past the range instead of refusing the job");
    // Its clash with --steps is found in RunJobNew, not by the parser.
    jobNew_->add_flag("--no-verify", jobNew.NoVerify, "do not verify after programming (the steps: program)");
    jobNew_
        ->add_option("--steps", jobNew.Steps,
                     "what each chip gets, of erase, blank, program, verify, lock (default program,verify); "
                     "always done in that order")
        ->type_name("STEP,...");
    // Turned round on its way into the job: giving the flag sets SkipBlank to false.
    jobNew_->add_flag("--no-skip", jobNew.NoSkip, "send the chunks that are all 0xFF too");
    jobNew_->add_option("--expect-id", jobNew.ExpectId, "identification bytes the chip must show, as vertan id prints")
        ->type_name("\"XX XX\"");
    // Taken as one text and split at its colons in RunJobNew, which also refuses the three options
    // below when this one is missing.
    jobNew_->add_option("--serial", jobNew.Serial, "serial-number field: hex address, bytes, le/be/bcd/dec/hex")
        ->type_name("ADDR:SIZE:FORMAT");
    // Start and step are optionals, so that a value typed by the user can be told from none at
    // all, even when it equals the default.
    jobNew_->add_option("--serial-start", jobNew.SerialStart, "first serial number (default 1)")->type_name("N");
    jobNew_->add_option("--serial-step", jobNew.SerialStep, "between serial numbers (default 1)")->type_name("K");
    jobNew_->add_flag("--serial-reuse", jobNew.SerialReuse,
                      "a failed chip that cannot hold its number gives it to the next chip");
    // A signed number, so a negative count gets through the parser and is refused, like 0, by
    // RunJobNew.
    jobNew_->add_option("--count", jobNew.Count, "chips to pass, over every station")->type_name("N");
    jobNew_->add_option("--name", jobNew.Name, "the job's name (default: the file's name)")->type_name("NAME");
    jobNew_->add_flag("--json", jobNew.Json, "print one JSON object");
    jobCheck_ = job_->add_subcommand("check", "tell every fault of a job file");
    // Check has a path and a JSON flag of its own, apart from those of new.
    jobCheck_->add_option("JOB", checkPath, "the job file")->required()->type_name("JOB.toml");
    jobCheck_->add_flag("--json", checkJson, "one JSON object per fault, then one for the check");

    run_ = cli.add_subcommand("run", "run a production job: one chip after another, numbered and recorded");
    run_->footer(kRunFooter);
    run_->add_option("JOB", run.JobPath, "the job file")->required()->type_name("JOB.toml");
    // Each -p takes exactly one value. A list option would otherwise go on collecting, and in "run
    // -p COM1 lot.toml" the job file would be taken for a second port. Two units are given as "-p
    // COM1 -p COM2".
    run_->add_option("-p,--port", run.Ports, "COM1, COM2 or a device path (default COM1); again for each unit")
        ->type_name("PORT")
        ->allow_extra_args(false);
    run_->add_option("--db", run.Db, "the production record: sqlite:PATH or postgresql://...")->type_name("URL");
    run_->add_option("--station", run.Station, "this station's name in the record (default: the host name)")
        ->type_name("NAME");
    run_->add_flag("--json", run.Json, "one JSON object per chip, then the tally");

    report_ = cli.add_subcommand("report", "report the production record: yield, numbers, times");
    report_->add_option("--db", report.Db, "the production record: sqlite:PATH or postgresql://...")->type_name("URL");
    report_->add_option("--job", report.Job, "only this job")->type_name("NAME");
    report_->add_option("--since", report.Since, "only chips started from then on (local time)")
        ->type_name("YYYY-MM-DD[ HH:MM]");
    // Without the option the member keeps the "text" it was initialised with.
    report_->add_option("--format", report.Format, "text, csv, json or html (default text)")->type_name("FORMAT");
    report_->add_option("-o,--output", report.Output, "write the report to FILE")->type_name("FILE");
    report_->add_flag("--devices", report.Devices, "list every chip's row too");
}

std::optional<int> ProductionCommands::Dispatch(SessionLog* log) {
    // A subcommand that was not used answers false, so the order of these tests does not matter as
    // long as one command line names one of them.
    if (jobNew_->parsed()) return RunJobNew(jobNew);
    if (jobCheck_->parsed()) return RunJobCheck(checkPath, checkJson);
    if (run_->parsed()) {
        // The log is not an option of the parser, so it is put in by hand before the options are
        // passed on. It is borrowed and must outlive the run.
        run.Log = log;
        return RunJob(run);
    }
    if (report_->parsed()) return RunReport(report);
    // Empty rather than a status, since 0 would read as a production command that succeeded.
    return std::nullopt;
}
