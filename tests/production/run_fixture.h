// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of production runs share: the command-line fixture with
// the run's SQLite record in its scratch folder, making a job with
// `vertan job new`, and reading the record's rows back.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "production/record.h"

class RunFixture : public CommandLineTest {
protected:
    std::string Db() const { return "sqlite:" + Path("rec.sqlite"); }

    // `vertan job new NAME OPTIONS...`, which must succeed.
    void MakeJob(const std::vector<std::string>& options, const std::string& name = "job.toml") {
        std::vector<std::string> args = {"job", "new", name};
        args.insert(args.end(), options.begin(), options.end());
        const ChildResult r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
    }

    std::vector<ChipRecord> Rows() {
        std::string error;
        auto record = ProductionRecord::Open(Db(), &error);
        EXPECT_TRUE(record) << error;
        std::vector<ChipRecord> rows;
        if (record) {
            EXPECT_TRUE(record->Rows(std::nullopt, std::nullopt, &rows, &error)) << error;
        }
        return rows;
    }

    // The identification of the test catalogue's 27C256, as vertan id
    // prints it.
    std::string IdText() {
        const auto id = sim().IdBytes(0, 5);
        char text[8];
        std::snprintf(text, sizeof text, "%02X %02X", id[0], id[1]);
        return text;
    }
};

// The same with the emulator feeding a fresh erased chip for each chip of
// a run.
class FedRunFixture : public RunFixture {
protected:
    SimLinkOptions Options() override {
        SimLinkOptions o = RunFixture::Options();
        o.Sim.Feeder = true;
        return o;
    }
};
