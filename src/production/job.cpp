// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/job.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

// Turns a TOML job file into a Job and a Job back into TOML. ReadJob parses the file, then draws
// each key through a TableReader, which notes faults in a shared list instead of stopping, so one
// pass can report several. The serial table gets a reader of its own, and its limits are checked
// against the number format only when its keys were read without fault. Keys that no reader asked
// for are reported last, so every known key must be read or marked as seen before that.
bool IsHex(const std::string& s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return false;
    // The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7F can be.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Reads the keys of one table, noting each fault.
class TableReader {
public:
    // The table is held by reference and the faults by pointer, so both must outlive the reader.
    // The prefix goes before each key in a fault, as in "serial.size".
    TableReader(const toml::table& table, std::string prefix, std::vector<JobFault>* faults)
        : table_(table), prefix_(std::move(prefix)), faults_(faults) {}

    void Fault(const std::string& key, const std::string& text) { faults_->push_back({prefix_ + key, text}); }

    // True only when *out was set. A missing or mistyped key leaves *out alone, so an optional key
    // keeps the default the caller put there, and a caller reusing one variable must test the
    // result before using it.
    bool String(const std::string& key, std::string* out, bool required) {
        seen_.insert(key);
        const toml::node* n = table_.get(key);
        if (n == nullptr) {
            if (required) Fault(key, "missing");
            return false;
        }
        if (const auto* s = n->as_string()) {
            *out = s->get();
            return true;
        }
        Fault(key, "must be a string");
        return false;
    }

    // Nothing is converted: 5.0 or "5" is a fault, not 5. The range is left for the caller to
    // check.
    bool Integer(const std::string& key, int64_t* out, bool required) {
        seen_.insert(key);
        const toml::node* n = table_.get(key);
        if (n == nullptr) {
            if (required) Fault(key, "missing");
            return false;
        }
        if (const auto* i = n->as_integer()) {
            *out = i->get();
            return true;
        }
        Fault(key, "must be an integer");
        return false;
    }

    // There is no required form: a missing key is no fault and leaves the default in force.
    bool Boolean(const std::string& key, bool* out) {
        seen_.insert(key);
        const toml::node* n = table_.get(key);
        if (n == nullptr) return false;
        if (const auto* b = n->as_boolean()) {
            *out = b->get();
            return true;
        }
        Fault(key, "must be true or false");
        return false;
    }

    // Marks a key that is read by other means, so that Unknown does not report it.
    void Seen(const std::string& key) { seen_.insert(key); }

    // Every key of the table that no reader asked for.
    void Unknown() {
        // Must run after all the reads, since a key not yet asked for would be reported as
        // unknown.
        for (const auto& [key, node] : table_) {
            (void)node;
            if (seen_.count(std::string(key.str())) == 0) Fault(std::string(key.str()), "is no key of a job");
        }
    }

private:
    const toml::table& table_;
    std::string prefix_;
    std::vector<JobFault>* faults_;
    std::set<std::string> seen_;
};

void ReadSerial(const toml::table& t, SerialField* field, std::vector<JobFault>* faults) {
    TableReader r(t, "serial.", faults);
    std::string text;
    if (r.String("address", &text, true)) {
        // At most 8 digits fit 32 bits, so the conversion cannot overflow: "1FF0" gives 8176. A
        // "0x" prefix is refused because x is no hex digit.
        if (IsHex(text, 8))
            field->Address = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        else
            r.Fault("address", "\"" + text + "\" is not a hex address");
    }
    int64_t n = 0;
    if (r.Integer("size", &n, true)) {
        // This is only the outer limit; CheckSerialField later applies the narrower one of the
        // format.
        if (n >= 1 && n <= 64)
            field->Size = static_cast<int>(n);
        else
            r.Fault("size", std::to_string(n) + " is not a size in bytes");
    }
    if (r.String("format", &text, true) && !SerialFormatFromWord(text, &field->Format))
        r.Fault("format", "\"" + text + "\" is none of le, be, bcd, dec, hex");
    if (r.Integer("start", &n, false)) {
        if (n >= 0)
            field->Start = static_cast<uint64_t>(n);
        else
            r.Fault("start", "must not be negative");
    }
    if (r.Integer("step", &n, false)) {
        if (n >= 1)
            field->Step = static_cast<uint64_t>(n);
        else
            r.Fault("step", "must be 1 or more");
    }
    // Discard needs no assignment, because only "reuse" changes the field.
    if (r.String("on_failure", &text, false)) {
        if (text == "reuse")
            field->Reuse = true;
        else if (text != "discard")
            r.Fault("on_failure", "\"" + text + "\" is neither discard nor reuse");
    }
    r.Unknown();
}

}  // namespace

