// SPDX-License-Identifier: GPL-3.0-or-later
#include "term/memory_backend.h"

#include <cstdio>
#include <cstdlib>

#include "text/cp866.h"
#include "text/utf8.h"

// Plays a queue of events and callbacks as the program's input and turns screen cells back into
// text. The Push methods append to script_, and GetEvent takes from its front, running callbacks
// on the way until it reaches an event. KeyWaiting looks at the same front without taking it.
// Flush keeps a copy of the grid it is given, while Text, Attr, Char and Dump read the current
// Screen(), so the two can differ between flushes.
MemoryBackend::MemoryBackend() {
    onDry = [] {
        std::fputs("MemoryBackend: script ran dry while the program waits for input\n", stderr);
        std::abort();
    };
}

void MemoryBackend::PushKey(uint16_t keyCode) { script_.emplace_back(KeyEventForCode(keyCode)); }

void MemoryBackend::PushChar(uint8_t cp866) { script_.emplace_back(KeyEventForChar(cp866)); }

void MemoryBackend::PushText(std::string_view utf8) {
    for (char c : Cp866(utf8)) PushChar(static_cast<uint8_t>(c));
}

void MemoryBackend::PushMouse(uint16_t what, int x, int y, uint8_t buttons, bool doubleClick) {
    TEvent e;
    e.what = what;
    e.where = {x, y};
    e.buttons = buttons;
    e.doubleClick = doubleClick;
    script_.emplace_back(e);
}

void MemoryBackend::PushEvent(const TEvent& event) { script_.emplace_back(event); }

void MemoryBackend::PushAction(std::function<void()> action) { script_.emplace_back(std::move(action)); }

void MemoryBackend::Flush(const TScreenBuffer& screen) {
    flushed_ = screen;
    ++flushes_;
}

// A timeout of zero or more is not slept through: an empty script returns false at once. Only a
// negative one calls onDry, and the loop goes on if that pushed something.
bool MemoryBackend::GetEvent(TEvent& event, int timeoutMs) {
    for (;;) {
        if (script_.empty()) {
            if (timeoutMs >= 0) return false;
            if (onDry) onDry();
            if (script_.empty()) return false;
            continue;
        }
        // The item leaves the queue before it runs, so an action that calls GetEvent itself gets
        // the next item, not itself again.
        Item item = std::move(script_.front());
        script_.pop_front();
        if (auto* e = std::get_if<TEvent>(&item)) {
            event = *e;
            return true;
        }
        // An action runs now; it may push more items.
        auto& action = std::get<std::function<void()>>(item);
        if (action) action();
    }
}

bool MemoryBackend::KeyWaiting() {
    ++keyPolls_;
    if (onKeyPoll) onKeyPoll();
    if (script_.empty()) return false;
    // Only the front counts: a key queued behind an action or a mouse event is not reported.
    const auto* e = std::get_if<TEvent>(&script_.front());
    return e && e->what == evKeyDown;
}

std::string MemoryBackend::Text(int x, int y, int len) const {
    std::string out;
    if (y < 0 || y >= kScreenHeight) return out;
    const TScreenBuffer& s = Screen();
    // Columns off the screen are skipped, not padded: x = -2 with len = 5 yields columns 0 to 2.
    for (int i = x; i < x + len && i < kScreenWidth; ++i) {
        if (i < 0) continue;
        AppendUtf8(out, Cp866Glyph(s.cells[y][i].ch));
    }
    return out;
}

std::string MemoryBackend::RowText(int y) const { return Text(0, y, kScreenWidth); }

namespace {
bool OnScreen(int x, int y) { return x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight; }
}  // namespace

uint8_t MemoryBackend::Attr(int x, int y) const { return OnScreen(x, y) ? Screen().cells[y][x].attr : 0; }

uint8_t MemoryBackend::Char(int x, int y) const { return OnScreen(x, y) ? Screen().cells[y][x].ch : 0; }

std::string MemoryBackend::Dump() const {
    std::string out;
    for (int y = 0; y < kScreenHeight; ++y) {
        char num[8];
        std::snprintf(num, sizeof num, "%2d|", y);
        out += num;
        out += RowText(y);
        out += "|\n";
    }
    return out;
}
