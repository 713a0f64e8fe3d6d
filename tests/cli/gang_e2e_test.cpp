// SPDX-License-Identifier: GPL-3.0-or-later
// Several units at once, as a small production line runs them: one
// emulator process per unit on its own pseudo-terminal, `vertan` with -p
// for each, one verdict line (or JSON object) per unit, the gang's exit
// status the highest of its units', the production loop over the whole
// gang, and an interrupt that reaches every unit.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class GangTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"prgplus.lst", "schf.lst"})
            fs::copy_file(fs::path(VERTAN_SOURCE_DIR) / "data" / f, dir.Path() / f);
        std::mt19937 gen(50);
        image.resize(32768);
        for (auto& b : image) b = static_cast<uint8_t>(gen());
        std::ofstream(dir.Path() / "fw.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    // Unit i (from 1) on the link "tty<i>", with these emulator options.
    void StartUnit(int i, std::vector<std::string> options) {
        options.insert(options.end(), {"--catalogue", Link("prgplus.lst")});
        units.push_back(std::make_unique<SimProcess>(Link("tty" + std::to_string(i)), options,
                                                     Link("sim" + std::to_string(i) + ".err")));
    }
    std::string Link(const std::string& name) const { return (dir.Path() / name).string(); }

    static std::string Vertan() { return std::string(VERTAN_BINARY_DIR) + "/vertan"; }

    // The lines of a text.
    static std::vector<std::string> Lines(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The line of a unit's verdict, "" when there is none.
    std::string LineOf(const std::string& out, int unit) const {
        for (const std::string& line : Lines(out))
            if (line.rfind(Link("tty" + std::to_string(unit)) + " ", 0) == 0) return line;
        return "";
    }

    Bytes ReadBytes(const std::string& name) const {
        std::ifstream in(Link(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A gang's standard error after an interrupt: its own notice first,
    // then every unit's with the port in front, and no line that says
    // nothing (empty, or a port with nothing after it).
    void ExpectEveryMessageSaysSomething(const std::string& err, int units) const {
        const std::vector<std::string> lines = Lines(err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().rfind("vertan: interrupted; ", 0), 0u) << err;
        int notices = 0;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("vertan: ", 0), 0u) << "[" << line << "] in\n" << err;
            EXPECT_EQ(line.find_first_not_of(' ', line.find(": ") + 1), line.find(": ") + 2) << err;
            for (int i = 1; i <= units; ++i) {
                const std::string port = "vertan: " + Link("tty" + std::to_string(i)) + ":";
                EXPECT_NE(line, port) << err;
                EXPECT_NE(line, port + " ") << err;
                notices += line.rfind(port + " interrupted; ", 0) == 0;
            }
        }
        EXPECT_EQ(notices, units) << err;
    }

    // Waits until unit i's emulator (started with -v) has taken `packets`
    // program packets. The host sends a chunk's packet only when the chunk
    // before it is written, so a second packet means a chunk went in.
    bool WaitUntilProgramming(int i, int packets = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(Link("sim" + std::to_string(i) + ".err"));
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            int seen = 0;
            for (auto at = text.find(": program 0"); at != std::string::npos; at = text.find(": program 0", at + 1))
                ++seen;
            if (seen >= packets) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    ScratchDir dir;
    Bytes image;
    std::vector<std::unique_ptr<SimProcess>> units;
};

TEST_F(GangTest, AGangOfThreeExitsWithTheFailingUnitsStatusAndNamesIt) {
    StartUnit(1, {"--fast"});
    StartUnit(2, {"--fast", "--write-error", "1234"});
    StartUnit(3, {"--fast"});
    const ChildResult r = RunChild(Vertan(), {"program", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty2"), "-p",
                                              Link("tty3"), "-f", "fw.bin"});
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_EQ(Lines(r.Out).size(), 3u) << r.Out;
    for (int ok : {1, 3})
        EXPECT_EQ(LineOf(r.Out, ok).rfind(Link("tty" + std::to_string(ok)) + " 27256: ok (program, verify; ", 0), 0u)
            << r.Out;
    EXPECT_EQ(LineOf(r.Out, 2).rfind(Link("tty2") + " 27256: write-error, exit 1 (program: ", 0), 0u) << r.Out;
    EXPECT_NE(LineOf(r.Out, 2).find("write error at 01234"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("vertan: " + Link("tty2") + ": the programmer could not write 27256"), std::string::npos)
        << r.Err;

    // A read of the gang: one file per unit, the port's name in it.
    const ChildResult read =
        RunChild(Vertan(), {"read", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty3"), "-f", "dump.bin"});
    ASSERT_EQ(read.Status, 0) << read.Err;
    EXPECT_TRUE(ReadBytes("dump-tty1.bin") == image);
    EXPECT_TRUE(ReadBytes("dump-tty3.bin") == image);
    EXPECT_FALSE(fs::exists(Link("dump.bin")));

    // The highest status decides: a unit that is not there (3) over one
    // that differs (1); each unit one JSON object.
    const ChildResult verify = RunChild(Vertan(), {"verify", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty2"),
                                                   "-p", "/dev/vertan-none", "-f", "fw.bin", "--json"});
    EXPECT_EQ(verify.Status, 3) << verify.Out << verify.Err;
    std::map<std::string, std::pair<std::string, int>> results;
    for (const std::string& line : Lines(verify.Out)) {
        const auto j = nlohmann::json::parse(line);
        results[j["port"]] = {j["result"], j["exit"]};
        EXPECT_EQ(j["chip"], "27256");
    }
    EXPECT_EQ(results[Link("tty1")], std::make_pair(std::string("ok"), 0));
    EXPECT_EQ(results[Link("tty2")], std::make_pair(std::string("differs"), 1));
    EXPECT_EQ(results["/dev/vertan-none"], std::make_pair(std::string("link-error"), 3));
}

TEST_F(GangTest, RefusesWhatAGangCannotDo) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"id", "-c", "27256", "-p", "COM1", "-p", "COM2"}, "a gang runs program, read, verify, blank and erase"},
        {{"blank", "-c", "27256", "-p", "/dev/a/ttyS0", "-p", "/dev/a/ttyS0"}, "given twice"},
        {{"blank", "-c", "27256", "-p", "/dev/a/ttyS0", "-p", "/dev/b/ttyS0"}, "would write the same files"},
        {{"read", "-c", "27256", "-p", "COM1", "-p", "COM2", "-f", "-"}, "one file per unit"},
        {{"blank", "-c", "27256", "-p", "/dev/a/ttyS0", "/dev/a/ttyS1"},
         "blank takes no argument like '/dev/a/ttyS1'"},  // -p per port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const ChildResult r = RunChild(Vertan(), c.args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(c.said), std::string::npos) << r.Err;
    }
}

// What every unit would refuse alike is said once, before any unit starts.
TEST_F(GangTest, AFaultOfTheCommandItselfIsSaidOnceForTheWholeGang) {
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"blank", "-c", "NOSUCH", "-p", "COM1", "-p", "COM2", "--catalogue", Link("")},
             std::vector<std::string>{"program", "-c", "27256", "-p", "COM1", "-p", "COM2", "--catalogue", Link(""),
                                      "-f", Link("fw.bin"), "--range", "0-FFFFF"},
         }) {
        SCOPED_TRACE(args[2]);
        const ChildResult r = RunChild(Vertan(), args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Out, "");
        const std::size_t first = r.Err.find("vertan: ");
        ASSERT_NE(first, std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("vertan: ", first + 1), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("COM"), std::string::npos) << r.Err;
    }
}