const char* JobStepWord(JobStep step) {
    switch (step) {
    case JobStep::Erase: return "erase";
    case JobStep::Blank: return "blank";
    case JobStep::Program: return "program";
    case JobStep::Verify: return "verify";
    case JobStep::Lock: return "lock";
    }
    return "";
}

bool JobStepFromWord(const std::string& word, JobStep* step) {
    for (JobStep s : kJobSteps)
        if (word == JobStepWord(s)) {
            *step = s;
            return true;
        }
    return false;
}

bool StepsFromWords(const std::vector<std::string>& words, std::vector<JobStep>* steps, std::string* problem) {
    std::set<JobStep> named;
    for (const std::string& word : words) {
        JobStep step;
        if (!JobStepFromWord(word, &step)) {
            *problem = "\"" + word + "\" is none of erase, blank, program, verify, lock";
            return false;
        }
        if (!named.insert(step).second) {
            *problem = "\"" + word + "\" is named twice";
            return false;
        }
    }
    if (named.count(JobStep::Program) == 0) {
        *problem = "program is missing: every chip of a run is programmed";
        return false;
    }
    // The order of the trade, whatever order they were named in: nothing
    // can be programmed into a chip after its security bit is set, nor
    // checked blank after it is programmed.
    steps->clear();
    for (JobStep s : kJobSteps)
        if (named.count(s) != 0) steps->push_back(s);
    return true;
}

bool Job::Does(JobStep step) const { return std::find(Steps.begin(), Steps.end(), step) != Steps.end(); }

// Bytes are separated by white space and have one or two digits: "1F 8C" gives 0x1F and 0x8C,
// while "1F8C" is refused as one word of four digits. On failure *bytes is left as it was.
bool ParseIdBytes(const std::string& text, std::vector<uint8_t>* bytes) {
    std::istringstream in(text);
    std::vector<uint8_t> out;
    for (std::string b; in >> b;) {
        if (!IsHex(b, 2)) return false;
        out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    }
    if (out.empty()) return false;
    *bytes = out;
    return true;
}

std::string IdBytesText(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Room for a space, two digits and the terminating NUL. Only the first byte goes without the
    // space, so 0x1F and 0x8C give "1F 8C", which ParseIdBytes reads back.
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
        out += b;
    }
    return out;
}

// Checks the width before the start number and stops at a width fault, so the largest number is
// only worked out for a size the format allows.
void CheckSerialField(const SerialField& field, std::vector<JobFault>* faults) {
    const int widest = MaxSerialSize(field.Format);
    if (field.Size > widest) {
        faults->push_back({"serial.size", std::to_string(field.Size) + " bytes are wider than " +
                                              SerialFormatWord(field.Format) + " allows (at most " +
                                              std::to_string(widest) + ")"});
        return;
    }
    const uint64_t max = MaxSerialNumber(field.Format, field.Size);
    if (field.Start > max)
        faults->push_back({"serial.start", std::to_string(field.Start) + " does not fit " + std::to_string(field.Size) +
                                               " bytes of " + SerialFormatWord(field.Format) + " (at most " +
                                               std::to_string(max) + ")"});
}

