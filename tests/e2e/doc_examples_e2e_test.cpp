// SPDX-License-Identifier: GPL-3.0-or-later
// The examples of the README and of the man page's EXAMPLES, run as they
// are written, against emulators, each checked for what its text says.
//
// The commands are taken from the documents themselves: in the README every
// line of an indented block that begins with "vertan "; in the man page
// every line of an .EX block of EXAMPLES (lines continued with "\" joined),
// or the whole block as one script when it holds anything but vertan
// commands. Each is run by bash in a working folder with the sample
// catalogue, "vertan" the binary of this build, COM1 an emulator, and every
// /dev/ttyUSBn an emulator of its own; the screen program runs in tmux. A
// command of the documents without a check here fails, as does a check
// whose command the documents no longer hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/sim_process.h"
#include "text/checksums.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty string and no error, so a file an example failed to
// write shows up as a failed comparison in its check.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through ReadAll, so a missing file is an empty vector here too.
Bytes BytesOf(const fs::path& path) {
    const std::string s = ReadAll(path);
    return Bytes(s.begin(), s.end());
}

// The newline at the end of a text adds no empty line: "a\nb\n" gives two lines, and an empty text
// gives none. The checks that count lines of output, or take the last one, rest on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The examples of the README: lines of indented blocks that are vertan
// commands, without their comments.
std::vector<std::string> ReadmeExamples() {
    // Works on whole lines and keeps the order of the document. What comes out has to match a key
    // of Checks character for character, so the steps below bring each command to one plain form.
    std::vector<std::string> out;
    const std::vector<std::string> lines = Lines(ReadAll(fs::path(VERTAN_SOURCE_DIR) / "README.md"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Exactly four blanks and then the command: a line indented deeper does not match, nor
        // does one that starts with another program.
        if (line.rfind("    vertan ", 0) != 0) continue;
        line = line.substr(4);
        // A command continued on the next, further indented line.
        while (!line.empty() && line.back() == '\\' && i + 1 < lines.size() && lines[i + 1].rfind("        ", 0) == 0) {
            // Only the backslash goes. The blank before it stays and the next line's leading
            // blanks are cut, so the two parts are joined by that one blank.
            line.pop_back();
            // Moving i on here uses the continuation line up, so the outer loop does not look at
            // it again; the inner loop then tests the joined line for a further backslash.
            const std::string& next = lines[++i];
            line += next.substr(next.find_first_not_of(' '));
        }
        // Cuts at the blank right before the hash, so a hash inside a word stays. With "vertan
        // ports   # text" two blanks are left after the cut, which the next loop removes.
        if (const std::size_t hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Runs of blanks that align the README's columns are one blank.
        out.push_back(std::regex_replace(line, std::regex(" {2,}"), " "));
    }
    return out;
}

// The roff of an example line as the shell reads it.
std::string Unroff(std::string line) {
    // The pairs are applied in this order, each to the whole line, with the double backslash last.
    // Each replacement is shorter than what it replaces, so searching again from the start comes
    // to an end. For example "\-\-json" becomes "--json", and a line ending in "\e" ends in a
    // single backslash, which ManExamples reads as a continuation.
    const std::pair<const char*, const char*> escapes[] = {{"\\-", "-"}, {"\\(aq", "'"}, {"\\&", ""},
                                                           {"\\|", ""},  {"\\e", "\\"},  {"\\\\", "\\"}};
    for (const auto& [from, to] : escapes)
        for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, std::strlen(from), to);
    return line;
}

// The examples of the man page's EXAMPLES section.
std::vector<std::string> ManExamples() {
    const std::string page = ReadAll(fs::path(VERTAN_SOURCE_DIR) / "man" / "vertan.1");
    // The section starts at the newline before its heading. The search for the next heading begins
    // one character later so that it does not find this one again; when EXAMPLES is the last
    // section, the search finds nothing and substr runs to the end of the page.
    const std::size_t from = page.find("\n.SH EXAMPLES\n");
    const std::size_t to = page.find("\n.SH ", from + 1);
    std::vector<std::string> out;
    std::vector<std::string> block;
    bool inBlock = false;
    for (const std::string& raw : Lines(page.substr(from, to - from))) {
        if (raw == ".EX") {
            inBlock = true;
            block.clear();
            continue;
        }
        if (raw != ".EE") {
            // Text between the blocks is prose or macros and is dropped.
            if (inBlock) {
                std::string line = Unroff(raw);
                // The previous line has already been through Unroff, so its last character is the
                // backslash the shell would see. As in the README, the blank before it is what
                // separates the joined parts.
                if (!block.empty() && !block.back().empty() && block.back().back() == '\\') {
                    block.back().pop_back();
                    block.back() += line.substr(line.find_first_not_of(' '));
                } else {
                    block.push_back(line);
                }
            }
            continue;
        }
        inBlock = false;
        // Looks only at how each joined line begins, so "vertan blank ... && vertan program ..."
        // still counts as one command. An empty block passes as well and adds nothing.
        const bool commands =
            std::all_of(block.begin(), block.end(), [](const std::string& l) { return l.rfind("vertan ", 0) == 0; });
        if (commands) {
            out.insert(out.end(), block.begin(), block.end());
        } else {
            // A script keeps a newline after each line, the last one included; its key in Checks
            // has to be written the same way.
            std::string script;
            for (const std::string& l : block) script += l + "\n";
            out.push_back(script);
        }
    }
    return out;
}

// An Intel HEX image of `data` from address 0, 16 bytes a record.
std::string IntelHex(const Bytes& data) {
    // Writes data records and the end record but no extended address record, so the address has
    // four hex digits and the data may be 65536 bytes at most. The largest image used here is just
    // that, with its last record at FFF0. Empty data gives the end record alone.
    std::string out;
    char buf[64];
    for (std::size_t at = 0; at < data.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, data.size() - at);
        // The checksum covers the count, both address bytes, the type and the data; the type is 00
        // and adds nothing. For 16 bytes of FF at 1000 the sum is 10 + 10 + 00 + FF0 = 1010 in
        // hex, its low byte is 10, and the record ends in F0.
        unsigned sum = static_cast<unsigned>(n + (at >> 8 & 0xFF) + (at & 0xFF));
        std::snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<unsigned>(n), static_cast<unsigned>(at));
        out += buf;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[at + i]);
            out += buf;
            sum += data[at + i];
        }
        // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 would print as three
        // digits, and the mask makes it 00.
        std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += buf;
    }
    return out + ":00000001FF\n";
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each run and
// library. With halfBlank, n has to be a multiple of 4096, since a whole chunk is filled each
// time: for 65536 bytes the chunks 1, 3 ... 15 are blank, 8 of 16.
Bytes RandomData(std::size_t n, unsigned seed, bool halfBlank = false) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    if (halfBlank)  // every other 4 KiB chunk all 0xFF
        for (std::size_t at = 4096; at < n; at += 8192) std::fill_n(out.begin() + static_cast<long>(at), 4096, 0xFF);
    return out;
}

