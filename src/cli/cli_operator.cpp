// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_operator.h"

#include <unistd.h>

#include <cerrno>

#include "cli/interrupt.h"
#include "core/session_log.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "link/serial_line.h"
#include "ops/operation.h"
#include "text/write_all.h"

namespace {

// The progress on standard error. A reader of it that has gone (EPIPE)
// closes the output, which stops the operation at its next chunk.
void WriteToStandardError(std::string_view text) {
    if (!WriteAll(2, text.data(), text.size()) && errno == EPIPE) RecordOutputClosed();
}

}  // namespace

bool ProgressShown(bool quiet, bool forced, bool terminal) { return !quiet && (forced || terminal); }

ProgressBar::Style ProgressStyle(bool forced, bool json, bool terminal) {
    if (forced && json) return ProgressBar::Style::Json;
    if (forced && !terminal) return ProgressBar::Style::Lines;
    return ProgressBar::Style::Terminal;
}

CommandLineOperator::CommandLineOperator(bool progress, ProgressBar::Style style)
    : bar_(progress, WriteToStandardError, style) {}

void CommandLineOperator::Begin(std::string label) {
    label_ = std::move(label);
    reports_.clear();
    differences_.clear();
    writeError_.reset();
    done_ = total_ = 0;
}

void CommandLineOperator::Tell(const Report& report) {
    if (!spanning_) bar_.End();  // a waiting note goes with the outcome
    reports_.push_back(report);
}

void CommandLineOperator::PleaseWait() {
    // Loading a file says it too; only the programmer is waited for here.
    if (!bar_.Active() && !label_.empty()) bar_.Note(label_ + ": waiting for the programmer");
}

void CommandLineOperator::BeginProgress(Operation, int32_t total) {
    bytesPerUnit_ = unit_ ? BytesPerUnitForChip(*unit_) : 1;
    done_ = 0;
    total_ = total;
    if (spanning_) {
        done_ = spanBase_;
        total_ = spanTotal_;
        if (bar_.Active()) return;
    }
    // A byte takes ten bit times on the line (8N1): no rate above that is real.
    bar_.SetMaxRate(unit_ && LineSpeed(*unit_) > 0 ? LineSpeed(*unit_) / 10.0 : 0);
    const int32_t chunk = unit_ ? ChunkUnitsForChip(*unit_) : 0;
    if (chunk > 0 && total_ > 0) {
        // The operation's plan for -v: every chunk it sends opens with a
        // command packet (programming leaves out the blank ones it skips).
        const int32_t chunks = (total_ + chunk - 1) / chunk;
        LogText(unit_ ? unit_->Log : nullptr,
                label_ + ": " + std::to_string(int64_t{total_} * bytesPerUnit_) + " bytes in " +
                    std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") + " of up to " +
                    std::to_string(int64_t{chunk} * bytesPerUnit_) + " bytes, a command packet for each chunk sent");
    }
    bar_.Begin(label_, int64_t{total_} * bytesPerUnit_, ProgressBar::Clock::now());
}

void CommandLineOperator::Progress(int32_t done, int32_t total) {
    done_ = spanning_ ? spanBase_ + done : done;
    total_ = spanning_ ? spanTotal_ : total;
    bar_.Update(int64_t{done_} * bytesPerUnit_, ProgressBar::Clock::now());
}

void CommandLineOperator::EndProgress() {
    if (!spanning_) bar_.End();
}

void CommandLineOperator::BeginSpan(int32_t total) {
    spanning_ = true;
    spanBase_ = 0;
    spanTotal_ = total;
}

void CommandLineOperator::EndSpan() {
    spanning_ = false;
    bar_.End();
}

bool CommandLineOperator::ConfirmDifference(const ByteMismatch& m) {
    differences_.push_back({m.Address, m.Written, m.Due});
    return true;
}

void CommandLineOperator::ReportWriteError(const ByteMismatch& m) { writeError_ = m; }

// A closed output (a pipe whose reader has gone) stops the operation as a
// signal does: nobody hears the rest, and the unit goes back to 9600.
bool CommandLineOperator::StopRequested() { return InterruptSignal() != 0 || OutputClosed(); }
