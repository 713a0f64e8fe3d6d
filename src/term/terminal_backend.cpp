// SPDX-License-Identifier: GPL-3.0-or-later
#include "term/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>

#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include "term/attr_colors.h"
#include "term/key_decoder.h"
#include "text/cp866.h"
#include "text/utf8.h"
#include "text/wrap.h"
#include "text/write_all.h"

namespace {

// A lone ESC is a key of its own when nothing follows it within this time;
// a terminal sends the rest of a sequence at once.
constexpr int kEscDelayMs = 25;
// A held mouse button repeats as evMouseAuto: first after this delay, then
// at this interval.
constexpr int kAutoFirstMs = 400;
constexpr int kAutoRepeatMs = 100;

constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- signals
//
// RestoreTerminalAtOnce and WakeTerminalInput run inside signal handlers and
// may only use async-signal-safe calls, so what they need is prepared
// beforehand: the terminal's settings from before the start, the bytes that
// take the terminal out of the program's modes, and the pipe that the input
// wait watches besides the terminal.

volatile sig_atomic_t g_active = 0;
termios g_shellTermios;
char g_resetBytes[512];
std::size_t g_resetLength = 0;
// A terminal without an alternate screen (the Linux console, TERM=linux)
// would keep the program's last screen, with the shell's prompt written
// under it: such a terminal is cleared on the way out.
char g_clearBytes[64];
std::size_t g_clearLength = 0;
int g_winchPipe[2] = {-1, -1};

// The dispositions from before the start, given back at the end; ncurses
// installs handlers of its own that must not outlive it.
constexpr int kSavedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP};
struct sigaction g_oldActions[6];

void WakeInputWait() {
    const int saved = errno;
    const char c = 1;
    if (g_winchPipe[1] >= 0 && write(g_winchPipe[1], &c, 1) < 0) {
    }  // a full pipe wakes all the same
    errno = saved;
}

void RestoreSignals() {
    for (int i = 0; i < 6; ++i) sigaction(kSavedSignals[i], &g_oldActions[i], nullptr);
}

void OnWinch(int) { WakeInputWait(); }

// The terminal description's string of a capability; null when it has none.
const char* Capability(const char* name) {
    const char* cap = tigetstr(const_cast<char*>(name));
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1) || *cap == '\0') return nullptr;
    return cap;
}

// Appends a terminfo string to buf, without its padding marks "$<..>".
template <std::size_t N>
void AppendCapability(const char* name, char (&buf)[N], std::size_t& length) {
    const char* cap = Capability(name);
    if (cap == nullptr) return;
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        if (length + 1 < N) buf[length++] = *p;
    }
}

void PrepareResetBytes() {
    g_resetLength = 0;
    for (const char* c = kMouseOff; *c; ++c) g_resetBytes[g_resetLength++] = *c;
    AppendCapability("sgr0", g_resetBytes, g_resetLength);
    AppendCapability("cnorm", g_resetBytes, g_resetLength);
    AppendCapability("rmkx", g_resetBytes, g_resetLength);
    AppendCapability("rmcup", g_resetBytes, g_resetLength);
    g_clearLength = 0;
    if (Capability("smcup") == nullptr) {
        AppendCapability("clear", g_clearBytes, g_clearLength);
        // Behind the attributes' reset, so that the terminal clears in its
        // own colours.
        AppendCapability("clear", g_resetBytes, g_resetLength);
    }
}

// Makes the locale's character set UTF-8, which ncursesw needs to draw the
// glyphs; numbers keep the "C" form whatever the locale says.
void SetUtf8Locale() {
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0) {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
    }
    std::setlocale(LC_NUMERIC, "C");
}

// ---------------------------------------------------------------- backend

class TerminalBackend : public TBackend {
public:
    TerminalBackend() = default;
    ~TerminalBackend() override;
    bool Init(std::string* error);

    void Flush(const TScreenBuffer& screen) override;
    bool GetEvent(TEvent& event, int timeoutMs) override;
    bool KeyWaiting() override;
    ScreenMode Mode() const override { return depth_ == ColorDepth::kMono ? smMono : smColor; }

private:
    void SetUpColors();
    void Draw();
    void DrawCell(int y, int x, const TCell& cell);
    void DrawSmallMessage(int rows, int cols);
    void SetCursor(bool visible);
    bool ReadInput(int waitMs, bool* gotBytes = nullptr);
    bool ReadWaiting();
    void Resized();
    void ExpireIfDue(int64_t now);
    void TakeDecoded();
    bool TooSmall() const;
    bool Passes(const TEvent& e, bool small) const;