// The bench the examples run on; the checks use it from outside.
class DocExamples : public ::testing::Test {
public:
    // The catalogue is laid down twice: in the working folder, where Insert points the emulators
    // at it, and in data, for the example that names ./data. The files come before Insert because
    // the emulator is given the path of the copied prgplus.lst.
    void SetUp() override {
        work = dir.Path() / "work";
        home = dir.Path() / "home";
        fs::create_directories(work / "data");
        fs::create_directories(home);
        for (const char* f : {"prgplus.lst", "schf.lst", "prghelp.HLP"}) {
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / f, work / f);
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / f, work / "data" / f);
        }
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before anything runs. Its first line is the port that the examples without -p use as
        // COM1.
        std::ofstream(work / "vertan.ports") << (work / "com1").string() << "\n";
        Insert("com1", 0);
    }

    // A chip in the unit of `link` (com1, ttyUSB0 ...): the emulator started
    // afresh, its memories erased (seed 0) or holding a pattern. A unit
    // that feeds chips puts a fresh one in for each chip of a run, and
    // takes control lines from LINK.ctl in the working folder.
    void Insert(const std::string& link, unsigned seed, bool feeder = false) {
        units.erase(link);
        std::vector<std::string> args{"--fast", "--catalogue", (work / "prgplus.lst").string()};
        if (seed != 0) args.insert(args.end(), {"--pattern", std::to_string(seed)});
        if (feeder) args.insert(args.end(), {"--feeder", "--control", (work / (link + ".ctl")).string()});
        units[link] =
            std::make_unique<SimProcess>((work / link).string(), args, (dir.Path() / (link + ".err")).string());
    }

    void Write(const std::string& name, const std::string& text) const {
        // Replaces a file of the same name, so an image left by an earlier example does not matter
        // to a check that writes its own.
        std::ofstream(work / name, std::ios::binary) << text;
    }
    // Builds the string from the iterator range, so zero bytes in an image are kept.
    void Write(const std::string& name, const Bytes& data) const { Write(name, std::string(data.begin(), data.end())); }

    // The example's text run by bash in the working folder, as a user would.
    ChildResult Shell(const std::string& text, const std::string& input = {}) const {
        // "vertan" is this build's; the example's own text follows as it stands.
        const std::string script = "export PATH='" + std::string(VERTAN_BINARY_DIR) + "':\"$PATH\" HOME='" +
                                   home.string() + "'\n" +
                                   std::regex_replace(text, std::regex("/dev/ttyUSB"), (work / "ttyUSB").string());
        // The examples name their files without a folder, so bash has to run where SetUp and the
        // checks put them. After the replacement above, /dev/ttyUSB2 is the link ttyUSB2 in that
        // folder, the one Insert("ttyUSB2", ...) creates. The status returned is that of the
        // script's last command.
        ChildProcess::Options options;
        options.WorkDir = work.string();
        return RunChild("/bin/bash", {"-c", script}, input, options);
    }

    // vertan itself, for what a check reads back.
    ChildResult Vertan(const std::vector<std::string>& args) const {
        // No shell takes part, so nothing replaces /dev/ttyUSB in the arguments. A check that has
        // to name an adapter as the documents do goes through Shell instead.
        ChildProcess::Options options;
        options.WorkDir = work.string();
        return RunChild(std::string(VERTAN_BINARY_DIR) + "/vertan", args, {}, options);
    }

    // Members are destroyed in reverse order: the emulators in units go first and the folder last,
    // so no emulator object outlives the folder its link and log lie in.
    ScratchDir dir;
    fs::path work, home;
    // Keyed by link name. An emulator stays, with what its chip holds, until Insert is called
    // again for that name or the test ends, so one example can build on the one before it.
    std::map<std::string, std::unique_ptr<SimProcess>> units;
};

