// SPDX-License-Identifier: GPL-3.0-or-later
// A production job: what goes into every chip of a run, fixed once by an
// engineer and kept in a TOML file, so that an operator can run it without
// being able to change it.
//
//   name = "controller-1.2"      the job's name in the record
//   chip = "27C256"              as the command line names a chip
//   image = "fw.bin"             relative to the job file's folder
//   sha256 = "..."               64 lower-case hex digits of the image's bytes
//   format = "bin"               bin, hex or srec; absent: told by content
//   file_offset = "0"            hex, as --file-offset reads it
//   range = "0-7FFF"             hex chip units; absent: the whole chip
//   truncate = true              leave out the image's data past the range;
//                                absent or false: such an image refuses the job
//   vpp = "12.5"  vcc = "5"  algorithm = "quick"   the mode; absent: the chip's own
//   speed = 57600                9600 or 57600
//   steps = ["program", "verify"]  what is done to each chip, of erase, blank,
//                                program, verify and lock; always done in that
//                                order, whatever order they are given in;
//                                program is always one of them. Absent: program,
//                                then verify unless the older key says
//                                verify = false (a job has one of the two keys)
//   skip_blank = true            leave out the chunks that are all 0xFF
//   expect_id = "1F 8C"          identification bytes the chip must show
//   count = 500                  chips to pass, over every station
//   [serial]
//   address = "7FF0"             hex chip address of the field
//   size = 4                     bytes of the field
//   format = "le"                le, be, bcd, dec or hex (serial_number.h)
//   start = 1                    first number, decimal
//   step = 1                     between numbers, decimal
//   on_failure = "discard"       or "reuse": a failed chip that cannot hold its number
//                                (programming ended before the number's chunk was
//                                sent) gives it to the next chip
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "production/serial_number.h"

struct SerialField {
    uint32_t Address = 0;  // chip units
    int Size = 4;          // bytes
    SerialFormat Format = SerialFormat::Le;
    uint64_t Start = 1;
    uint64_t Step = 1;
    bool Reuse = false;  // on_failure = "reuse"
};

// The steps of a job, in the order a run does them: an erasable chip
// erased, the blank check, programming, verifying, the security bit set.
enum class JobStep { Erase, Blank, Program, Verify, Lock };
inline constexpr JobStep kJobSteps[] = {JobStep::Erase, JobStep::Blank, JobStep::Program, JobStep::Verify,
                                        JobStep::Lock};

// "erase", "blank", "program", "verify", "lock".
const char* JobStepWord(JobStep step);
bool JobStepFromWord(const std::string& word, JobStep* step);

// The steps named by `words` in the order a run does them; false with
// *problem when a word is none of the steps, names one twice, or program
// is not among them.
bool StepsFromWords(const std::vector<std::string>& words, std::vector<JobStep>* steps, std::string* problem);

struct Job {
    std::string Name;
    std::string Chip;
    std::string Image;   // as the file says (relative to the job file)
    std::string Sha256;  // lower-case hex
    std::string Format;  // "", "bin", "hex" or "srec"
    std::string FileOffset = "0";
    std::string Range;  // "" or "START-END"
    bool Truncate = false;
    std::string Vpp, Vcc, Algorithm;
    int Speed = 57600;
    std::vector<JobStep> Steps{JobStep::Program, JobStep::Verify};  // in the order they are done
    bool SkipBlank = true;
    std::optional<std::vector<uint8_t>> ExpectId;
    std::optional<int64_t> Count;
    std::optional<SerialField> Serial;

    bool Does(JobStep step) const;
};

// A fault of a job, with the key it is about ("serial.size"; "" for the
// file as a whole).
struct JobFault {
    std::string Key;
    std::string Text;
};

// Reads a job file. False when it cannot be read or is not TOML (one fault
// without a key); otherwise true, with every fault of a key (missing, of the
// wrong type, not one of its words, a number out of its bounds, a key no job
// has) in *faults.
bool ReadJob(const std::string& path, Job* job, std::vector<JobFault>* faults);

// The job as the text of its file.
std::string JobText(const Job& job);

// The image's path as a file-system name: relative to the job file's folder.
std::string JobImagePath(const std::string& jobPath, const Job& job);

// "1F 8C" as bytes; false when it is not one or more hex bytes.
bool ParseIdBytes(const std::string& text, std::vector<uint8_t>* bytes);
std::string IdBytesText(const std::vector<uint8_t>& bytes);

// The faults of the serial field that need no chip: a size its format cannot
// take, a start or step of 0 where they must count, a start that does not fit.
void CheckSerialField(const SerialField& field, std::vector<JobFault>* faults);