    SCREEN* screen_ = nullptr;
    ColorDepth depth_ = ColorDepth::kMono;
    TScreenBuffer grid_;   // as last handed to Flush
    TScreenBuffer drawn_;  // as on the terminal
    bool haveGrid_ = false;
    bool redrawAll_ = true;
    bool showingMessage_ = false;
    int cursorState_ = -1;
    KeyDecoder decoder_;
    std::deque<TEvent> queue_;
    int64_t lastInputMs_ = 0;
    int64_t nextAutoMs_ = 0;
    uint8_t pressesDelivered_ = 0;  // buttons whose press went to the program
    bool inputClosed_ = false;
    bool quitSent_ = false;
};

bool TerminalBackend::Init(std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return fail("standard input and output must be a terminal");
    if (tcgetattr(STDIN_FILENO, &g_shellTermios) != 0)
        return fail(std::string("cannot read the terminal settings: ") + std::strerror(errno));
    SetUtf8Locale();
    if (pipe2(g_winchPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno));

    const char* term = std::getenv("TERM");
    if (!term || !*term) return fail("the TERM environment variable is not set");
    for (int i = 0; i < 6; ++i) sigaction(kSavedSignals[i], nullptr, &g_oldActions[i]);
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
        RestoreSignals();
        return fail(std::string("cannot set up the terminal of type \"") + term + "\"");
    }
    set_term(screen_);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    leaveok(stdscr, FALSE);
    SetUpColors();
    SetCursor(false);

    PrepareResetBytes();
    struct sigaction winch {};
    winch.sa_handler = OnWinch;
    winch.sa_flags = SA_RESTART;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, nullptr);

    erase();
    refresh();
    WriteAll(STDOUT_FILENO, kMouseOn, sizeof kMouseOn - 1);
    g_active = 1;
    // The size may have changed between the start and the handler.
    Resized();
    return true;
}

TerminalBackend::~TerminalBackend() {
    if (!screen_) {
        for (int& fd : g_winchPipe)
            if (fd >= 0) close(fd), fd = -1;
        return;
    }
    g_active = 0;
    WriteAll(STDOUT_FILENO, kMouseOff, sizeof kMouseOff - 1);
    curs_set(1);
    endwin();
    // After endwin has put the attributes back, so that the terminal clears
    // in its own colours; the cursor goes home, where the shell's prompt
    // then stands.
    WriteAll(STDOUT_FILENO, g_clearBytes, g_clearLength);
    delscreen(screen_);
    RestoreSignals();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_shellTermios);
    for (int& fd : g_winchPipe)
        if (fd >= 0) close(fd), fd = -1;
}

void TerminalBackend::SetUpColors() {
    depth_ = ColorDepth::kMono;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= PairCount(ColorDepth::kSixteen))
        depth_ = ColorDepth::kSixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= PairCount(ColorDepth::kEight))
        depth_ = ColorDepth::kEight;
    else
        return;
    const int n = depth_ == ColorDepth::kSixteen ? 16 : 8;
    assume_default_colors(7, 0);  // pair 0: light gray on black
    for (int bg = 0; bg < n; ++bg) {
        for (int fg = 0; fg < n; ++fg) {
            const int pair = PairOf(fg, bg, depth_);
            if (pair != 0) init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        }
    }
}

void TerminalBackend::SetCursor(bool visible) {
    const int state = visible ? 1 : 0;
    if (state == cursorState_) return;
    curs_set(state);
    cursorState_ = state;
}

void TerminalBackend::DrawCell(int y, int x, const TCell& cell) {
    const CellStyle st = StyleOfAttr(cell.attr, depth_);
    wchar_t text[2] = {static_cast<wchar_t>(st.invisible ? U' ' : Cp866Glyph(cell.ch)), 0};
    attr_t a = A_NORMAL;
    if (st.bold) a |= A_BOLD;
    if (st.reverse) a |= A_REVERSE;
    if (st.underline) a |= A_UNDERLINE;
    const int pair = depth_ == ColorDepth::kMono ? 0 : PairOf(st.fg, st.bg, depth_);
    cchar_t cc;
    setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
    mvadd_wch(y, x, &cc);
}

