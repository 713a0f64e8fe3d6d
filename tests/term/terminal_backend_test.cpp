// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal backend on a pseudo-terminal: set-up, drawing, input,
// resizing and the terminal given back at the end.
//
// Each test runs the backend in a child process whose controlling terminal
// is a new pseudo-terminal; the test plays the terminal on the master side
// and the child reports what it received on a pipe. The waits below are
// guards against a hung child, not measurements.
#include "term/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/stop_signal.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

constexpr int kGuardMs = 10000;

int64_t Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads from fd into out until needle appears (true) or the guard runs out
// or the other side closes (false).
bool ReadUntil(int fd, std::string& out, std::string_view needle) {
    const int64_t end = Now() + kGuardMs;
    while (out.find(needle) == std::string::npos) {
        const int64_t left = end - Now();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void ReadToEnd(int fd, std::string& out) { ReadUntil(fd, out, std::string(1, '\0') + "never"); }

void WriteString(int fd, std::string_view s) {
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// A child process on its own pseudo-terminal.
class PtyChild {
public:
    PtyChild(int cols, int rows, const char* term, std::function<int(int report)> body) {
        int fds[2];
        if (pipe(fds) != 0) return;
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            close(fds[0]);
            setenv("TERM", term, 1);
            std::fflush(nullptr);
            _exit(body(fds[1]));
        }
        close(fds[1]);
        report_ = fds[0];
    }
    ~PtyChild() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (report_ >= 0) close(report_);
    }
    bool Started() const { return pid_ > 0 && master_ >= 0; }
    pid_t Pid() const { return pid_; }
    int Master() const { return master_; }
    // Terminal output so far.
    std::string& Output() { return output_; }
    bool OutputUntil(std::string_view needle) { return ReadUntil(master_, output_, needle); }
    bool ReportUntil(std::string_view needle) { return ReadUntil(report_, reports_, needle); }
    const std::string& Reports() const { return reports_; }
    // Waits for the end, taking the rest of the output; the exit status.
    int Finish() {
        ReadToEnd(master_, output_);
        ReadToEnd(report_, reports_);
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int report_ = -1;
    bool waited_ = false;
    std::string output_;
    std::string reports_;
};

void Report(int fd, const std::string& line) {
    const std::string s = line + "\n";
    if (write(fd, s.data(), s.size()) < 0) {
    }
}

std::string Describe(const TEvent& e) {
    char buf[64];
    if (e.what == evKeyDown)
        std::snprintf(buf, sizeof buf, "key %04X", e.keyCode);
    else if (e.what & evMouse)
        std::snprintf(buf, sizeof buf, "mouse %X %d,%d %X", e.what, e.where.x, e.where.y, e.buttons);
    else
        std::snprintf(buf, sizeof buf, "event %X %d", e.what, e.command);
    return buf;
}

TScreenBuffer GreetingGrid() {
    TScreenBuffer g;
    const std::string text = "Привет █ ▒"_cp;
    for (std::size_t i = 0; i < text.size(); ++i) g.cells[2][3 + i] = TCell{static_cast<uint8_t>(text[i]), 0x1E};
    g.cursor = {5, 5};
    g.cursorVisible = true;
    return g;
}

const char kMouseOn[] = "\x1b[?1006h";
const char kMouseOff[] = "\x1b[?1006l";

TEST(TerminalBackend, DrawsDecodesInputAndGivesTheTerminalBack) {
    PtyChild child(80, 25, "xterm-256color", [](int report) {
        std::string error;
        std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
        if (!b) {
            Report(report, "error " + error);
            return 2;
        }
        Report(report, b->Mode() == smColor ? "color" : "mono");
        b->Flush(GreetingGrid());
        // A running operation looks for a key without taking it.
        int polls = 0;
        while (!b->KeyWaiting() && polls++ < kGuardMs / 5) usleep(5000);
        Report(report, "waiting");
        TEvent e;
        for (int i = 0; i < 4; ++i) {
            if (!b->GetEvent(e, kGuardMs)) {
                Report(report, "timeout");
                return 3;
            }
            Report(report, Describe(e));
        }
        // A lone ESC, told apart from a sequence by the pause after it.
        if (!b->GetEvent(e, kGuardMs)) {
            Report(report, "timeout");
            return 3;
        }
        Report(report, Describe(e) + " end");
        b.reset();
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.OutputUntil(kMouseOn)) << child.Output();
    ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
    // Mouse click and release first: they must not count as a waiting key.
    WriteString(child.Master(), "\x1b[<0;5;3M\x1b[<0;5;3m\x1b[1;5P\xd1\x83");
    ASSERT_TRUE(child.ReportUntil("waiting")) << child.Reports();
    ASSERT_TRUE(child.ReportUntil("key 12E3\n")) << child.Reports();
    WriteString(child.Master(), "\x1b");
    ASSERT_TRUE(child.ReportUntil(" end")) << child.Reports();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Reports(), "color\nwaiting\nmouse 1 4,2 1\nmouse 2 4,2 0\nkey 5E00\nkey 12E3\nkey 011B end\n");
    const std::string& out = child.Output();
    EXPECT_NE(out.find("█ ▒"), std::string::npos);
    // Mouse reporting off and the normal screen back after the program's.
    const auto on = out.find(kMouseOn);
    const auto off = out.rfind(kMouseOff);
    ASSERT_NE(off, std::string::npos);
    EXPECT_GT(off, on);
    EXPECT_NE(out.find("\x1b[?1049l", off), std::string::npos);
}

TEST(TerminalBackend, SmallTerminalShowsAMessageUntilEnlarged) {
    PtyChild child(60, 20, "xterm-256color", [](int report) {
        std::string error;
        std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
        if (!b) {
            Report(report, "error " + error);
            return 2;
        }
        b->Flush(GreetingGrid());
        TEvent e;
        if (!b->GetEvent(e, kGuardMs)) return 3;
        Report(report, Describe(e));
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.OutputUntil("terminal is smaller than 80 x 25")) << child.Output();
    EXPECT_EQ(child.Output().find("Привет"), std::string::npos);
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(ioctl(child.Master(), TIOCSWINSZ, &ws), 0);
    ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
    WriteString(child.Master(), "x");
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Reports(), "key 2D78\n");
}

// In the child: the backend with the greeting drawn, or nullptr after
// reporting why not.
std::unique_ptr<TBackend> StartWithGreeting(int report) {
    std::string error;
    std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
    if (!b) {
        Report(report, "error " + error);
        return nullptr;
    }
    b->Flush(GreetingGrid());
    Report(report, "ready");
    return b;
}

// Waits until standard input has bytes, without reading them.
bool InputArrives() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, kGuardMs) == 1;
}

