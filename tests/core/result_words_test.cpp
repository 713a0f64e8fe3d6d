// SPDX-License-Identifier: GPL-3.0-or-later
// The exit statuses and result words: one enum of each, the verdicts and
// process statuses mapped onto them in one place, and every word documented
// in the man page.
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/result_words.h"

namespace {

constexpr ResultWord kAllWords[] = {
    ResultWord::Ok,           ResultWord::Differs, ResultWord::NotBlank,    ResultWord::WriteError,
    ResultWord::RamError,     ResultWord::WrongId, ResultWord::LinkError,   ResultWord::Usage,
    ResultWord::OutputClosed, ResultWord::Record,  ResultWord::Interrupted, ResultWord::Failed,
    ResultWord::Faults,       ResultWord::Ended,
};

}  // namespace

TEST(ResultWords, EachVerdictHasItsWordAndStatus) {
    struct Case {
        Verdict verdict;
        ResultWord word;
        ExitStatus status;
    };
    const Case cases[] = {
        {Verdict::Ok, ResultWord::Ok, ExitStatus::Ok},
        {Verdict::Differs, ResultWord::Differs, ExitStatus::Chip},
        {Verdict::NotBlank, ResultWord::NotBlank, ExitStatus::Chip},
        {Verdict::WriteError, ResultWord::WriteError, ExitStatus::Chip},
        {Verdict::RamError, ResultWord::RamError, ExitStatus::Chip},
        {Verdict::LinkError, ResultWord::LinkError, ExitStatus::Link},
        {Verdict::Usage, ResultWord::Usage, ExitStatus::Usage},
        // A closed output is none of the others, and scripts find it among
        // the file problems.
        {Verdict::OutputClosed, ResultWord::OutputClosed, ExitStatus::Usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Word(c.word));
        EXPECT_STREQ(VerdictWord(c.verdict), Word(c.word));
        EXPECT_EQ(ExitStatusOf(c.verdict), Code(c.status));
    }
    EXPECT_STREQ(VerdictWord(Verdict::OutputClosed), "output-closed");
    // Beside a usage failure it decides nothing; beside a link error or a
    // signal it gives way.
    EXPECT_EQ(Worse(Verdict::Differs, Verdict::OutputClosed), Verdict::OutputClosed);
    EXPECT_EQ(Worse(Verdict::OutputClosed, Verdict::Usage), Verdict::OutputClosed);
    EXPECT_EQ(Worse(Verdict::OutputClosed, Verdict::LinkError), Verdict::LinkError);
    EXPECT_EQ(Worse(Verdict::OutputClosed, Verdict::Interrupted), Verdict::Interrupted);
    EXPECT_STREQ(VerdictWord(Verdict::Interrupted), "interrupted");
    EXPECT_EQ(ExitStatusOf(Verdict::Interrupted), kExitInterrupted);  // no signal recorded: SIGINT's
}

TEST(ResultWords, TheStatusesScriptsTestHaveTheirNumbersAndWords) {
    struct Case {
        int status;
        const char* word;
    };
    const Case cases[] = {
        {0, "ok"},
        {2, "usage"},
        {3, "link-error"},
        {4, "record"},
        {128 + SIGINT, "interrupted"},
        {128 + SIGTERM, "interrupted"},
        {128 + SIGHUP, "interrupted"},
        {128 + SIGKILL, "ended"},
        {77, "ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_STREQ(StatusWord(c.status), c.word);
    }
    EXPECT_EQ(kExitOk, 0);
    EXPECT_EQ(kExitChip, 1);
    EXPECT_EQ(kExitUsage, 2);
    EXPECT_EQ(kExitLink, 3);
    EXPECT_EQ(kExitRecord, 4);
    EXPECT_EQ(kExitInterrupted, 130);
}

TEST(ResultWords, EveryWordIsOneOfItsOwnAndInTheManPage) {
    std::ifstream in(std::string(VERTAN_SOURCE_DIR) + "/man/vertan.1");
    const std::string page((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(page.empty());
    std::set<std::string> seen;
    for (ResultWord w : kAllWords) {
        std::string word = Word(w);
        SCOPED_TRACE(word);
        EXPECT_TRUE(seen.insert(word).second) << "two results share a word";
        // troff writes a hyphen as \-; the page sets each word in bold.
        std::string troff;
        for (char ch : word) troff += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_TRUE(page.find(".B " + troff + "\n") != std::string::npos ||
                    page.find(".BR " + troff + " ") != std::string::npos ||
                    page.find(".BR " + troff + ",") != std::string::npos ||
                    page.find(".RB ( " + troff + " ") != std::string::npos ||
                    page.find(".RB ( " + troff + ",") != std::string::npos ||
                    page.find(".BR " + troff + "\n") != std::string::npos)
            << troff;
    }
}