// What an example is run with and what it must do.
struct Check {
    // May be null: the example then runs on the bench as the previous one left it. It returns
    // nothing, so an ASSERT inside ends only this function; the test looks for that failure
    // itself.
    std::function<void(DocExamples&)> Before;  // the bench: chips, files
    std::string Input;                         // standard input
    // Called without a test for null, so each entry has to set it.
    std::function<void(DocExamples&, const ChildResult&)> After;
};

}  // namespace

// The checks, by the example's text (a subclass so that they may use the
// fixture's members).
class DocExamplesRun : public DocExamples {
protected:
    // The key is the example's text exactly as ReadmeExamples or ManExamples returns it, blanks
    // and newlines included.
    std::map<std::string, Check> Checks();
    void RunScreenExample(const std::string& script);
};

std::map<std::string, Check> DocExamplesRun::Checks() {
    std::map<std::string, Check> c;
    const Bytes fw512 = RandomData(65536, 5, true);
    const Bytes master = RandomData(32768, 6);

    auto listsChips = [](const std::vector<std::string>& names) {
        return [names](DocExamples&, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            for (const std::string& n : names) EXPECT_TRUE(Has(r.Out, n)) << n << "\n" << r.Out;
        };
    };
    c["vertan chips 27c5"] = {nullptr, {}, listsChips({" 27C512 ", " M27C512 "})};
    c["vertan chips 27c"] = {nullptr, {}, listsChips({" 27C512 ", " 27C010 ", " M27C512 "})};
    c["vertan ports"] = {nullptr, {}, [](DocExamples& t, const ChildResult& r) {
                             EXPECT_EQ(r.Status, 0) << r.Err;
                             EXPECT_TRUE(Has(r.Out, "COM1 is " + (t.work / "com1").string() + " (")) << r.Out;
                         }};
    c["vertan read -c 27C512 -f dump.bin"] = {
        [](DocExamples& t) { t.Insert("com1", 11); },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_EQ(fs::file_size(t.work / "dump.bin"), 65536u);
            EXPECT_EQ(t.Vertan({"verify", "-c", "27C512", "-f", "dump.bin"}).Status, 0);
        }};
    c["vertan program -c AT29C512 -f fw.hex"] = {
        [fw512](DocExamples& t) {
            t.Insert("com1", 0);
            t.Write("fw.hex", IntelHex(fw512));
        },
        {},
        [fw512](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(Has(r.Out, "verify AT29C512 00000-0FFFF: 65536 bytes equal to fw.hex")) << r.Out;
            ASSERT_EQ(t.Vertan({"read", "-c", "AT29C512", "-f", "back.bin"}).Status, 0);
            EXPECT_TRUE(BytesOf(t.work / "back.bin") == fw512);
        }};
    c["vertan verify -c 27C512 -f fw.bin --diff d.txt"] = {
        [](DocExamples& t) {
            t.Insert("com1", 12);
            ASSERT_EQ(t.Vertan({"read", "-c", "27C512", "-f", "chip.bin"}).Status, 0);
            Bytes fw = BytesOf(t.work / "chip.bin");
            for (std::size_t at : {0x10u, 0x2000u, 0xFFFFu}) fw[at] = static_cast<uint8_t>(fw[at] ^ 0x5A);
            t.Write("fw.bin", fw);
        },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 1) << r.Err;
            EXPECT_TRUE(Has(r.Out, "3 of 65536 bytes differ from fw.bin")) << r.Out;
            const std::string diff = ReadAll(t.work / "d.txt");
            for (const char* a : {"00010", "02000", "0FFFF"}) EXPECT_TRUE(Has(diff, a)) << diff;
        }};
    // A range of a whole-chip HEX image lands at its own addresses.
    c["vertan program -c 27256 --range 1000-1FFF -f fw.hex"] = {
        [master](DocExamples& t) {
            t.Insert("com1", 0);
            t.Write("fw.hex", IntelHex(master));
        },
        {},
        [master](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            ASSERT_EQ(t.Vertan({"read", "-c", "27256", "-f", "back.bin"}).Status, 0);
            Bytes want(32768, 0xFF);
            std::copy_n(master.begin() + 0x1000, 0x1000, want.begin() + 0x1000);
            EXPECT_TRUE(BytesOf(t.work / "back.bin") == want);
        }};
    // A range read into HEX is one record at the range's address.
    c["vertan read -c 27256 --range 1000-100F -f part.hex"] = {
        [master](DocExamples& t) {
            t.Insert("com1", 0);
            t.Write("fw.bin", master);
            ASSERT_EQ(t.Vertan({"program", "-c", "27256", "-f", "fw.bin"}).Status, 0);
        },
        {},
        [master](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            const std::string text = ReadAll(t.work / "part.hex");
            EXPECT_EQ(text.rfind(":10100000", 0), 0u) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 2) << text;  // the record and the end
        }};
    c["vertan blank -c 27C512"] = {[](DocExamples& t) { t.Insert("com1", 0); },
                                   {},
                                   [](DocExamples&, const ChildResult& r) {
                                       EXPECT_EQ(r.Status, 0) << r.Err;
                                       EXPECT_EQ(r.Out, "blank 27C512 00000-0FFFF: blank\n");
                                   }};
    c["vertan program -c 27C512 -f fw.hex"] = {[fw512](DocExamples& t) {
                                                   t.Insert("com1", 0);
                                                   t.Write("fw.hex", IntelHex(fw512));
                                               },
                                               {},
                                               [](DocExamples&, const ChildResult& r) {
                                                   EXPECT_EQ(r.Status, 0) << r.Err;
                                                   EXPECT_TRUE(Has(r.Out, "(8 blank chunks not sent)"))
                                                       << r.Out;  // every other one of 16
                                               }};
    c["vertan program -c 27C512 -f fw.hex --backup old.bin"] = {
        [fw512](DocExamples& t) {
            t.Insert("com1", 0);
            t.Write("fw.hex", IntelHex(fw512));
        },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(BytesOf(t.work / "old.bin") == Bytes(65536, 0xFF));  // the blank chip it was
            EXPECT_TRUE(Has(r.Out, "backup 27C512 00000-0FFFF: 65536 bytes")) << r.Out;
        }};
    auto gangOk = [](int units) {
        return [units](DocExamples&, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
            const auto lines = Lines(r.Out);
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(units)) << r.Out;
            for (const std::string& l : lines) EXPECT_TRUE(Has(l, " 27C512: ok (")) << l;
        };
    };
    c["vertan program -c 27C512 -f fw.hex -p /dev/ttyUSB0 -p /dev/ttyUSB1 -p /dev/ttyUSB2"] = {
        [fw512](DocExamples& t) {
            for (int i = 0; i < 3; ++i) t.Insert("ttyUSB" + std::to_string(i), 0);
            t.Write("fw.hex", IntelHex(fw512));
        },
        {},
        gangOk(3)};
    c["vertan verify -c 27C512 -f fw.hex --map"] = {
        [fw512](DocExamples& t) {
            t.Insert("com1", 0);
            t.Write("fw.hex", IntelHex(fw512));
            ASSERT_EQ(t.Vertan({"program", "-c", "27C512", "-f", "fw.hex"}).Status, 0);
        },
        {},
        [](DocExamples&, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(Has(r.Out, "00000  #.#.#.#.#.#.#.#.")) << r.Out;  // data and blank chunks in turn
            EXPECT_TRUE(Has(r.Out, "legend: ")) << r.Out;
        }};
    c["vertan chips --check --catalogue ./data"] = {nullptr, {}, [](DocExamples&, const ChildResult& r) {
                                                        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
                                                        EXPECT_TRUE(Has(r.Out, "no findings")) << r.Out;
                                                    }};

    // The man page's.
    c["vertan read -c 27256 -f master.hex"] = {
        [](DocExamples& t) { t.Insert("com1", 13); },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_EQ(ReadAll(t.work / "master.hex").substr(0, 1), ":");
            EXPECT_EQ(t.Vertan({"verify", "-c", "27256", "-f", "master.hex"}).Status, 0);
        }};
    // "check that another one is blank and program it from that file"
    c["vertan blank -c 27256 && vertan program -c 27256 -f master.hex"] = {
        [master](DocExamples& t) {
            t.Write("master.hex", IntelHex(master));
            t.Insert("com1", 0);
        },
        {},
        [master](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(Has(r.Out, "blank 27256 00000-07FFF: blank\n")) << r.Out;
            EXPECT_TRUE(Has(r.Out, "verify 27256 00000-07FFF: 32768 bytes equal to master.hex")) << r.Out;
            ASSERT_EQ(t.Vertan({"read", "-c", "27256", "-f", "back.bin"}).Status, 0);
            EXPECT_TRUE(BytesOf(t.work / "back.bin") == master);
        }};
    auto chipHoldsMaster = [master](DocExamples& t) {
        t.Write("master.hex", IntelHex(master));
        t.Insert("com1", 0);
        ASSERT_EQ(t.Vertan({"program", "-c", "27256", "-f", "master.hex"}).Status, 0);
    };
    c["vertan verify -c 27256 -f master.hex --speed 9600 --diff diffs.txt"] = {
        chipHoldsMaster, {}, [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(Has(r.Out, "32768 bytes equal to master.hex")) << r.Out;
            EXPECT_TRUE(fs::exists(t.work / "diffs.txt"));
        }};
    c["vertan program -c AT89C51 -f firmware.hex --repeat --log run.log"] = {
        [](DocExamples& t) {
            t.Insert("com1", 0);
            t.Write("firmware.hex", IntelHex(RandomData(4096, 7)));
        },
        "\n",  // Enter for a second chip, then the end of input
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_EQ(Lines(r.Out).back(), "2 passed, 0 failed") << r.Out;
            EXPECT_TRUE(Has(ReadAll(t.work / "run.log"), "repeat: 2 passed, 0 failed"));
        }};
    c["vertan read -c M27C512 -f - -q | sha256sum"] = {
        [](DocExamples& t) { t.Insert("com1", 14); },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_EQ(r.Err, "");
            ASSERT_EQ(t.Vertan({"read", "-c", "27C512", "-f", "chip.bin"}).Status, 0);
            const Bytes chip = BytesOf(t.work / "chip.bin");
            Sha256 sha;
            sha.Add(chip.data(), chip.size());
            EXPECT_EQ(r.Out, sha.Hex() + "  -\n");
        }};
    c["vertan verify -c 27256 -f master.hex --json > result.json\n"
      "case $? in\n"
      "  0) echo same ;;\n"
      "  1) echo differs ;;\n"
      "  3) echo \"no programmer on the line\" ;;\n"
      "esac\n"] = {chipHoldsMaster, {}, [](DocExamples& t, const ChildResult& r) {
                       EXPECT_EQ(r.Out, "same\n") << r.Err;
                       EXPECT_TRUE(Has(ReadAll(t.work / "result.json"), "\"result\":\"ok\""));
                   }};
    c["vertan program -c 27C512 -f fw.hex --backup old.bin -p /dev/ttyUSB0 -p /dev/ttyUSB1 -p /dev/ttyUSB2 -p "
      "/dev/ttyUSB3"] = {
        [fw512](DocExamples& t) {
            for (int i = 0; i < 4; ++i) t.Insert("ttyUSB" + std::to_string(i), 0);
            t.Write("fw.hex", IntelHex(fw512));
        },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(BytesOf(t.work / ("old-ttyUSB" + std::to_string(i) + ".bin")) == Bytes(65536, 0xFF)) << i;
        }};
    c["vertan verify -c 27C512 -f fw.hex --map -p /dev/ttyUSB2"] = {
        [fw512](DocExamples& t) {
            t.Insert("ttyUSB2", 0);
            t.Write("fw.hex", IntelHex(fw512));
            ASSERT_EQ(t.Shell("vertan program -c 27C512 -f fw.hex -p /dev/ttyUSB2").Status, 0);
            // A chip that differs in its third chunk.
            t.Write("fw.hex", IntelHex([&] {
                        Bytes other = fw512;
                        other[0x2345] = static_cast<uint8_t>(other[0x2345] ^ 1);
                        return other;
                    }()));
        },
        {},
        [](DocExamples&, const ChildResult& r) {
            EXPECT_EQ(r.Status, 1) << r.Err;
            EXPECT_TRUE(Has(r.Out, "00000  #.X.#.#.#.#.#.#.")) << r.Out;
        }};
    c["vertan help verify"] = {nullptr, {}, [](DocExamples&, const ChildResult& r) {
                                   EXPECT_EQ(r.Status, 0) << r.Err;
                                   EXPECT_TRUE(Has(r.Out, "Usage: vertan verify")) << r.Out;
                                   EXPECT_TRUE(Has(r.Out, "--diff FILE")) << r.Out;
                                   EXPECT_FALSE(Has(r.Out, "--no-verify")) << r.Out;
                               }};
    c["vertan read -c 27C512 -f dump.bin --json --progress 2> progress.jsonl"] = {
        [](DocExamples& t) { t.Insert("com1", 16); },
        {},
        [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            const Bytes dump = BytesOf(t.work / "dump.bin");
            Sha256 sha;
            sha.Add(dump.data(), dump.size());
            EXPECT_TRUE(Has(r.Out, "\"sha256\":\"" + sha.Hex() + "\"")) << r.Out;
            const auto progress = Lines(ReadAll(t.work / "progress.jsonl"));
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.front().rfind("{\"progress\":{\"done\":0,\"total\":65536,", 0), 0u) << progress.front();
            EXPECT_EQ(progress.back().rfind("{\"progress\":{\"done\":65536,\"total\":65536,", 0), 0u)
                << progress.back();
        }};
    // The production example: a job made, checked, run on a gang of two and
    // reported, one command after the other on the same bench.
    const std::string job =
        "vertan job new ctrl.toml -c 27C512 -f ctrl-1.2.hex --expect-id \"89 8A\" --serial "
        "FFF0:4:dec --serial-start 1000 --count 500 --name ctrl-1.2";
    c[job] = {[fw512](DocExamples& t) { t.Write("ctrl-1.2.hex", IntelHex(fw512)); },
              {},
              [](DocExamples& t, const ChildResult& r) {
                  EXPECT_EQ(r.Status, 0) << r.Err;
                  EXPECT_TRUE(Has(ReadAll(t.work / "ctrl.toml"), "ctrl-1.2")) << ReadAll(t.work / "ctrl.toml");
              }};
    c["vertan job check ctrl.toml"] = {
        nullptr, {}, [](DocExamples&, const ChildResult& r) { EXPECT_EQ(r.Status, 0) << r.Out << r.Err; }};
    // Three sets on units that feed chips, each chip a fresh one.
    c["vertan run ctrl.toml -p /dev/ttyUSB0 -p /dev/ttyUSB1"] = {
        [](DocExamples& t) {
            t.Insert("ttyUSB0", 0, true);
            t.Insert("ttyUSB1", 0, true);
        },
        "\n\n",  // the end of input after the third set
        [fw512](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            for (int n = 1000; n <= 1005; ++n) EXPECT_TRUE(Has(r.Out, "serial " + std::to_string(n) + ": ok")) << r.Out;
            EXPECT_TRUE(Has(r.Out, "ctrl-1.2: 6 chips, 6 passed, 0 failed")) << r.Out;
            // The chips in the sockets are the last set's.
            std::set<std::string> numbers;
            for (const char* unit : {"0", "1"}) {
                const std::string file = std::string("u") + unit + ".bin";
                ASSERT_EQ(t.Shell("vertan read -c 27C512 -p /dev/ttyUSB" + std::string(unit) + " -f " + file).Status,
                          0);
                Bytes chip = BytesOf(t.work / file);
                numbers.insert(std::string(chip.begin() + 0xFFF0, chip.begin() + 0xFFF4));
                std::fill_n(chip.begin() + 0xFFF0, 4, 0xFF);
                EXPECT_TRUE(chip == fw512);  // the image everywhere but the number
            }
            EXPECT_EQ(numbers, (std::set<std::string>{"1004", "1005"}));
        }};
    // The same on the emulators of the README, a wrong chip put into the
    // first unit's socket for its next chip as the README's echo puts it.
    c["vertan run ctrl.toml -p ./usb0 -p ./usb1"] = {
        [](DocExamples& t) {
            t.Insert("usb0", 0, true);
            t.Insert("usb1", 0, true);
            ASSERT_EQ(t.Shell("echo \"insert id 1E 51 FF\" > usb0.ctl").Status, 0);
        },
        "\n",  // two sets
        [](DocExamples&, const ChildResult& r) {
            EXPECT_EQ(r.Status, 1) << r.Err;
            EXPECT_TRUE(Has(r.Out, "./usb0 27C512: wrong-id, exit 1 (id: the chip shows 1E 51, the job expects 89 8A)"))
                << r.Out;
            for (int n = 1006; n <= 1008; ++n) EXPECT_TRUE(Has(r.Out, "serial " + std::to_string(n) + ": ok")) << r.Out;
            EXPECT_TRUE(Has(r.Out, "ctrl-1.2: 4 chips, 3 passed, 1 failed (wrong-id 1)")) << r.Out;
        }};
    c["vertan report --job ctrl-1.2 --format html -o ctrl.html"] = {
        nullptr, {}, [](DocExamples& t, const ChildResult& r) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            const std::string page = ReadAll(t.work / "ctrl.html");
            EXPECT_TRUE(Has(page, "<svg")) << page.substr(0, 400);
            EXPECT_TRUE(Has(page, "ctrl-1.2"));
        }};
    return c;
}

