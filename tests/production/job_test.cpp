// SPDX-License-Identifier: GPL-3.0-or-later
// The job file: written and read back, and every fault named by its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "production/job.h"
#include "support/scratch_dir.h"

namespace {

// Keeps one entry per fault, in the order given and with repeats, so the length of the result
// still counts the faults.
std::vector<std::string> Keys(const std::vector<JobFault>& faults) {
    std::vector<std::string> keys;
    for (const JobFault& f : faults) keys.push_back(f.Key);
    return keys;
}

TEST(JobFile, WrittenAndReadBack) {
    ScratchDir dir;
    Job job;
    job.Name = "controller-1.2";
    job.Chip = "27C256";
    job.Image = "fw.bin";
    job.Sha256 = std::string(64, 'a');
    job.Range = "0-7FFF";
    job.Truncate = true;
    job.Vpp = "12.5";
    job.Speed = 9600;
    job.Steps = {JobStep::Erase, JobStep::Blank, JobStep::Program, JobStep::Lock};
    job.ExpectId = std::vector<uint8_t>{0x1F, 0x8C};
    job.Count = 500;
    // In order: address, size, format, start, step, reuse, as the checks at the end of the test
    // read them. The three bytes cover 7FF0 to 7FF2, inside the range 0-7FFF, and the start of
    // 1000 fits the six BCD digits they hold.
    job.Serial = SerialField{0x7FF0, 3, SerialFormat::Bcd, 1000, 10, true};
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before ReadJob opens the file.
    std::ofstream("job.toml") << JobText(job);
    Job read;
    std::vector<JobFault> faults;
    ASSERT_TRUE(ReadJob("job.toml", &read, &faults));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(faults.empty()) << faults.front().Key << ": " << faults.front().Text;
    EXPECT_EQ(read.Name, job.Name);
    EXPECT_EQ(read.Range, "0-7FFF");
    EXPECT_TRUE(read.Truncate);
    EXPECT_EQ(read.Vpp, "12.5");
    EXPECT_EQ(read.Speed, 9600);
    EXPECT_EQ(read.Steps, job.Steps);
    EXPECT_EQ(*read.ExpectId, (std::vector<uint8_t>{0x1F, 0x8C}));
    EXPECT_EQ(*read.Count, 500);
    // Has to stop the test when it fails, because the lines below dereference the field.
    ASSERT_TRUE(read.Serial);
    EXPECT_EQ(read.Serial->Address, 0x7FF0u);
    EXPECT_EQ(read.Serial->Size, 3);
    EXPECT_EQ(read.Serial->Format, SerialFormat::Bcd);
    EXPECT_EQ(read.Serial->Start, 1000u);
    EXPECT_EQ(read.Serial->Step, 10u);
    EXPECT_TRUE(read.Serial->Reuse);
    // The image's name is taken relative to the job file's directory, not the working directory.
    // This is also where the image's name is checked after the round trip.
    EXPECT_EQ(JobImagePath("jobs/job.toml", read), "jobs/fw.bin");
}

TEST(JobFile, EveryFaultHasItsKey) {
    ScratchDir dir;
    // Only name, image and serial.size are sound here. The rest mixes wrong types (chip,
    // truncate), values refused (speed, count), text that does not parse and a key that no job has
    // (colour).
    std::ofstream("bad.toml") << "name = 'x'\nchip = 5\nimage = 'fw.bin'\nsha256 = 'ABC'\nspeed = 1200\n"
                                 "expect_id = 'zz'\ncount = 0\ncolour = 'red'\ntruncate = 'yes'\n"
                                 "[serial]\naddress = 'G0'\nsize = 4\nformat = 'oct'\non_failure = 'keep'\n";
    Job job;
    std::vector<JobFault> faults;
    // True in spite of ten faults: the text is valid TOML, and what is wrong with its values is
    // told through the list alone.
    ASSERT_TRUE(ReadJob("bad.toml", &job, &faults));
    const std::vector<std::string> expected = {"chip",   "sha256",         "speed",         "expect_id",
                                               "count",  "serial.address", "serial.format", "serial.on_failure",
                                               "colour", "truncate"};
    std::vector<std::string> keys = Keys(faults);
    for (const std::string& k : expected)
        EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << "no fault for " << k;
    // With every expected key found above and no key expected twice, equal counts rule out a
    // further fault and a key reported twice.
    EXPECT_EQ(keys.size(), expected.size());
}

// The steps as a job file gives them, or as a job written before there
// were steps gives them (verify alone): what a run does, in its order, or
// the fault of the key.
TEST(JobFile, TheStepsAreReadInTheOrderARunDoesThem) {
    ScratchDir dir;
    using S = JobStep;
    struct Case {
        const char* Keys;
        std::vector<JobStep> Steps;  // empty: refused
        const char* Key;
        const char* Fault;
    } cases[] = {
        {"", {S::Program, S::Verify}, "", ""},
        {"verify = true\n", {S::Program, S::Verify}, "", ""},
        {"verify = false\n", {S::Program}, "", ""},
        {"steps = ['program']\n", {S::Program}, "", ""},
        {"steps = ['lock', 'verify', 'program', 'blank', 'erase']\n",
         {S::Erase, S::Blank, S::Program, S::Verify, S::Lock},
         "",
         ""},
        {"steps = ['program', 'burn']\n", {}, "steps", "\"burn\" is none of erase, blank, program, verify, lock"},
        {"steps = ['program', 'verify', 'verify']\n", {}, "steps", "\"verify\" is named twice"},
        {"steps = ['erase', 'verify']\n", {}, "steps", "program is missing: every chip of a run is programmed"},
        {"steps = 'program'\n", {}, "steps", "must be a list of words ([\"program\", \"verify\"])"},
        {"steps = ['program', 1]\n", {}, "steps", "must be a list of words ([\"program\", \"verify\"])"},
        {"steps = ['program']\nverify = false\n",
         {},
         "verify",
         "cannot go with steps: the steps say whether the job verifies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keys);
        // Each case replaces the file of the one before. Its keys follow a sound header with no
        // table open, so they are top-level keys and the only possible source of a fault.
        std::ofstream("steps.toml", std::ios::trunc)
            << "name = 'x'\nchip = '27C256'\nimage = 'fw.bin'\nsha256 = '" << std::string(64, 'a') << "'\n"
            << c.Keys;
        Job job;
        std::vector<JobFault> faults;
        ASSERT_TRUE(ReadJob("steps.toml", &job, &faults));
        // One fault exactly, even for a list with a bad word in it. Where steps and verify clash,
        // the fault goes to verify.
        if (c.Steps.empty()) {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_EQ(faults[0].Key, c.Key);
            EXPECT_EQ(faults[0].Text, c.Fault);
        } else {
            EXPECT_TRUE(faults.empty()) << faults.front().Key << ": " << faults.front().Text;
            EXPECT_EQ(job.Steps, c.Steps);
            // Written back, the steps are a key of their own, in the run's order.
            std::ofstream("again.toml", std::ios::trunc) << JobText(job);
            // A fresh job, so that the steps compared below can come only from the file written
            // back.
            Job again;
            ASSERT_TRUE(ReadJob("again.toml", &again, &faults));
            EXPECT_TRUE(faults.empty());
            EXPECT_EQ(again.Steps, c.Steps);
        }
    }
}

TEST(JobFile, SerialFieldWiderThanItsFormatAndAStartThatDoesNotFit) {
    std::vector<JobFault> faults;
    // Nine bytes are one more than a 64-bit number fills. The start of 1 would fit, so the size
    // alone is at fault.
    CheckSerialField({0, 9, SerialFormat::Le, 1, 1, false}, &faults);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].Key, "serial.size");
    faults.clear();
    // Two decimal digits end at 99, so a start of 100 needs a third. The size itself is accepted,
    // and the fault moves to the start.
    CheckSerialField({0, 2, SerialFormat::Dec, 100, 1, false}, &faults);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].Key, "serial.start");
}

TEST(JobFile, NotTomlIsOneFaultWithItsLine) {
    ScratchDir dir;
    // The second line has a key without a value, which breaks the TOML syntax itself; unlike a bad
    // value, this makes ReadJob return false.
    std::ofstream("broken.toml") << "name = 'x'\nchip = \n";
    Job job;
    std::vector<JobFault> faults;
    EXPECT_FALSE(ReadJob("broken.toml", &job, &faults));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].Text.find("line 2"), std::string::npos) << faults[0].Text;
}

}  // namespace