void TerminalBackend::DrawSmallMessage(int rows, int cols) {
    erase();
    const std::vector<std::string> lines = SmallTerminalMessage(cols, rows);
    const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
        const std::string& line = lines[i];
        const int width = static_cast<int>(Utf8Length(line));
        mvaddstr(top + static_cast<int>(i), std::max(0, (cols - width) / 2), line.c_str());
    }
}

void TerminalBackend::Draw() {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (rows < kScreenHeight || cols < kScreenWidth) {
        if (!showingMessage_ || redrawAll_) DrawSmallMessage(rows, cols);
        showingMessage_ = true;
        redrawAll_ = false;
        SetCursor(false);
        refresh();
        return;
    }
    if (showingMessage_) {
        erase();
        showingMessage_ = false;
        redrawAll_ = true;
    }
    if (!haveGrid_) {
        refresh();
        return;
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const TCell& c = grid_.cells[y][x];
            if (redrawAll_ || !(c == drawn_.cells[y][x])) DrawCell(y, x, c);
        }
    }
    drawn_ = grid_;
    redrawAll_ = false;
    const TPoint cur = grid_.cursor;
    const bool cursorOn =
        grid_.cursorVisible && cur.x >= 0 && cur.y >= 0 && cur.x < kScreenWidth && cur.y < kScreenHeight;
    SetCursor(cursorOn);
    if (cursorOn) move(cur.y, cur.x);
    refresh();
}

void TerminalBackend::Flush(const TScreenBuffer& screen) {
    grid_ = screen;
    haveGrid_ = true;
    Draw();
}

void TerminalBackend::Resized() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
    clearok(curscr, TRUE);
    redrawAll_ = true;
    Draw();
}

bool TerminalBackend::TooSmall() const {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    return rows < kScreenHeight || cols < kScreenWidth;
}

// While the notice of a small terminal stands the program is out of sight:
// keys and clicks are discarded, except Alt+X, so that the operator of a
// terminal that cannot grow can still quit. Drags and releases go on only
// for a press the program was given, so no view waits for a release for
// ever and none sees one whose press it never had.
bool TerminalBackend::Passes(const TEvent& e, bool small) const {
    if (e.what == evMouseMove || e.what == evMouseUp) return pressesDelivered_ != 0 && (!small || e.what == evMouseUp);
    if (!small) return true;
    return e.what == evKeyDown && e.keyCode == kbAltX;
}

void TerminalBackend::TakeDecoded() {
    TEvent e;
    const bool small = TooSmall();
    while (decoder_.Next(e)) {
        if (!Passes(e, small)) continue;
        if (e.what == evMouseDown) {
            nextAutoMs_ = lastInputMs_ + kAutoFirstMs;
            pressesDelivered_ = e.buttons;
        } else if (e.what == evMouseUp) {
            pressesDelivered_ = e.buttons;
        }
        queue_.push_back(e);
    }
}

// An unfinished sequence is given up only when the terminal has had its
// delay to send the rest and nothing more is waiting to be read. The delay
// alone says little: the program may have spent longer than it on keys that
// were read with the unfinished tail (a paste, key repeat over a slow line),
// and the rest then waits in the terminal's queue. So the queue is read
// first, and a tail that the new bytes do not finish starts its delay anew.
void TerminalBackend::ExpireIfDue(int64_t now) {
    if (!decoder_.Pending() || now - lastInputMs_ < kEscDelayMs) return;
    if (ReadWaiting()) return;
    decoder_.Expire(now);
    TakeDecoded();
}

// Reads what is waiting, without waiting, as long as an unfinished sequence
// stands at the end of what was read; true when any bytes came.
bool TerminalBackend::ReadWaiting() {
    bool any = false;
    while (decoder_.Pending() && !inputClosed_) {
        bool got = false;
        ReadInput(0, &got);
        if (!got) break;
        any = true;
    }
    return any;
}

// Waits up to waitMs (-1: for ever) for input or a resize and takes what came
// (*gotBytes: whether input bytes came). True when a signal woke the wait (a
// resize, or a signal that asks the program to end), so that the program can
// look at what it recorded.
bool TerminalBackend::ReadInput(int waitMs, bool* gotBytes) {
    if (gotBytes) *gotBytes = false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_winchPipe[0], POLLIN, 0}};
    const nfds_t count = inputClosed_ ? 1 : 2;
    pollfd* first = inputClosed_ ? &fds[1] : &fds[0];
    const int ready = poll(first, count, waitMs);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    const bool woken = (fds[1].revents & POLLIN) != 0;
    if (woken) {
        char buf[64];
        while (read(g_winchPipe[0], buf, sizeof buf) > 0) {
        }
        Resized();
    }
    if (inputClosed_) return woken;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            if (gotBytes) *gotBytes = true;
            lastInputMs_ = NowMs();
            decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), lastInputMs_);
            TakeDecoded();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            inputClosed_ = true;
        }
    }
    return woken;
}

