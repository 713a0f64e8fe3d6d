// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/recording_operator.h"

#include "core/outcome_text.h"

// Records each call before handing it to passOn_, when there is one, so the entry is already there
// while the second operator runs. Differences, write errors and stop polls go to records of their
// own and leave no line in log. For the two questions, passOn_'s answer overrides goOn, but a
// stopAfter of 0 or more overrides passOn_.
void RecordingOperator::Tell(const Report& r) {
    told.push_back(r);
    log.push_back("tell");
    if (passOn_ != nullptr) passOn_->Tell(r);
}

void RecordingOperator::PleaseWait() {
    log.push_back("wait");
    if (passOn_ != nullptr) passOn_->PleaseWait();
}

void RecordingOperator::WaitOver() {
    log.push_back("wait over");
    if (passOn_ != nullptr) passOn_->WaitOver();
}

void RecordingOperator::BeginProgress(Operation op, int32_t total) {
    began.push_back(op);
    log.push_back("begin " + std::to_string(total));
    if (passOn_ != nullptr) passOn_->BeginProgress(op, total);
}

void RecordingOperator::Progress(int32_t done, int32_t total) {
    log.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    if (passOn_ != nullptr) passOn_->Progress(done, total);
}

void RecordingOperator::EndProgress() {
    log.push_back("end");
    if (passOn_ != nullptr) passOn_->EndProgress();
}

bool RecordingOperator::ConfirmDifference(const ByteMismatch& m) {
    differences.push_back(m);
    return passOn_ != nullptr ? passOn_->ConfirmDifference(m) : goOn;
}

void RecordingOperator::ReportWriteError(const ByteMismatch& m) {
    writeErrors.push_back(m);
    if (passOn_ != nullptr) passOn_->ReportWriteError(m);
}

bool RecordingOperator::StopRequested() {
    ++stopPolls;
    // With stopAfter at 0 or more, passOn_ is not asked. The test below is for equality: 3 gives
    // false, false, true, then false again; 0 never matches, as stopPolls is already 1 at the
    // first poll.
    if (passOn_ != nullptr && stopAfter < 0) return passOn_->StopRequested();
    return stopPolls == stopAfter;
}

void RecordingOperator::Refresh() {
    log.push_back("refresh");
    if (passOn_ != nullptr) passOn_->Refresh();
}

std::vector<Outcome> RecordingOperator::Outcomes() const {
    std::vector<Outcome> out;
    out.reserve(told.size());
    for (const Report& r : told) out.push_back(r.What);
    return out;
}

void RecordingOperator::Clear() {
    told.clear();
    log.clear();
    began.clear();
    differences.clear();
    writeErrors.clear();
    // Polls count from 1 again in the next step; goOn, stopAfter and passOn_ stay as set.
    stopPolls = 0;
}

void PrintTo(Outcome what, std::ostream* os) { *os << OutcomeText(what); }

void PrintTo(Operation op, std::ostream* os) { *os << OperationText(op); }
