// vertan program: a file into the chip through the buffer, as F5 programs
// it (with its speed rules for device codes 16 and 17), then verified as F6
// verifies unless --no-verify; with --repeat the production loop, one chip
// after the other until q or the end of standard input.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/interrupt.h"
#include "cli/subcommands.h"
#include "core/app_state.h"
#include "ops/operation.h"
#include "ops/program_chip.h"

namespace {

Verdict ProgramOnce(Session& s, const std::string& file) {
    OperationResult r = s.NewResult("program");
    r.File = file;
    s.Op().Begin("program " + s.ChipName());
    AppState.AutoVerify = 2;  // verified apart, so that each step has its own result
    ProgramFromBuffer(0);
    s.Stop(r);
    if (!s.FailedAsAnyOperation(r)) {
        const Report* last = s.Op().Last();
        if (const auto& w = s.Op().WriteError()) {
            char text[80];
            std::snprintf(text, sizeof text, "write error at %s: chip %02X, due %02X", AddressText(w->Address).c_str(),
                          w->Written, w->Due);
            r.Result = Verdict::WriteError;
            r.Detail = text;
            r.Message = std::string("the programmer could not write ") + r.Chip + ": " + text;
        } else if (last && last->What == Outcome::Programmed) {
            r.HasBytes = r.HasSum = true;
            r.Bytes = last->Bytes;
            r.Sum = BufferSumOf(r.Bytes);
            char sum[8];
            std::snprintf(sum, sizeof sum, "%04X", r.Sum);
            r.Detail = std::to_string(r.Bytes) + " bytes, sum " + sum + " <- " + file;
        } else {
            r.Result = Verdict::LinkError;
            r.Detail = "link error";
            r.Message = "the programming ended without a verdict";
        }
    }
    s.Emit(r);
    return r.Result;
}

Verdict ProgramAndVerify(Session& s, const std::string& file, bool verify) {
    const Verdict programmed = ProgramOnce(s, file);
    if (programmed != Verdict::Ok || !verify) return programmed;
    return VerifyAgainstBuffer(s, file, {});
}

}  // namespace

int RunProgram(const DeviceOptions& device, const InputFile& file, const ProgramOptions& options) {
    Session s("program", device);
    if (!s.Prepare() || !s.Allows(AppState.OpSupportedProgram, "programming")) return s.ExitStatus();
    if (options.Verify && AppState.OpSupportedCompare == 0) {
        s.Fail(Verdict::Usage, s.ChipName() + " does not allow verifying; program it with --no-verify");
        return s.ExitStatus();
    }
    const LoadedFile loaded = LoadInputFile(file);
    if (!loaded.Ok) {
        s.Fail(Verdict::Usage, loaded.Problem);
        return s.ExitStatus();
    }
    if (options.Repeat && file.Path == "-") {
        s.Fail(Verdict::Usage, "--repeat reads the operator's answers from standard input; give the file by name");
        return s.ExitStatus();
    }
    if (!s.Connect()) return s.ExitStatus();
    if (!options.Repeat) {
        ProgramAndVerify(s, file.Path, options.Verify);
        return s.ExitStatus();
    }

    // The production loop: the chip in the socket now, then one after each Enter.
    int passed = 0, failed = 0;
    Verdict worst = Verdict::Ok;
    for (int chip = 1;; ++chip) {
        const Verdict v = ProgramAndVerify(s, file.Path, options.Verify);
        if (v == Verdict::Interrupted) {
            worst = v;
            break;
        }
        if (v == Verdict::Ok)
            ++passed;
        else
            ++failed;
        worst = Worse(worst, v);
        std::cerr << "chip " << chip << ": " << (v == Verdict::Ok ? "passed" : "FAILED") << "\n"
                  << "Insert the next chip and press Enter (q and Enter, or end of input, to stop): " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            std::cerr << "\n";
            if (InterruptSignal() != 0) worst = Verdict::Interrupted;
            break;
        }
        if (answer == "q" || answer == "Q") break;
    }
    const std::string summary = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (s.Json()) {
        std::cout << "{\"operation\":\"repeat\",\"passed\":" << passed << ",\"failed\":" << failed << ",\"result\":\""
                  << VerdictWord(worst) << "\",\"exit\":" << ExitStatusOf(worst) << "}\n";
    } else {
        std::cout << summary << "\n";
    }
    std::cout.flush();
    return ExitStatusOf(worst);
}
