// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real vertan binary inside a detached tmux session of 80 x 25 and
// reads its screen back, as an operator sees it.
#pragma once

#include <string>

class TmuxSession {
public:
    // Starts `command` in `workdir`; available() is false when tmux is missing.
    TmuxSession(const std::string& workdir, const std::string& command);
    ~TmuxSession();
    bool available() const { return ok_; }
    // tmux send-keys arguments, e.g. "F10" or "-l" "text".
    void Keys(const std::string& keys);
    // Gives the terminal another size, as an operator dragging its corner.
    void Resize(int cols, int rows);
    // The screen as text, one line per row.
    std::string Capture() const;
    // Waits until the screen contains `text`; true when it did within the time.
    bool WaitFor(const std::string& text, int timeoutMs = 10000) const;
    // True while the program still runs in the session.
    bool Running() const;
    // Waits for the program to end.
    bool WaitForExit(int timeoutMs = 10000) const;

private:
    std::string Tmux(const std::string& args) const;
    std::string socket_;
    bool ok_ = false;
};

// A fresh working directory in the temporary folder, with the sample lists
// and help file in it when asked; removed with all it holds when it goes.
// Declared before the programs that run in it, so that they end first.
class WorkDir {
public:
    explicit WorkDir(bool withLists);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

// The line speed's toggle chosen through the menus, as an operator does:
// F10, "Установить", down to the speed item, Enter, then "5" for the toggle.
void ToggleSpeedThroughMenu(TmuxSession& s);