TEST_F(GangTest, TheProductionLoopRunsOverTheWholeGang) {
    StartUnit(1, {"--fast"});
    StartUnit(2, {"--fast", "--write-error", "0100"});
    const ChildResult r = RunChild(
        Vertan(), {"program", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty2"), "-f", "fw.bin", "--repeat"},
        "\nq\n");
    EXPECT_EQ(r.Status, 1) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 5u) << r.Out;  // two sets of two, the count
    EXPECT_EQ(lines.back(), "2 passed, 2 failed");
    EXPECT_NE(r.Err.find("set 1: 1 passed, 1 failed"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("set 2: 1 passed, 1 failed"), std::string::npos) << r.Err;

    // With --json each unit's object carries its set's index, and the count
    // the result word a single unit's loop would give (not a word of its own).
    const ChildResult j = RunChild(Vertan(),
                                   {"program", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty2"), "-f", "fw.bin",
                                    "--repeat", "--json", "--log", "gang.log"},
                                   "\nq\n");
    EXPECT_EQ(j.Status, 1) << j.Err;
    const std::vector<std::string> objects = Lines(j.Out);
    ASSERT_EQ(objects.size(), 5u) << j.Out;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(nlohmann::json::parse(objects[i])["index"], i / 2 + 1) << objects[i];
    const auto count = nlohmann::json::parse(objects.back());
    EXPECT_EQ(count["operation"], "repeat");
    EXPECT_EQ(count["result"], "write-error");
    EXPECT_EQ(count["passed"], 2);
    // Each unit's log names the port it used.
    std::ifstream log(Link("gang-tty2.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("port " + Link("tty2") + "\n"), std::string::npos) << text;
}

TEST_F(GangTest, AnInterruptReachesEveryUnit) {
    for (int i = 1; i <= 3; ++i) StartUnit(i, {"--fast", "--pace", "-v"});
    ChildProcess gang(Vertan(), {"program", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty2"), "-p", Link("tty3"),
                                 "-f", "fw.bin"});
    // At 57600 baud the 32 KiB take about six seconds; the interrupt comes
    // once every unit has written its first chunk.
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(WaitUntilProgramming(i, 2)) << i;
    gang.Signal(SIGINT);
    EXPECT_EQ(gang.Wait(), 130) << gang.Out() << gang.Err();
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(LineOf(gang.Out(), i).find(" 27256: interrupted, exit 130"), Link("tty1").size()) << gang.Out();
    ExpectEveryMessageSaysSomething(gang.Err(), 3);

    // Every unit was put back to 9600 baud: the next run finds each where it
    // begins, and the chunks that went in are there.
    const ChildResult again = RunChild(Vertan(), {"blank", "-c", "27256", "-p", Link("tty1"), "-p", Link("tty2"), "-p",
                                                  Link("tty3"), "--speed", "9600"});
    EXPECT_EQ(again.Status, 1) << again.Out << again.Err;
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(LineOf(again.Out, i).find("not-blank, exit 1"), std::string::npos) << again.Out;
}

}  // namespace

namespace {

TEST_F(GangTest, AnInterruptedProductionRunOfAGangSaysNoEmptyLine) {
    for (int i = 1; i <= 2; ++i) StartUnit(i, {"--fast", "--pace", "-v"});
    ASSERT_EQ(RunChild(Vertan(), {"job", "new", "-c", "27256", "-f", "fw.bin", Link("fw.toml")}).Status, 0);
    ChildProcess run(Vertan(), {"run", Link("fw.toml"), "-p", Link("tty1"), "-p", Link("tty2"), "--db",
                                "sqlite:" + Link("record.sqlite"), "--station", "bench"});
    ASSERT_TRUE(WaitUntilProgramming(1));
    ASSERT_TRUE(WaitUntilProgramming(2));
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 130) << run.Out() << run.Err();
    // The run's first line names its job, before any chip; the messages
    // follow it.
    const std::string& err = run.Err();
    ASSERT_EQ(err.rfind("job fw: 27256, image fw.bin sha256 ", 0), 0u) << err;
    ExpectEveryMessageSaysSomething(err.substr(err.find('\n') + 1), 2);
}

TEST_F(GangTest, ADryRunOfAGangSaysEachUnitsStepsAndItsStatus) {
    StartUnit(1, {"--fast"});
    const ChildResult r = RunChild(Vertan(), {"program", "-c", "27256", "-p", Link("tty1"), "-p", "/dev/vertan-none",
                                              "-f", "fw.bin", "--dry-run"});
    EXPECT_EQ(r.Status, 3) << r.Out << r.Err;
    EXPECT_EQ(LineOf(r.Out, 1).rfind(Link("tty1") + " 27256: ok (dry run: program, verify; ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("/dev/vertan-none 27256: link-error, exit 3"), std::string::npos) << r.Out;
}

}  // namespace
