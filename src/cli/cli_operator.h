// SPDX-License-Identifier: GPL-3.0-or-later
// The operator of the command line (core/operator.h): it keeps what the
// operations tell for the command that runs them to turn into its result,
// draws their progress on standard error (progress_bar.h), takes every
// difference of a comparison without asking and keeps them all, and
// answers the stop request with a recorded interrupt (SIGINT), never with
// standard input.
#pragma once

struct UnitContext;

#include <optional>
#include <string>
#include <vector>

#include "cli/progress_bar.h"
#include "cli/result.h"
#include "core/operator.h"

// Whether progress is shown: not with -q; on a terminal, or anywhere with
// --progress.
bool ProgressShown(bool quiet, bool forced, bool terminal);
// How: the bar on a terminal, plain lines elsewhere, JSON lines with
// --progress and --json.
ProgressBar::Style ProgressStyle(bool forced, bool json, bool terminal);

class CommandLineOperator : public Operator {
public:
    // Progress is drawn when `progress` is true, in `style`.
    explicit CommandLineOperator(bool progress, ProgressBar::Style style = ProgressBar::Style::Terminal);

    // The unit it speaks for, whose chip gives the bytes per address unit of
    // the progress.
    void Serve(UnitContext& u) { unit_ = &u; }

    // A new operation begins: what was kept of the last one is dropped;
    // `label` names its progress bar ("program 27C256").
    void Begin(std::string label);

    void Tell(const Report& report) override;
    // "<label>: waiting for the programmer" where the bar would be.
    void PleaseWait() override;
    void BeginProgress(Operation op, int32_t total) override;
    void Progress(int32_t done, int32_t total) override;
    void EndProgress() override;
    bool ConfirmDifference(const ByteMismatch& m) override;
    void ReportWriteError(const ByteMismatch& m) override;
    bool StopRequested() override;

    // A walk made of several runs of an operation (a blank check chunk by
    // chunk) under one progress bar of `total` units: while it lasts, the
    // runs' own progress counts from the base of SpanAt, their begin and
    // end leave the bar alone.
    void BeginSpan(int32_t total);
    void SpanAt(int32_t base) { spanBase_ = base; }
    void EndSpan();

    // The chip's place in a --repeat run (from 1; 0 outside one), which
    // every result of it carries.
    void SetIndex(int index) { index_ = index; }
    int Index() const { return index_; }

    // What the operation told, in order.
    const std::vector<Report>& Reports() const { return reports_; }
    // The last report, if any.
    const Report* Last() const { return reports_.empty() ? nullptr : &reports_.back(); }
    // The differences of a comparison, all of them.
    const std::vector<Difference>& Differences() const { return differences_; }
    // The write error the programmer reported, if one was.
    const std::optional<ByteMismatch>& WriteError() const { return writeError_; }
    // The units done of the last progress, and its total.
    int32_t Done() const { return done_; }
    int32_t Total() const { return total_; }

private:
    ProgressBar bar_;
    std::string label_;
    std::vector<Report> reports_;
    std::vector<Difference> differences_;
    std::optional<ByteMismatch> writeError_;
    int32_t done_ = 0, total_ = 0;
    int bytesPerUnit_ = 1;
    UnitContext* unit_ = nullptr;
    int index_ = 0;
    bool spanning_ = false;
    int32_t spanBase_ = 0, spanTotal_ = 0;
};
