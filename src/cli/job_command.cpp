// SPDX-License-Identifier: GPL-3.0-or-later
// vertan job new: a job file made from the options `program` takes; vertan
// job check: every fault of a job file, each with its key.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "chips/catalogue.h"
#include "chips/chip_lookup.h"
#include "cli/mode_choice.h"
#include "cli/production_commands.h"
#include "cli/result.h"
#include "cli/subcommands.h"
#include "core/unit.h"
#include "production/digest.h"

namespace {

// Makes and checks production job files against the chip catalogue and the image on disk. A check
// reads the job, tests the image file and its SHA-256, then sets up a unit context of its own for
// the named chip and holds the steps, mode, range, identification, image and serial field against
// it, gathering the faults in one list. Making a job turns the options into a Job, writes it under
// a temporary name and puts that file through the same check before renaming it into place. The
// image loader serves the check and needs the unit's chip and range set beforehand.
bool HexNumber(const std::string& s, uint32_t* v) {
    if (s.empty() || s.size() > 8) return false;
    // By itself stoul would also take leading blanks, a sign, a 0x or trailing text. With nothing
    // but hex digits, and eight at the most, it cannot throw and the value fits 32 bits.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *v = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
    return true;
}

// "START-END" in hex.
bool ParseHexRange(const std::string& text, uint32_t* start, uint32_t* end) {
    // "0-7FFF" is split at the dash into "0" and "7FFF". The start is stored before the end is
    // tried, so after a failure it may already be overwritten and the caller has to put it back.
    const std::size_t dash = text.find('-');
    return dash != std::string::npos && HexNumber(text.substr(0, dash), start) && HexNumber(text.substr(dash + 1), end);
}

// The checks that need the chip of the catalogue; with `imageFound`, the
// image is loaded as a run loads it.
void CheckAgainstChip(const std::string& path, const Job& job, bool imageFound, std::vector<JobFault>* faults) {
    std::string problem;
    const std::string folder = CatalogueFolder({}, &problem);
    // The checks further down measure the job against one known chip. Each early return up to that
    // point therefore leaves a single fault and skips the rest.
    if (folder.empty()) {
        faults->push_back({"chip", CatalogueProblemText(problem)});
        return;
    }
    UnitContext u;
    const auto catalogue = std::make_unique<Catalogue>();
    LoadCatalogue(u, *catalogue, nullptr, folder);
    if (u.CatalogueMissing != 0) {
        faults->push_back({"chip", CatalogueProblemText(catalogue->Problem)});
        return;
    }
    const ChipLookup found = FindChip(ViewOf(*catalogue), job.Chip);
    if (found.What != ChipLookup::Found) {
        faults->push_back({"chip", (found.What == ChipLookup::Ambiguous ? "ambiguous chip \"" : "unknown chip \"") +
                                       job.Chip + "\""});
        return;
    }
    u.ChipIndex = found.Chip;
    u.DeviceCode = catalogue->Chips[static_cast<std::size_t>(found.Chip)].DeviceCode;
    // The operation flags, ChipSize, DataWidth and FamilyCode read below belong to the chip, so
    // its index and device code must be in the context and this call made before any of them is
    // used.
    DeriveChipParameters(u, found.Chip);
    const std::string name = TableName(catalogue->Chips[static_cast<std::size_t>(found.Chip)].Name);
    if (u.OpSupportedProgram == 0) faults->push_back({"chip", name + " does not allow programming"});
    // Every other step the chip must allow.
    struct Allowed {
        JobStep Step;
        // A member pointer, so that one loop can read a different flag of the context for each
        // step; zero means the chip does not allow the operation.
        int16_t UnitContext::*Flag;
        const char* Doing;
    };
    const Allowed allowed[] = {{JobStep::Erase, &UnitContext::OpSupportedErase, "erasing"},
                               {JobStep::Blank, &UnitContext::OpSupportedBlankCheck, "the blank check"},
                               {JobStep::Verify, &UnitContext::OpSupportedCompare, "verifying"},
                               {JobStep::Lock, &UnitContext::OpSupportedSecurityBit, "setting the security bit"}};
    for (const Allowed& a : allowed)
        if (job.Does(a.Step) && u.*a.Flag == 0)
            faults->push_back({"steps", name + " does not allow " + a.Doing + "; leave " + JobStepWord(a.Step) +
                                            " out of the steps"});
    struct Choice {
        const char* Key;
        // Refers to the job's own string, which outlives the table built from it below.
        const std::string& Word;
        const std::string_view* Table;
        int Count;
    };
    const Choice choices[] = {{"vpp", job.Vpp, VppTexts, VppCount},
                              {"vcc", job.Vcc, VccTexts, VccCount},
                              {"algorithm", job.Algorithm, AlgorithmTexts, AlgorithmCount}};
    for (const Choice& c : choices) {
        // An empty word means that the job asks for no particular entry, so even a chip with a
        // fixed programming mode passes.
        if (c.Word.empty()) continue;
        if (u.OpSupportedModeChange == 0)
            faults->push_back({c.Key, name + " allows no change of its programming mode"});
        else if (ChooseModeEntry(c.Table, c.Count, c.Word) < 0)
            faults->push_back({c.Key, "\"" + c.Word + "\" names none of " + ModeEntryList(c.Table, c.Count)});
    }
    // Addresses count from 0 in chip units: a chip of 0x8000 units ends at 0x7FFF.
    const uint32_t last = static_cast<uint32_t>(u.ChipSize) - 1;
    uint32_t start = 0, end = last;
    if (!job.Range.empty() && (!ParseHexRange(job.Range, &start, &end) || start > end || end > last)) {
        faults->push_back({"range", "\"" + job.Range + "\" is not START-END in hex within " + name + "'s " +
                                        AddressText(0) + "-" + AddressText(last)});
        // The bad range is told once. Going back to the whole chip lets the image and serial
        // checks below run with usable limits, since the parse may have changed either value.
        start = 0;
        end = last;
    }
    if (job.ExpectId) {
        // The number of identification bytes depends on the family: two for codes 0 and 2, three
        // for the others. An expect_id of "1F 8C" therefore fits the first group and is a fault in
        // the second.
        const std::size_t count = u.FamilyCode == 0 || u.FamilyCode == 2 ? 2 : 3;
        if (u.OpSupportedReadId == 0)
            faults->push_back({"expect_id", name + " has no identification to check"});
        else if (job.ExpectId->size() != count)
            faults->push_back({"expect_id", name + " shows " + std::to_string(count) + " identification bytes, not " +
                                                std::to_string(job.ExpectId->size())});
    }
    if (imageFound) {
        // The loader takes its limits from the context, so the range has to be in place before the
        // call.
        u.RangeStart = static_cast<int32_t>(start);
        u.RangeEnd = static_cast<int32_t>(end);
        const LoadedFile loaded = LoadJobImage(u, path, job);
        if (!loaded.Ok) faults->push_back({"image", loaded.Problem});
    }
    if (job.Serial) {
        const SerialField& s = *job.Serial;
        const int bytesPerUnit = u.DataWidth > 8 ? 2 : 1;
        // The field's size is in bytes but its address in chip units, so the size is rounded up: 5
        // bytes on a 16-bit chip give (5 + 2 - 1) / 2 = 3 units. The 64-bit type keeps the sum
        // with the address from wrapping round.
        const uint64_t units = (static_cast<uint64_t>(s.Size) + bytesPerUnit - 1) / bytesPerUnit;
        // The last unit counts as part of the field. With a range ending at 7FFF, 4 bytes at 7FFE
        // on an 8-bit chip would reach 7FFE + 4 - 1 = 8001 and are refused.
        if (s.Address < start || s.Address + units - 1 > end)
            faults->push_back({"serial.address", "the field " + AddressText(s.Address) + "-" +
                                                     AddressText(static_cast<uint32_t>(s.Address + units - 1)) +
                                                     " lies outside the range " + AddressText(start) + "-" +
                                                     AddressText(end)});
    }
}

}  // namespace

