// SPDX-License-Identifier: GPL-3.0-or-later
// The man pages: they render without a warning in any locale, carry the
// program's version, and name every option that the programs' --help shows.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/shell.h"
#include "programmer_sim.h"
#include "support/sim_process.h"

namespace {

const std::string kSource = VERTAN_SOURCE_DIR;
const std::string kBuild = VERTAN_BINARY_DIR;

// The page's source with the escapes of its hyphens and break points taken
// out, so that "\-\-no\-reply" reads "--no-reply".
std::string PlainSource(const std::string& page) {
    std::ifstream in(kSource + "/man/" + page);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == '%')) {
            if (text[i + 1] == '-') out += '-';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Every "--long" and "-x" option that a --help text names.
std::set<std::string> OptionsOf(const std::string& help) {
    std::set<std::string> options;
    static const std::regex option(R"((^|[\s,\[(])(--?[a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    return options;
}

bool HaveMan() { return Shell("command -v man >/dev/null 2>&1").status == 0; }

TEST(ManPages, RenderWithoutWarningsInEveryLocale) {
    if (!HaveMan()) GTEST_SKIP() << "man is not installed";
    for (const char* page : {"vertan.1", "vertan-sim.1"}) {
        for (const char* locale : {"C", "C.UTF-8"}) {
            SCOPED_TRACE(std::string(page) + " in " + locale);
            const ShellResult r = Shell(std::string("LC_ALL=") + locale + " MANWIDTH=80 man --warnings -l " +
                                        Quote(kSource + "/man/" + page) + " 2>&1 >/dev/null");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, "");
        }
    }
}

TEST(ManPages, CarryTheVersionOfTheBuild) {
    for (const char* page : {"vertan.1", "vertan-sim.1"}) {
        const std::string text = PlainSource(page);
        const auto th = text.find("\n.TH ");
        ASSERT_NE(th, std::string::npos) << page;
        const std::string line = text.substr(th + 1, text.find('\n', th + 1) - th - 1);
        EXPECT_NE(line.find("\"vertan " VERTAN_VERSION "\""), std::string::npos) << page << ": " << line;
    }
}

TEST(ManPages, EmulatorPageNamesEveryOptionAndFaultKind) {
    const ShellResult help = Shell(Quote(kBuild + "/vertan-sim") + " --help");
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> options = OptionsOf(help.output);
    ASSERT_GT(options.size(), 20u) << help.output;
    const std::string page = PlainSource("vertan-sim.1");
    for (const std::string& o : options) EXPECT_NE(page.find(o), std::string::npos) << o;

    // The kinds of --random, listed between it and the option after it.
    const auto from = page.find("-random");
    const auto to = page.find("-seed", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string randomText = page.substr(from, to - from);
    for (int k = 0; k < kSimFaultKinds; ++k) {
        const std::string name = SimFaultName(static_cast<SimFault>(k));
        EXPECT_NE(randomText.find(".BR " + name), std::string::npos) << name;
        EXPECT_NE(page.find(".BI --" + name + " "), std::string::npos) << name;
    }
}

TEST(ManPages, ProgramPageNamesEveryOptionOfItsHelpAndItsVersion) {
    // Without a terminal type the screen cannot start, so a vertan that does
    // not know --help ends at once instead of taking the test's terminal.
    const std::string vertan = "env -u TERM " + Quote(kBuild + "/vertan");
    const ShellResult help = Shell(vertan + " --help </dev/null 2>/dev/null");
    if (help.status != 0 || help.output.find("--version") == std::string::npos)
        GTEST_SKIP() << "this vertan has no --help yet";
    const std::string page = PlainSource("vertan.1");
    for (const std::string& o : OptionsOf(help.output)) EXPECT_NE(page.find(o), std::string::npos) << o;

    // Each subcommand that the help lists, with the options of its own help.
    const std::string listed = help.output.substr(help.output.find("Subcommands:"));
    static const std::regex entry(R"(\n  ([a-z]+) )");
    int subcommands = 0;
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::string sub = (*it)[1];
        SCOPED_TRACE(sub);
        ++subcommands;
        EXPECT_NE(page.find(".B " + sub), std::string::npos);
        const ShellResult own = Shell(vertan + " " + sub + " --help </dev/null 2>/dev/null");
        EXPECT_EQ(own.status, 0);
        for (const std::string& o : OptionsOf(own.output)) EXPECT_NE(page.find(o), std::string::npos) << o;
    }
    EXPECT_GE(subcommands, 9) << help.output;

    const ShellResult version = Shell(vertan + " --version </dev/null 2>/dev/null");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find(VERTAN_VERSION), std::string::npos) << version.output;
}