bool ReadJob(const std::string& path, Job* job, std::vector<JobFault>* faults) {
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        std::ostringstream text;
        text << path << ": " << e.description();
        if (e.source().begin.line > 0) text << " (line " << e.source().begin.line << ")";
        faults->push_back({"", text.str()});
        return false;
    }
    Job j;
    TableReader r(root, "", faults);
    r.String("name", &j.Name, true);
    r.String("chip", &j.Chip, true);
    r.String("image", &j.Image, true);
    if (r.String("sha256", &j.Sha256, true) &&
        (j.Sha256.size() != 64 || !IsHex(j.Sha256, 64) || j.Sha256.find_first_of("ABCDEF") != std::string::npos))
        r.Fault("sha256", "must be 64 lower-case hex digits");
    if (r.String("format", &j.Format, false) && j.Format != "bin" && j.Format != "hex" && j.Format != "srec")
        r.Fault("format", "\"" + j.Format + "\" is none of bin, hex, srec");
    if (r.String("file_offset", &j.FileOffset, false) && !IsHex(j.FileOffset, 8))
        r.Fault("file_offset", "\"" + j.FileOffset + "\" is not a hex number");
    r.String("range", &j.Range, false);
    r.Boolean("truncate", &j.Truncate);
    r.String("vpp", &j.Vpp, false);
    r.String("vcc", &j.Vcc, false);
    r.String("algorithm", &j.Algorithm, false);
    int64_t n = 0;
    if (r.Integer("speed", &n, false)) {
        if (n == 9600 || n == 57600)
            j.Speed = static_cast<int>(n);
        else
            r.Fault("speed", std::to_string(n) + " is neither 9600 nor 57600");
    }
    // The steps; a job written before there were steps says only whether
    // it verifies.
    r.Seen("steps");
    bool verify = true;
    const bool hasVerify = r.Boolean("verify", &verify);
    if (const toml::node* steps = root.get("steps")) {
        std::vector<std::string> words;
        bool strings = steps->is_array();
        if (const toml::array* a = steps->as_array())
            for (const toml::node& n : *a) {
                if (const auto* w = n.as_string())
                    words.push_back(w->get());
                else
                    strings = false;
            }
        std::string problem;
        if (!strings)
            r.Fault("steps", "must be a list of words ([\"program\", \"verify\"])");
        else if (!StepsFromWords(words, &j.Steps, &problem))
            r.Fault("steps", problem);
        if (hasVerify) r.Fault("verify", "cannot go with steps: the steps say whether the job verifies");
    } else if (hasVerify && !verify) {
        j.Steps = {JobStep::Program};
    }
    r.Boolean("skip_blank", &j.SkipBlank);
    std::string id;
    if (r.String("expect_id", &id, false)) {
        std::vector<uint8_t> bytes;
        if (ParseIdBytes(id, &bytes))
            j.ExpectId = bytes;
        else
            r.Fault("expect_id", "\"" + id + "\" is not hex bytes (\"1F 8C\")");
    }
    if (r.Integer("count", &n, false)) {
        if (n >= 1)
            j.Count = n;
        else
            r.Fault("count", "must be 1 or more");
    }
    r.Seen("serial");
    if (const toml::node* s = root.get("serial")) {
        if (const toml::table* t = s->as_table()) {
            SerialField field;
            const std::size_t before = faults->size();
            ReadSerial(*t, &field, faults);
            if (faults->size() == before) CheckSerialField(field, faults);
            j.Serial = field;
        } else {
            r.Fault("serial", "must be a table ([serial])");
        }
    }
    r.Unknown();
    *job = j;
    return true;
}

std::string JobText(const Job& job) {
    toml::table root;
    root.insert("name", job.Name);
    root.insert("chip", job.Chip);
    root.insert("image", job.Image);
    root.insert("sha256", job.Sha256);
    if (!job.Format.empty()) root.insert("format", job.Format);
    root.insert("file_offset", job.FileOffset);
    if (!job.Range.empty()) root.insert("range", job.Range);
    if (job.Truncate) root.insert("truncate", true);
    if (!job.Vpp.empty()) root.insert("vpp", job.Vpp);
    if (!job.Vcc.empty()) root.insert("vcc", job.Vcc);
    if (!job.Algorithm.empty()) root.insert("algorithm", job.Algorithm);
    root.insert("speed", job.Speed);
    toml::array steps;
    for (JobStep step : job.Steps) steps.push_back(std::string(JobStepWord(step)));
    root.insert("steps", std::move(steps));
    root.insert("skip_blank", job.SkipBlank);
    if (job.ExpectId) root.insert("expect_id", IdBytesText(*job.ExpectId));
    if (job.Count) root.insert("count", *job.Count);
    if (job.Serial) {
        const SerialField& s = *job.Serial;
        char address[16];
        std::snprintf(address, sizeof address, "%X", s.Address);
        toml::table serial;
        serial.insert("address", std::string(address));
        serial.insert("size", s.Size);
        serial.insert("format", std::string(SerialFormatWord(s.Format)));
        serial.insert("start", static_cast<int64_t>(s.Start));
        serial.insert("step", static_cast<int64_t>(s.Step));
        serial.insert("on_failure", std::string(s.Reuse ? "reuse" : "discard"));
        root.insert("serial", std::move(serial));
    }
    std::ostringstream out;
    out << "# vertan production job: run it with \"vertan run FILE\"; check it with \"vertan job check FILE\".\n";
    out << toml::toml_formatter(root) << "\n";
    return out.str();
}

// A relative image is taken from the job file's folder, not the current one: "../img/a.bin" in
// /work/jobs/x.toml gives /work/img/a.bin. The path is tidied as text only, so the file need not
// exist and symbolic links are not followed.
std::string JobImagePath(const std::string& jobPath, const Job& job) {
    const std::filesystem::path image(job.Image);
    if (image.is_absolute()) return image.string();
    return (std::filesystem::path(jobPath).parent_path() / image).lexically_normal().string();
}