bool TerminalBackend::GetEvent(TEvent& event, int timeoutMs) {
    const int64_t start = NowMs();
    bool polled = false;
    for (;;) {
        // Keys already decoded go first; an unfinished tail behind them is
        // looked at only once they are taken.
        if (!queue_.empty()) {
            event = queue_.front();
            queue_.pop_front();
            return true;
        }
        ExpireIfDue(NowMs());
        if (!queue_.empty()) continue;
        const int64_t now = NowMs();
        if (decoder_.ButtonsHeld() && pressesDelivered_ && now >= nextAutoMs_ && !TooSmall()) {
            event = TEvent{};
            event.what = evMouseAuto;
            event.where = decoder_.MousePosition();
            event.buttons = decoder_.ButtonsHeld();
            nextAutoMs_ = now + kAutoRepeatMs;
            return true;
        }
        if (inputClosed_ && !quitSent_) {
            // The terminal is gone: let the program end as if asked to.
            quitSent_ = true;
            event = TEvent{};
            event.what = evCommand;
            event.command = cmQuit;
            return true;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            const int64_t left = start + timeoutMs - now;
            if (left <= 0 && polled) return false;
            wait = static_cast<int>(std::max<int64_t>(left, 0));
        }
        auto limit = [&](int64_t ms) { wait = wait < 0 ? static_cast<int>(ms) : std::min(wait, static_cast<int>(ms)); };
        if (decoder_.Pending()) limit(std::max<int64_t>(0, lastInputMs_ + kEscDelayMs - now));
        if (decoder_.ButtonsHeld() && pressesDelivered_) limit(std::max<int64_t>(0, nextAutoMs_ - now));
        if (inputClosed_) limit(100);  // nothing more can come; do not spin
        if (ReadInput(wait) && timeoutMs < 0 && queue_.empty()) return false;
        polled = true;
        if (inputClosed_ && quitSent_ && timeoutMs < 0) return false;
    }
}

// A lone ESC counts at once when nothing more is waiting to be read: the
// bytes read here may have waited in the terminal's queue for a whole block
// transfer, so the time they were read says nothing of whether more of a
// sequence is coming, but the queue does: a terminal sends the rest of a
// sequence together with its ESC, and what it sent is read before the ESC is
// judged. Whatever follows an ESC that stands alone is a key as well. Once
// counted it is taken as Esc, so that a key pressed right after it is not
// read as the rest of its sequence.
bool TerminalBackend::KeyWaiting() {
    ReadInput(0);
    ReadWaiting();
    const int64_t now = NowMs();
    ExpireIfDue(now);
    for (const TEvent& e : queue_)
        if (e.what == evKeyDown) return true;
    if (!decoder_.EscPending() || TooSmall()) return false;
    decoder_.Expire(now);
    TakeDecoded();
    return true;
}

}  // namespace

std::unique_ptr<TBackend> MakeTerminalBackend(std::string* error) {
    if (g_active || g_winchPipe[0] >= 0) {
        if (error) *error = "the terminal backend is already in use";
        return nullptr;
    }
    auto backend = std::make_unique<TerminalBackend>();
    if (!backend->Init(error)) return nullptr;
    return backend;
}

void RestoreTerminalAtOnce() {
    if (!g_active) return;
    g_active = 0;
    WriteAll(STDOUT_FILENO, g_resetBytes, g_resetLength);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_shellTermios);
}

void WakeTerminalInput() { WakeInputWait(); }

std::vector<std::string> SmallTerminalMessage(int cols, int rows) {
    const int width = std::max(cols, 1);
    std::vector<std::string> out;
    WrapInto(out, "Окно терминала меньше 80 × 25 — увеличьте его", width);
    WrapInto(out,
             "(сейчас " + std::to_string(cols) + " × " + std::to_string(rows) +
                 "; клавиши и мышь не действуют, Alt+X — выход)",
             width);
    WrapInto(out, "terminal is smaller than 80 x 25; keys and mouse are ignored, Alt+X quits", width);
    return out;
}