// Every subcommand that `vertan --help` lists has its entry in the page, and
// every option of its own help is named there.
TEST(ManPages, ProgramPageNamesEverySubcommandAndItsOptions) {
    const std::string vertan = "env -u TERM " + Quote(kBuild + "/vertan");
    const ShellResult help = Shell(vertan + " --help </dev/null 2>/dev/null");
    const auto from = help.output.find("\nSubcommands:\n");
    if (help.status != 0 || from == std::string::npos) GTEST_SKIP() << "this vertan has no subcommands yet";
    std::vector<std::string> subcommands;
    std::istringstream lines(help.output.substr(from + 14));
    static const std::regex entry(R"(^  ([a-z]+)\s)");
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) subcommands.push_back(m[1]);
    }
    ASSERT_FALSE(subcommands.empty()) << help.output;
    const std::string page = PlainSource("vertan.1");
    for (const std::string& sub : subcommands) {
        SCOPED_TRACE(sub);
        const bool entry = page.find("\n.B " + sub + "\n") != std::string::npos ||
                           page.find("\n.BI \"" + sub + " ") != std::string::npos;
        EXPECT_TRUE(entry) << "no entry for " << sub;
        const ShellResult own = Shell(vertan + " " + sub + " --help </dev/null 2>/dev/null");
        EXPECT_EQ(own.status, 0);
        for (const std::string& o : OptionsOf(own.output)) EXPECT_NE(page.find(o), std::string::npos) << o;
    }
}

// The subcommands a --help text lists under "Subcommands:".
std::vector<std::string> SubcommandsOf(const std::string& help) {
    std::vector<std::string> subcommands;
    const auto from = help.find("\nSubcommands:\n");
    if (from == std::string::npos) return subcommands;
    std::istringstream lines(help.substr(from + 14));
    static const std::regex entry(R"(^  ([a-z]+)\s)");
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) subcommands.push_back(m[1]);
    }
    return subcommands;
}

// The synopsis shows every subcommand that `vertan --help` lists, each of
// a subcommand's own subcommands with it ("job new", "job check"): on a line
// of its own, or among the operations the synopsis names.
TEST(ManPages, SynopsisShowsEverySubcommand) {
    const std::string vertan = "env -u TERM " + Quote(kBuild + "/vertan");
    const ShellResult help = Shell(vertan + " --help </dev/null 2>/dev/null");
    const std::vector<std::string> subcommands = SubcommandsOf(help.output);
    if (help.status != 0 || subcommands.empty()) GTEST_SKIP() << "this vertan has no subcommands yet";
    const std::string page = PlainSource("vertan.1");
    const auto from = page.find("\n.SH SYNOPSIS\n");
    ASSERT_NE(from, std::string::npos);
    const std::string synopsis = page.substr(from, page.find("\n.SH ", from + 1) - from);
    // ".B run" or ".B job new" (a line, or the words before an argument),
    // ".BR read ," in the list of operations.
    auto shown = [&](const std::string& words) {
        for (const char* macro : {"\n.B ", "\n.BR "}) {
            const std::string start = macro + words;
            for (auto at = synopsis.find(start); at != std::string::npos; at = synopsis.find(start, at + 1)) {
                const char next = at + start.size() < synopsis.size() ? synopsis[at + start.size()] : '\n';
                if (next == ' ' || next == '\n') return true;
            }
        }
        return false;
    };
    for (const std::string& sub : subcommands) {
        SCOPED_TRACE(sub);
        const std::vector<std::string> own =
            SubcommandsOf(Shell(vertan + " " + sub + " --help </dev/null 2>/dev/null").output);
        if (own.empty()) {
            EXPECT_TRUE(shown(sub)) << synopsis;
        }
        for (const std::string& inner : own) EXPECT_TRUE(shown(sub + " " + inner)) << inner << "\n" << synopsis;
    }
}

TEST(ManPages, LintCleanWithMandoc) {
    if (Shell("command -v mandoc >/dev/null 2>&1").status != 0) GTEST_SKIP() << "mandoc is not installed";
    for (const char* page : {"vertan.1", "vertan-sim.1"}) {
        const ShellResult r = Shell("mandoc -T lint -W all " + Quote(kSource + "/man/" + page) + " 2>&1");
        EXPECT_EQ(r.output, "") << page;
        EXPECT_EQ(r.status, 0) << page;
    }
}

// Every key of every object an object or array holds, nested ones too.
void CollectKeys(const nlohmann::json& j, std::set<std::string>* keys) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            keys->insert(it.key());
            CollectKeys(it.value(), keys);
        }
    } else if (j.is_array()) {
        for (const auto& e : j) CollectKeys(e, keys);
    }
}

