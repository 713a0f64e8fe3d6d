// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/result_words.h"

#include <signal.h>

#include "core/stop_signal.h"

namespace {

// Severity for Worse, not an exit status: 4 here means interrupted, whereas kExitRecord is also 4.
// Verdicts of equal rank do not displace one another.
int Rank(Verdict v) {
    switch (v) {
    case Verdict::Ok: return 0;
    case Verdict::Differs:
    case Verdict::NotBlank:
    case Verdict::WriteError:
    case Verdict::RamError: return 1;
    case Verdict::Usage:
    case Verdict::OutputClosed: return 2;
    case Verdict::LinkError: return 3;
    case Verdict::Interrupted: return 4;
    }
    return 0;
}

}  // namespace

int ExitStatusOf(Verdict v) {
    switch (v) {
    case Verdict::Ok: return kExitOk;
    case Verdict::Differs:
    case Verdict::NotBlank:
    case Verdict::WriteError:
    case Verdict::RamError: return kExitChip;
    case Verdict::Usage:
    case Verdict::OutputClosed: return kExitUsage;
    case Verdict::LinkError: return kExitLink;
    // Looked up at the time of the call, so the number depends on the stop signal recorded by
    // then.
    case Verdict::Interrupted: return InterruptedExitStatus();
    }
    return kExitUsage;
}

// A recorded SIGTERM (15) gives 143; with no signal recorded the result is 130.
int InterruptedExitStatus() {
    const int signal = StopSignal();
    return signal != 0 ? 128 + signal : kExitInterrupted;
}

// Other signals do not count: 137, an end by SIGKILL, is false here and StatusWord calls it
// "ended".
bool IsInterruptedStatus(int status) {
    return status == 128 + SIGINT || status == 128 + SIGTERM || status == 128 + SIGHUP;
}

const char* Word(ResultWord w) {
    switch (w) {
    case ResultWord::Ok: return "ok";
    case ResultWord::Differs: return "differs";
    case ResultWord::NotBlank: return "not-blank";
    case ResultWord::WriteError: return "write-error";
    case ResultWord::RamError: return "ram-error";
    case ResultWord::WrongId: return "wrong-id";
    case ResultWord::LinkError: return "link-error";
    case ResultWord::Usage: return "usage";
    case ResultWord::OutputClosed: return "output-closed";
    case ResultWord::Record: return "record";
    case ResultWord::Interrupted: return "interrupted";
    case ResultWord::Failed: return "failed";
    case ResultWord::Faults: return "faults";
    case ResultWord::Ended: return "ended";
    }
    // Reached only by a value outside the enum, since every enumerator returns above.
    return "ended";
}

// Goes through Word, so each spelling stands in one place. WrongId, Record, Failed, Faults and
// Ended have no verdict and never come from here.
const char* VerdictWord(Verdict v) {
    switch (v) {
    case Verdict::Ok: return Word(ResultWord::Ok);
    case Verdict::Differs: return Word(ResultWord::Differs);
    case Verdict::NotBlank: return Word(ResultWord::NotBlank);
    case Verdict::WriteError: return Word(ResultWord::WriteError);
    case Verdict::RamError: return Word(ResultWord::RamError);
    case Verdict::LinkError: return Word(ResultWord::LinkError);
    case Verdict::Usage: return Word(ResultWord::Usage);
    case Verdict::OutputClosed: return Word(ResultWord::OutputClosed);
    case Verdict::Interrupted: return Word(ResultWord::Interrupted);
    }
    return Word(ResultWord::Usage);
}

const char* StatusWord(int status) {
    // Tested first, because the switch has no case for 128 + signal and would answer "ended".
    // Status 1 has no case either: four verdicts share it, so the number alone cannot pick a word.
    if (IsInterruptedStatus(status)) return Word(ResultWord::Interrupted);
    switch (status) {
    case kExitOk: return Word(ResultWord::Ok);
    case kExitUsage: return Word(ResultWord::Usage);
    case kExitLink: return Word(ResultWord::LinkError);
    case kExitRecord: return Word(ResultWord::Record);
    default: return Word(ResultWord::Ended);  // another signal, or a status no run gives
    }
}

// The strict comparison keeps `a` on a tie: Differs with NotBlank stays Differs. Folding a series
// from Ok therefore yields the first of its worst verdicts.
Verdict Worse(Verdict a, Verdict b) { return Rank(b) > Rank(a) ? b : a; }