// Used for the example that contains the path of the user's vertan.ports. It has no entry in
// Checks, since it needs a terminal and keys instead of an output to compare.
void DocExamplesRun::RunScreenExample(const std::string& script) {
    // The screen program, in a terminal, from a folder without a
    // vertan.ports of its own: the one in the user's configuration names
    // the adapter (an emulator here).
    Insert("ttyUSB0", 15);
    const fs::path folder = dir.Path() / "screen";
    fs::create_directories(folder);
    const std::string text = std::regex_replace(script, std::regex("/dev/ttyUSB"), (work / "ttyUSB").string());
    std::ofstream(folder / "example.sh") << text;
    // XDG_CONFIG_HOME is taken out so that a setting of whoever runs the tests cannot lead away
    // from the .config folder under the test's home. VERTAN_DATA points at the working folder,
    // where the catalogue lies.
    const std::string command = "env -u XDG_CONFIG_HOME HOME=" + home.string() + " VERTAN_DATA=" + work.string() +
                                " PATH=" + VERTAN_BINARY_DIR + ":" + std::getenv("PATH") + " bash example.sh";
    TmuxSession s(folder.string(), command);
    // The skip returns from this function only, so the caller goes on with the examples that
    // follow.
    if (!s.available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(s.WaitFor("Параметры")) << s.Capture();
    // Waiting for the screen first matters: the script runs beside the test, and only once the
    // program is up are its earlier lines known to be done.
    EXPECT_EQ(ReadAll(home / ".config" / "vertan" / "vertan.ports"), (work / "ttyUSB0").string() + "\n");
    s.Keys("F7");  // reading the chip goes through the adapter
    EXPECT_TRUE(s.WaitFor("ПЗУ считано в буфер", 20000)) << s.Capture();
    s.Keys("M-x");
    EXPECT_TRUE(s.WaitForExit());
}

// Runs the README's examples and then the man page's on one bench, in document order: Before, the
// example in Shell, After. The lookup fails for an example without a check, and the last loop for
// a check without an example.
TEST_F(DocExamplesRun, EveryExampleRunsAndDoesWhatItsTextSays) {
    std::map<std::string, Check> checks = Checks();
    std::vector<std::string> examples = ReadmeExamples();
    const std::vector<std::string> man = ManExamples();
    examples.insert(examples.end(), man.begin(), man.end());
    // Catches an extraction that finds next to nothing, for instance because a document is missing
    // or its layout has changed.
    ASSERT_GE(examples.size(), 20u);
    std::map<std::string, int> seen;
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        // Counts the example before anything else is done with it, so those without a check are in
        // seen too.
        if (seen[example]++ > 0) continue;  // the same command in both documents: once is enough
        if (Has(example, "~/.config/vertan/vertan.ports")) {
            RunScreenExample(example);
            continue;
        }
        const auto check = checks.find(example);
        if (check == checks.end()) {
            ADD_FAILURE() << "an example without a check: " << example;
            continue;
        }
        if (check->second.Before) check->second.Before(*this);
        // An ASSERT that fails in Before leaves only that function, and the example would
        // otherwise run on a bench half set up. A fatal failure from an earlier After also ends
        // the test here.
        if (HasFatalFailure()) return;
        const ChildResult r = Shell(example, check->second.Input);
        check->second.After(*this, r);
    }
    // Goes by seen and not by what ran, so it reports just those keys that neither document
    // contains, such as one left behind when an example is reworded.
    for (const auto& [text, check] : checks)
        EXPECT_NE(seen.count(text), 0u) << "a check of an example the documents no longer hold: " << text;
}