bool CheckJob(const std::string& path, Job* job, std::vector<JobFault>* faults) {
    if (!ReadJob(path, job, faults)) return false;
    const std::string image = JobImagePath(path, *job);
    std::string sha;
    // With an error code the file test does not throw; a path that cannot be examined is told as
    // missing.
    std::error_code ec;
    bool found = false;
    if (job->Image.empty()) {
        // told as missing already
    } else if (!std::filesystem::is_regular_file(image, ec)) {
        faults->push_back({"image", image + " is missing"});
    } else if (!Sha256OfFile(image, &sha)) {
        faults->push_back({"image", image + " cannot be read"});
    } else if (!job->Sha256.empty() && sha != job->Sha256) {
        faults->push_back({"sha256", image + " has changed: its SHA-256 is now " + sha});
    } else {
        // Set when the image exists, could be hashed and agrees with any hash the job gives. In
        // the other cases the image is not loaded, so one cause does not bring a second fault.
        found = true;
    }
    // The chip checks run even when the image has a fault, so that one check tells both kinds.
    if (!job->Chip.empty()) CheckAgainstChip(path, *job, found, faults);
    return true;
}

LoadedFile LoadJobImage(UnitContext& u, const std::string& jobPath, const Job& job) {
    InputFile in;
    in.Path = JobImagePath(jobPath, job);
    if (!job.Format.empty()) {
        DataFormat f;
        // An empty or unrecognised word leaves the input's format at its default.
        if (FormatFromWord(job.Format, &f)) in.Format = f;
    }
    // The offset is hex text, so "200" skips to 512; an empty one counts as 0.
    in.FileOffset = static_cast<uint32_t>(std::stoul(job.FileOffset.empty() ? "0" : job.FileOffset, nullptr, 16));
    in.Truncate = job.Truncate;
    return LoadInputFile(u, in);
}

