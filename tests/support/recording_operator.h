// SPDX-License-Identifier: GPL-3.0-or-later
// An operator that records what the operations, the link and the buffer
// files tell it: the outcomes with their figures, the progress, the
// differences and write errors, and how often it was asked to stop. Tests
// assert on these records, the words of src/core, rather than on a screen's
// texts.
//
// On its own it answers every question itself: it goes on at a difference
// while goOn holds and asks to stop at the stopAfter-th question. Given an
// operator to pass on to (the screen's, for a test that also looks at the
// bar, the windows and the boxes), it hands every call on as well and takes
// that operator's answers, so that keys pressed on the screen still count.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/operator.h"

class RecordingOperator : public Operator {
public:
    explicit RecordingOperator(Operator* passOn = nullptr) : passOn_(passOn) {}

    void Tell(const Report& r) override;
    void PleaseWait() override;
    void WaitOver() override;
    void BeginProgress(Operation op, int32_t total) override;
    void Progress(int32_t done, int32_t total) override;
    void EndProgress() override;
    bool ConfirmDifference(const ByteMismatch& m) override;
    void ReportWriteError(const ByteMismatch& m) override;
    bool StopRequested() override;
    void Refresh() override;

    // The outcomes told, in order, without their figures.
    std::vector<Outcome> Outcomes() const;
    // Forgets what it was told, for the next step of a test.
    void Clear();

    std::vector<Report> told;
    // Every call in order: "tell", "wait", "wait over", "begin <total>",
    // "progress <done>/<total>", "end", "refresh".
    std::vector<std::string> log;
    std::vector<Operation> began;
    std::vector<ByteMismatch> differences, writeErrors;
    bool goOn = true;
    int stopPolls = 0;
    int stopAfter = -1;

private:
    Operator* passOn_;
};

// gtest prints outcomes and operations by their English words.
void PrintTo(Outcome what, std::ostream* os);
void PrintTo(Operation op, std::ostream* os);