TEST(TerminalBackend, ALoneEscIsAWaitingKeyAtOnceAndSequencesStillDecode) {
    // Each input is written whole; the child looks for a waiting key once,
    // as an operation does after a block, as soon as the bytes are there.
    const struct {
        const char* bytes;
        const char* key;
    } inputs[] = {
        {"\x1b", "key 011B"},          // Esc
        {"\x1b[18~", "key 4100"},      // F7
        {"\x1bOP", "key 3B00"},        // F1, SS3 form
        {"\x1b[1;5P", "key 5E00"},     // Ctrl+F1
        {"\x1bx", "key 2D00"},         // Alt+X
        {"\x1b\xd0\xbf", "key 2200"},  // Alt+п, the key of G
        {"\x1b", "key 011B"},          // Esc again, after sequences
    };
    const int count = static_cast<int>(std::size(inputs));
    PtyChild child(80, 25, "xterm-256color", [count](int report) {
        std::unique_ptr<TBackend> b = StartWithGreeting(report);
        if (!b) return 2;
        for (int i = 0; i < count; ++i) {
            if (!InputArrives()) return 3;
            const bool waiting = b->KeyWaiting();
            TEvent e;
            if (!b->GetEvent(e, kGuardMs)) return 4;
            Report(report, (waiting ? "waiting " : "not waiting ") + Describe(e) + " #" + std::to_string(i));
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReportUntil("ready")) << child.Reports();
    ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
    std::string expected = "ready\n";
    for (int i = 0; i < count; ++i) {
        WriteString(child.Master(), inputs[i].bytes);
        const std::string mark = " #" + std::to_string(i) + "\n";
        ASSERT_TRUE(child.ReportUntil(mark)) << child.Reports();
        expected += std::string("waiting ") + inputs[i].key + mark;
    }
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Reports(), expected);
}

// An ESC that the waiting-key test counted is an Esc from then on: a key
// pressed right after it is a key of its own, not the rest of a sequence.
TEST(TerminalBackend, AnEscCountedAsWaitingDoesNotJoinTheNextKey) {
    PtyChild child(80, 25, "xterm-256color", [](int report) {
        std::unique_ptr<TBackend> b = StartWithGreeting(report);
        if (!b) return 2;
        if (!InputArrives()) return 3;
        Report(report, b->KeyWaiting() ? "waiting" : "nothing waiting");
        if (!InputArrives()) return 3;  // the next key, well within the ESC's delay
        TEvent e;
        for (int i = 0; i < 2; ++i) {
            if (!b->GetEvent(e, kGuardMs)) return 4;
            Report(report, Describe(e));
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReportUntil("ready")) << child.Reports();
    ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
    WriteString(child.Master(), "\x1b");
    ASSERT_TRUE(child.ReportUntil("waiting\n")) << child.Reports();
    WriteString(child.Master(), "\x1b[18~");
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Reports(), "ready\nwaiting\nkey 011B\nkey 4100\n");
}

// A program busy for longer than the escape delay after a read that ended
// in the middle of a sequence: the rest, waiting in the terminal's queue by
// then, still finishes it.
TEST(TerminalBackend, ASequenceSplitAcrossTwoReadsIsOneKey) {
    PtyChild child(80, 25, "xterm-256color", [](int report) {
        std::unique_ptr<TBackend> b = StartWithGreeting(report);
        if (!b) return 2;
        TEvent e;
        if (!b->GetEvent(e, kGuardMs)) return 4;
        Report(report, Describe(e));
        if (!InputArrives()) return 3;  // the rest of the sequence, not read yet
        usleep(100000);                 // at work, well past the escape delay
        for (int i = 0; i < 2; ++i) {
            if (!b->GetEvent(e, kGuardMs)) return 4;
            Report(report, Describe(e));
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReportUntil("ready")) << child.Reports();
    ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
    WriteString(child.Master(), "a\x1b[6");
    ASSERT_TRUE(child.ReportUntil("key 1E61\n")) << child.Reports();
    WriteString(child.Master(), "~x");
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Reports(), "ready\nkey 1E61\nkey 5100\nkey 2D78\n");
}

// Thousands of keys queued at once (a paste, key repeat over a slow line),
// taken by a program that works on each: every sequence whole, whichever
// read a block boundary falls into. The lead bytes put that boundary after
// the ESC, the "[" and the digit of a sequence in turn.
TEST(TerminalBackend, ABurstOfKeysDecodesWholeWhereverTheReadsEnd) {
    constexpr int kKeys = 2500;
    for (const char* lead : {"a", "aa", "aaa"}) {
        SCOPED_TRACE(lead);
        PtyChild child(80, 25, "xterm-256color", [](int report) {
            std::unique_ptr<TBackend> b = StartWithGreeting(report);
            if (!b) return 2;
            int pageDown = 0, letters = 0, other = 0;
            TEvent e;
            for (;;) {
                if (!b->GetEvent(e, kGuardMs)) return 4;
                if (e.what == evKeyDown && e.keyCode == kbPgDn)
                    ++pageDown;
                else if (e.what == evKeyDown && e.charCode == 'a')
                    ++letters;
                else if (e.what == evKeyDown && e.charCode == 'q')
                    break;
                else
                    ++other, Report(report, Describe(e));
                usleep(100);  // each key redraws the screen
            }
            Report(report, std::to_string(letters) + " a, " + std::to_string(pageDown) + " PgDn, " +
                               std::to_string(other) + " other");
            return 0;
        });
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.ReportUntil("ready")) << child.Reports();
        ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
        std::string burst = lead;
        for (int i = 0; i < kKeys; ++i) burst += "\x1b[6~";
        burst += "q";
        for (std::size_t at = 0; at < burst.size();) {
            const ssize_t n = write(child.Master(), burst.data() + at, burst.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(child.Finish(), 0);
        EXPECT_EQ(child.Reports(),
                  "ready\n" + std::to_string(std::strlen(lead)) + " a, " + std::to_string(kKeys) + " PgDn, 0 other\n");
    }
}

TEST(TerminalBackend, ASmallTerminalTakesOnlyAltXUntilItIsLargeEnough) {
    PtyChild child(60, 20, "xterm-256color", [](int report) {
        std::unique_ptr<TBackend> b = StartWithGreeting(report);
        if (!b) return 2;
        // Keys and clicks while small: none waits, none arrives but Alt+X.
        if (!InputArrives()) return 3;
        usleep(50000);  // the whole burst, and a lone ESC past its delay
        Report(report, b->KeyWaiting() ? "waiting" : "nothing waiting");
        TEvent e;
        for (int i = 0; i < 2; ++i) {
            if (!b->GetEvent(e, kGuardMs)) return 4;
            Report(report, Describe(e));
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReportUntil("ready")) << child.Reports();
    ASSERT_TRUE(child.OutputUntil("Alt+X — выход")) << child.Output();
    // F7, a letter, Esc, a click and a drag: all discarded.
    WriteString(child.Master(), "\x1b[18~q\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<0;6;3m\x1b");
    ASSERT_TRUE(child.ReportUntil("waiting\n")) << child.Reports();
    WriteString(child.Master(), "\x1bx");  // Alt+X still comes through
    ASSERT_TRUE(child.ReportUntil("key 2D00\n")) << child.Reports();
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ASSERT_EQ(ioctl(child.Master(), TIOCSWINSZ, &ws), 0);
    ASSERT_TRUE(child.OutputUntil("Привет")) << child.Output();
    WriteString(child.Master(), "\x1b[18~");  // large enough: keys work again
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Reports(), "ready\nnothing waiting\nkey 2D00\nkey 4100\n");
}

// Wired as the program wires them: a stop signal ends the wait for input
// without an event (the program then leaves by its normal way out), a second
// one ends the program at once with the terminal given back.
TEST(TerminalBackend, StopSignalWakesTheWaitAndASecondGivesTheTerminalBack) {
    PtyChild child(80, 25, "xterm-256color", [](int report) {
        InstallStopSignals();
        SetStopSignalWake(WakeTerminalInput);
        SetStopSignalLastWords(RestoreTerminalAtOnce);
        std::string error;
        std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
        if (!b) return 2;
        b->Flush(GreetingGrid());
        Report(report, "ready");
        TEvent e;
        const bool got = b->GetEvent(e, -1);
        Report(report, std::string(got ? "event" : "woken") + " by " + std::to_string(StopSignal()));
        b->GetEvent(e, kGuardMs);
        return 3;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReportUntil("ready"));
    ASSERT_TRUE(child.OutputUntil("Привет"));
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    ASSERT_TRUE(child.ReportUntil("woken by " + std::to_string(SIGTERM)));
    const std::size_t before = child.Output().size();
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Finish(), 128 + SIGTERM);  // the second signal ends the program
    const std::string after = child.Output().substr(before);
    EXPECT_NE(after.find(kMouseOff), std::string::npos);
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos);
    termios t{};
    ASSERT_EQ(tcgetattr(child.Master(), &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
}

// A terminal with an alternate screen gets the shell's screen back as it
// was; one without (the Linux console) is cleared, so that the shell's
// prompt stands alone at the top instead of under the program's last
// screen. So it is on the normal way out and when a second stop signal ends
// the program at once.
TEST(TerminalBackend, ATerminalWithoutAnAlternateScreenIsClearedOnTheWayOut) {
    struct Case {
        const char* term;
        bool signalled;
        const char* cleared;  // the terminal's clear string, or null: not cleared
    };
    const Case cases[] = {
        {"linux", false, "\x1b[H\x1b[J"},
        {"linux", true, "\x1b[H\x1b[J"},
        {"xterm-256color", false, nullptr},
        {"xterm-256color", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.signalled ? ", a second signal" : ", the normal way out"));
        PtyChild child(80, 25, c.term, [&c](int report) {
            InstallStopSignals();
            SetStopSignalWake(WakeTerminalInput);
            SetStopSignalLastWords(RestoreTerminalAtOnce);
            std::string error;
            std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
            if (!b) return 2;
            b->Flush(GreetingGrid());
            Report(report, "ready");
            TEvent e;
            if (c.signalled) {
                b->GetEvent(e, -1);  // woken by the first signal
                Report(report, "woken");
                b->GetEvent(e, kGuardMs);  // ended by the second
                return 3;
            }
            b.reset();
            return 0;
        });
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.ReportUntil("ready"));
        ASSERT_TRUE(child.OutputUntil("Привет"));
        if (c.signalled) {
            ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
            ASSERT_TRUE(child.ReportUntil("woken")) << child.Reports();
            ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
        }
        EXPECT_EQ(child.Finish(), c.signalled ? 128 + SIGTERM : 0);
        const std::string& out = child.Output();
        const auto off = out.rfind(kMouseOff);
        ASSERT_NE(off, std::string::npos);
        const std::string after = out.substr(off);
        if (c.cleared != nullptr) {
            // Cleared last, once the attributes are the terminal's own again.
            EXPECT_EQ(after.find("\x1b[?1049l"), std::string::npos);
            ASSERT_GE(after.size(), std::strlen(c.cleared));
            EXPECT_EQ(after.substr(after.size() - std::strlen(c.cleared)), c.cleared);
        } else {
            EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos);
            EXPECT_EQ(after.find("\x1b[2J"), std::string::npos);
        }
    }
}

TEST(TerminalBackend, ColourDepthFollowsTheTerminalType) {
    struct Case {
        const char* term;
        const char* mode;
    };
    for (const Case& c : {Case{"xterm-256color", "color"}, Case{"xterm-color", "color"}, Case{"xterm-mono", "mono"}}) {
        SCOPED_TRACE(c.term);
        PtyChild child(80, 25, c.term, [](int report) {
            std::string error;
            std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
            if (!b) {
                Report(report, "error " + error);
                return 2;
            }
            Report(report, b->Mode() == smColor ? "color" : "mono");
            return 0;
        });
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Finish(), 0);
        EXPECT_EQ(child.Reports(), std::string(c.mode) + "\n");
    }
}

TEST(TerminalBackendDeathTest, NoTerminalIsAnError) {
    EXPECT_EXIT(
        {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            std::string error;
            std::unique_ptr<TBackend> b = MakeTerminalBackend(&error);
            std::fprintf(stderr, "%s\n", error.c_str());
            _exit(b ? 1 : 0);
        },
        testing::ExitedWithCode(0), "must be a terminal");
}

TEST(SmallTerminalMessage, FitsTheWidthAndSaysBothLanguages) {
    for (int cols : {79, 40, 20, 12}) {
        SCOPED_TRACE(cols);
        const std::vector<std::string> lines = SmallTerminalMessage(cols, 24);
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(Utf8Length(line), static_cast<std::size_t>(cols)) << line;
            all += line + " ";
        }
        EXPECT_NE(all.find("меньше 80 × 25"), std::string::npos) << all;
        EXPECT_NE(all.find("увеличьте"), std::string::npos) << all;
        EXPECT_NE(all.find("smaller than 80 x 25"), std::string::npos) << all;
        EXPECT_NE(all.find("Alt+X — выход"), std::string::npos) << all;
    }
    const std::vector<std::string> wide = SmallTerminalMessage(79, 24);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0], "Окно терминала меньше 80 × 25 — увеличьте его");
    EXPECT_EQ(wide[1], "(сейчас 79 × 24; клавиши и мышь не действуют, Alt+X — выход)");
    EXPECT_EQ(wide[2], "terminal is smaller than 80 x 25; keys and mouse are ignored, Alt+X quits");
}

}  // namespace
