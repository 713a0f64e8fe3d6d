// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmux_session.h"

#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Returns what the command wrote to its standard output. The exit status is dropped and a failed
// popen also gives an empty string, so callers can judge only by the text.
std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

// Makes one shell word of any text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace

TmuxSession::TmuxSession(const std::string& workdir, const std::string& command) {
    // Leaving here keeps ok_ false and socket_ empty, so the destructor has nothing to stop or
    // remove.
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return;
    // A server of its own on a socket of its own, removed with the session.
    socket_ = (std::filesystem::temp_directory_path() /
               ("vertan-tmux-" + std::to_string(getpid()) + "-" + std::to_string(std::rand())))
                  .string();
    // With exec the program takes the shell's place, so the pane dies when the program ends. The
    // command stays unquoted so that its arguments are split.
    const std::string inner = "cd " + Quote(workdir) + " && exec " + command;
    Tmux("new-session -d -s t -x 80 -y 25 " + Quote(inner));
    // A dead pane stays in place, so its state can still be asked for after the program ends.
    Tmux("set-option -t t remain-on-exit on");
    ok_ = true;
}

TmuxSession::~TmuxSession() {
    if (ok_) Tmux("kill-server");
    if (!socket_.empty()) {
        std::error_code ec;
        std::filesystem::remove(socket_, ec);
    }
}

// The shell splits args, so a caller must quote any part that has to stay one word.
std::string TmuxSession::Tmux(const std::string& args) const {
    return Run("LC_ALL=C.UTF-8 TERM=xterm-256color tmux -u -S " + Quote(socket_) + " " + args + " 2>/dev/null");
}

void TmuxSession::Keys(const std::string& keys) {
    Tmux("send-keys -t t " + keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void TmuxSession::Resize(int cols, int rows) {
    Tmux("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

std::string TmuxSession::Capture() const { return Tmux("capture-pane -p -t t"); }

// Only the sleeps count towards the time: 10000 gives 100 looks, and the captures come on top.
bool TmuxSession::WaitFor(const std::string& text, int timeoutMs) const {
    for (int t = 0; t < timeoutMs; t += 100) {
        if (Capture().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// tmux prints 0 for a live pane and 1 for a dead one; an empty reply also counts as ended.
bool TmuxSession::Running() const { return Tmux("list-panes -t t -F '#{pane_dead}'").find('0') != std::string::npos; }

bool TmuxSession::WaitForExit(int timeoutMs) const {
    for (int t = 0; t < timeoutMs; t += 100) {
        if (!Running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

WorkDir::WorkDir(bool withLists) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vertan-e2e-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so path_ is taken only afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
    const std::string& dir = path_;
    if (withLists) {
        for (const char* f : {"prgplus.lst", "schf.lst", "prghelp.HLP"}) {
            std::ifstream in(std::string(VERTAN_SOURCE_DIR) + "/data/" + f, std::ios::binary);
            if (!in) continue;
            std::ofstream out(dir + "/" + f, std::ios::binary);
            out << in.rdbuf();
        }
    }
}

WorkDir::~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void ToggleSpeedThroughMenu(TmuxSession& s) {
    s.Keys("F10");
    s.Keys("-l у");
    // Six steps down fit the present order of the submenu's items.
    for (int i = 0; i < 6; ++i) s.Keys("Down");
    s.Keys("Enter");
    s.Keys("-l 5");
}