int RunJobCheck(const std::string& path, bool json) {
    Job job;
    std::vector<JobFault> faults;
    CheckJob(path, &job, &faults);
    for (const JobFault& f : faults) {
        // The replace handler matters because paths and job texts may hold bytes that are not
        // UTF-8, on which dump would otherwise throw.
        if (json)
            std::cout << nlohmann::ordered_json{{"type", "fault"}, {"key", f.Key}, {"text", f.Text}}.dump(
                             -1, ' ', false, nlohmann::json::error_handler_t::replace)
                      << "\n";
        else
            std::cout << path << ": " << (f.Key.empty() ? "" : f.Key + ": ") << f.Text << "\n";
    }
    const int status = faults.empty() ? kExitOk : kExitChip;
    // In JSON the closing object comes with or without faults, so a reader can wait for it. The
    // plain form adds a line when there are none.
    if (json)
        std::cout << nlohmann::ordered_json{{"operation", "job-check"},
                                            {"job", job.Name},
                                            {"faults", faults.size()},
                                            {"result", Word(faults.empty() ? ResultWord::Ok : ResultWord::Faults)},
                                            {"exit", status}}
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    else if (faults.empty())
        std::cout << path << ": job " << job.Name << " is fit to run\n";
    return status;
}

int RunJobNew(const JobNewOptions& o) {
    // Prints the message and hands back the usage status, so that a refusal is a single return
    // statement.
    auto usage = [&](const std::string& text) {
        std::cerr << "vertan: " << text << "\nRun 'vertan job new --help' for more information.\n";
        return kExitUsage;
    };
    Job job;
    job.Chip = o.Chip;
    job.Format = o.Format;
    if (!o.Format.empty() && o.Format != "bin" && o.Format != "hex" && o.Format != "srec")
        return usage("--format " + o.Format + ": use bin, hex or srec");
    job.FileOffset = o.FileOffset.empty() ? "0" : o.FileOffset;
    job.Range = o.Range;
    job.Truncate = o.Truncate;
    job.Vpp = o.Vpp;
    job.Vcc = o.Vcc;
    job.Algorithm = o.Algorithm;
    if (o.Speed) job.Speed = *o.Speed;
    if (!o.Steps.empty()) {
        if (o.NoVerify) return usage("--no-verify goes with no --steps: leave verify out of the steps");
        std::vector<std::string> words;
        // Cuts at each comma: "program,verify" gives "program", then goes on at 8 for "verify".
        // Two commas in a row or one at the end give an empty word, which is passed on for
        // StepsFromWords to judge.
        for (std::size_t at = 0;;) {
            const std::size_t comma = o.Steps.find(',', at);
            words.push_back(o.Steps.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        std::string problem;
        if (!StepsFromWords(words, &job.Steps, &problem)) return usage("--steps " + o.Steps + ": " + problem);
    } else if (o.NoVerify) {
        job.Steps = {JobStep::Program};
    }
    job.SkipBlank = !o.NoSkip;
    if (o.Count) {
        if (*o.Count < 1) return usage("--count must be 1 or more");
        job.Count = o.Count;
    }
    if (!o.ExpectId.empty()) {
        std::vector<uint8_t> id;
        if (!ParseIdBytes(o.ExpectId, &id))
            return usage("--expect-id \"" + o.ExpectId + "\" is not hex bytes (\"1F 8C\")");
        job.ExpectId = id;
    }
    if (!o.Serial.empty()) {
        // ADDR:SIZE:FORMAT
        const std::size_t a = o.Serial.find(':'), b = a == std::string::npos ? a : o.Serial.find(':', a + 1);
        SerialField field;
        uint32_t address = 0;
        // In "1FF0:4:le" the colons stand at 4 and 6, so the size is the one character from 5.
        // Without a second colon it stays empty and the test below refuses the text.
        const std::string size = b == std::string::npos ? "" : o.Serial.substr(a + 1, b - a - 1);
        // Two decimal digits at most, checked here, are what lets stoi run below without throwing.
        if (b == std::string::npos || !HexNumber(o.Serial.substr(0, a), &address) || size.empty() || size.size() > 2 ||
            size.find_first_not_of("0123456789") != std::string::npos ||
            !SerialFormatFromWord(o.Serial.substr(b + 1), &field.Format))
            return usage("--serial " + o.Serial + " is not ADDR:SIZE:FORMAT (hex address, bytes, le/be/bcd/dec/hex)");
        field.Address = address;
        field.Size = std::stoi(size);
        if (o.SerialStart) field.Start = *o.SerialStart;
        if (o.SerialStep) {
            if (*o.SerialStep < 1) return usage("--serial-step must be 1 or more");
            field.Step = *o.SerialStep;
        }
        field.Reuse = o.SerialReuse;
        job.Serial = field;
    } else if (o.SerialStart || o.SerialStep || o.SerialReuse) {
        return usage("--serial-start, --serial-step and --serial-reuse go with --serial ADDR:SIZE:FORMAT");
    }
    // The image as the job file will name it: relative to the job's folder.
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both paths are made absolute first, since a relative path can be worked out only between two
    // paths with the same kind of root.
    const fs::path jobFolder = fs::absolute(fs::path(o.Path), ec).parent_path();
    const fs::path image = fs::absolute(fs::path(o.File), ec);
    fs::path relative = image.lexically_relative(jobFolder);
    // For a job in /w/jobs and an image in /w/img the job names ../img/x.bin, so both folders can
    // be moved together. Where no relative path exists, as between two Windows drives, the
    // absolute one is kept.
    job.Image = relative.empty() ? image.string() : relative.string();
    if (!Sha256OfFile(image.string(), &job.Sha256)) return usage("cannot read " + o.File);
    // "lot7.toml" gives the name "lot7". It is taken from the final path, so the temporary file's
    // ending does not get into it.
    job.Name = o.Name.empty() ? fs::path(o.Path).stem().string() : o.Name;

    // What a check would find is refused here already.
    const std::string text = JobText(job);
    // Beside the final file, because the image path inside is relative to the job's folder and
    // must lead to the same image when the check reads it from here.
    std::string temporary = o.Path + ".new";
    {
        // The block closes the stream before the check opens the file and before it is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A file that could not be opened also fails here, so this one test covers opening and
        // writing.
        if (!out.flush()) {
            fs::remove(temporary, ec);
            return usage("cannot write " + o.Path);
        }
    }
    Job read;
    std::vector<JobFault> faults;
    CheckJob(temporary, &read, &faults);
    if (!faults.empty()) {
        fs::remove(temporary, ec);
        for (const JobFault& f : faults)
            std::cerr << "vertan: " << (f.Key.empty() ? "" : f.Key + ": ") << f.Text << "\n";
        return kExitUsage;
    }
    // Until this point an existing job file of that name is untouched; a refused job leaves it as
    // it was.
    fs::rename(temporary, o.Path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return usage("cannot write " + o.Path);
    }
    if (o.Json)
        std::cout << nlohmann::ordered_json{{"operation", "job-new"},
                                            {"job", job.Name},
                                            {"file", o.Path},
                                            {"sha256", job.Sha256},
                                            {"result", Word(ResultWord::Ok)},
                                            {"exit", kExitOk}}
                         .dump()
                  << "\n";
    else {
        std::string steps;
        for (JobStep step : job.Steps) steps += (steps.empty() ? "" : ", ") + std::string(JobStepWord(step));
        std::cout << "job " << job.Name << " -> " << o.Path << " (" << job.Chip << ", " << job.Image << " sha256 "
                  << job.Sha256.substr(0, 12) << "...; " << steps << ")\n";
    }
    return kExitOk;
}