// Whether the page names `key` in bold (a .B line and its kin) or in a
// {key, ...} list, as it names the keys of the JSON output; "--map" does
// not name the key "map".
bool PageNamesKey(const std::string& page, const std::string& key) {
    const std::regex named("(^|\\n)(\\.(B|BR|RB|BI|IB)[^\\n]*[^-\\w]|[^\\n]*\\{([^}\\n]*[^-\\w])?)" + key +
                           "($|[^-\\w])");
    return std::regex_search(page, named);
}

// Every key that --json prints, for every subcommand (the operations, the
// catalogue's list and check, the ports, a gang, the production loop, a
// usage error), is named in the page. The keys are those the program prints,
// run against the emulator.
TEST(ManPages, ProgramPageNamesEveryKeyOfTheJsonOutput) {
    std::string templ = (std::filesystem::temp_directory_path() / "vertan-json-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const std::string dir = templ;
    const std::string data = kSource + "/data";
    // A catalogue that names a chip twice, for a finding of --check.
    std::filesystem::create_directories(dir + "/faulty");
    {
        std::ofstream list(dir + "/faulty/prgplus.lst", std::ios::binary);
        for (int i = 0; i < 2; ++i) list << "0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 TWICE\r\n";
        std::ofstream(dir + "/faulty/schf.lst", std::ios::binary)
            << std::string("Maker").append(25, ' ') << std::string("PART").append(8, ' ') << "TWICE\r\n";
    }
    std::ofstream(dir + "/zero.bin", std::ios::binary) << std::string(8192, '\0');
    std::ofstream(dir + "/ff.bin", std::ios::binary) << std::string(8192, '\xff');

    const std::vector<std::string> simArgs = {"--fast", "--catalogue", data + "/prgplus.lst"};
    SimProcess unit1(dir + "/tty1", simArgs, dir + "/sim1.log");
    SimProcess unit2(dir + "/tty2", simArgs, dir + "/sim2.log");
    const std::string p1 = " -p " + Quote(dir + "/tty1"), p2 = " -p " + Quote(dir + "/tty2");
    const std::string cat = " --catalogue " + Quote(data);
    const std::string runs[] = {
        "chips --json" + cat,
        "chips --check --json" + cat,
        "chips --check --json --catalogue " + Quote(dir + "/faulty"),
        "chips --check --json TWICE" + cat,
        "ports --json",
        "read -c 2764A -f read.bin --json" + p1 + cat,
        "program -c 2764A -f zero.bin --json" + p1 + cat,
        "verify -c 2764A -f ff.bin --json --map --diff diff.txt" + p1 + cat,
        "blank -c 2764A --json --map" + p1 + cat,
        "erase -c AT89C51 --json" + p1 + cat,
        "id -c 2764A --json" + p1 + cat,
        "lock -c AT89C51 --json" + p1 + cat,
        "ramtest -c 6264 --json" + p1 + cat,
        "program -c 2764A -f ff.bin --json --repeat" + p1 + cat,
        "program -c 2764A -f ff.bin --json" + p1 + p2 + cat,
        "program -c 2764A -f ff.bin --json --repeat" + p1 + p2 + cat,
        "verify -c 2764A -f zero.bin --json" + p1 + " -p " + Quote(dir + "/none") + cat,
        "read -c NOSUCHCHIP -f read.bin --json" + p1 + cat,
    };
    std::set<std::string> keys;
    for (const std::string& run : runs) {
        SCOPED_TRACE(run);
        const ShellResult r =
            Shell("cd " + Quote(dir) + " && echo q | " + Quote(kBuild + "/vertan") + " " + run + " 2>/dev/null");
        std::istringstream lines(r.output);
        int objects = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] != '{') continue;
            const auto j = nlohmann::json::parse(line, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << line;
            CollectKeys(j, &keys);
            ++objects;
        }
        EXPECT_GT(objects, 0) << r.output;
    }
    // The lines of the names under /dev/serial/by-id, which need a USB
    // adapter plugged in, add one key of their own.
    keys.insert("target");
    std::filesystem::remove_all(dir);

    const std::string page = PlainSource("vertan.1");
    for (const std::string& key : keys) EXPECT_TRUE(PageNamesKey(page, key)) << key;
}

// The helps are read in a terminal: no line of them runs past column 79.
TEST(ManPages, EveryHelpFitsAnEightyColumnTerminal) {
    const std::string vertan = "env -u TERM " + Quote(kBuild + "/vertan");
    for (const char* sub :
         {"", "chips", "ports", "read", "program", "verify", "blank", "erase", "id", "lock", "ramtest"}) {
        SCOPED_TRACE(sub);
        const ShellResult help = Shell(vertan + " " + sub + " --help </dev/null 2>/dev/null");
        ASSERT_EQ(help.status, 0);
        std::istringstream lines(help.output);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
}

}  // namespace
