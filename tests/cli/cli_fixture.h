// SPDX-License-Identifier: GPL-3.0-or-later
// The real vertan binary, run as a process by the tests of the command
// line, against the emulator on a real pseudo-terminal: the emulator runs
// in the test (so that its memories, its speed and its wire record can be
// looked at), vertan in the emulator's working folder, which holds the
// test catalogue, a part base and "vertan.ports" naming the emulator.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sim_fixture.h"

using Bytes = std::vector<uint8_t>;

// Part numbers for the test catalogue: maker (1-29), part (31-42), key (43-50).
inline std::string PartLine(const std::string& maker, const std::string& part, const std::string& key) {
    std::string line = maker;
    line.resize(30, ' ');
    line += part;
    line.resize(42, ' ');
    return line + key + "\r\n";
}

class CommandLineTest : public SimFixture {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o;
        // The port is vertan's: the test never opens it.
        o.OpenLink = false;
        o.PartBase = PartLine("Atmel", "AT27C256R", "27C256") + PartLine("Atmel", "AT89C51-24PC", "AT89C51") +
                     PartLine("AMD", "AM27C256", "27C256");
        return o;
    }

    static std::string Vertan() { return std::string(VERTAN_BINARY_DIR) + "/vertan"; }

    ChildResult Run(const std::vector<std::string>& args, const std::string& input = {},
                    ChildProcess::Options options = {}) {
        return RunChild(Vertan(), args, input, std::move(options));
    }

    std::string Path(const std::string& name) const { return link->WorkFile(name); }

    static Bytes RandomBytes(std::size_t n, unsigned seed) {
        std::mt19937 gen(seed);
        Bytes out(n);
        for (auto& b : out) b = static_cast<uint8_t>(gen());
        return out;
    }

    void WriteBytes(const std::string& name, const Bytes& data) const {
        link->WriteWorkFile(name, std::string(data.begin(), data.end()));
    }

    Bytes ReadBytes(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string ReadText(const std::string& name) const {
        const Bytes b = ReadBytes(name);
        return std::string(b.begin(), b.end());
    }

    // A command line that must be refused before anything goes on the line,
    // and a piece of what it says on standard error.
    struct Refusal {
        std::vector<std::string> Args;
        const char* Says;
    };

    // Each row refused with status 2, its message on standard error and
    // nothing on standard output; afterwards the wire is still empty.
    void ExpectRefusedBeforeTheLine(std::span<const Refusal> rows) {
        for (const Refusal& row : rows) {
            std::string command;
            for (const auto& a : row.Args) command += a + " ";
            SCOPED_TRACE(command);
            const ChildResult r = Run(row.Args);
            EXPECT_EQ(r.Status, 2);
            EXPECT_NE(r.Err.find(row.Says), std::string::npos) << r.Err;
            EXPECT_EQ(r.Out, "");
        }
        EXPECT_TRUE(link->HostSent().empty());
    }

    // The emulator's memory of the 27C256 of the test catalogue (family 0,
    // device code 5), and of the AT89C51 (family 1, device code 10).
    Bytes Eprom() { return sim().Memory(0, 5); }
};
