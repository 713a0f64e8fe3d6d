// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/program.h"
#include <algorithm>

#include "tv/menu.h"
#include "tv/status_line.h"

// Builds the root view with its desktop, status line and menu bar, feeds events to the view tree
// and hands the finished grid to the backend. The constructor registers the program and fills the
// palettes; Init must follow on the finished object, and then Run enters Execute. GetEvent takes
// an event put back earlier or refreshes the screen and waits on the backend, and it offers keys
// to the status line before the caller sees them. The desktop cycles its windows on cmNext and
// cmPrev, and cmQuit ends the program's modal state. The static pointers are shared state, cleared
// by the destructor after the children are gone.
TProgram* TProgram::application = nullptr;
TDeskTop* TProgram::deskTop = nullptr;
TStatusLine* TProgram::statusLine = nullptr;
TMenuBar* TProgram::menuBar = nullptr;

// ---------------------------------------------------------------- TBackground

TBackground::TBackground(const TRect& bounds, uint8_t aPattern) : TView(bounds), pattern(aPattern) {
    growMode = gfGrowHiX | gfGrowHiY;
}

void TBackground::Draw() {
    for (int y = 0; y < size.y; ++y) WriteChar(0, y, pattern, 1, size.x);
}

// ---------------------------------------------------------------- TDeskTop

TDeskTop::TDeskTop(const TRect& bounds) : TGroup(bounds) {
    growMode = gfGrowHiX | gfGrowHiY;
    // The background goes in before any window, because the cycling in HandleEvent counts on it
    // being the first entry of children.
    background = new TBackground(GetExtent(), 0xB0);  // ░
    Insert(background);
}

// The group goes first, so a view inside can use up the command before the desktop cycles. The
// event is cleared even when there are too few windows to reorder.
void TDeskTop::HandleEvent(TEvent& event) {
    TGroup::HandleEvent(event);
    if (event.what == evCommand && (event.command == cmNext || event.command == cmPrev)) {
        if (event.command == cmNext) {
            // Send the front window to the back, just above the background.
            if (children.size() > 2 && current) {
                TView* front = current;
                auto it = std::find(children.begin(), children.end(), front);
                if (it != children.end()) {
                    children.erase(it);
                    // Index 0 is the background, so with children {background, A, B, C} and C
                    // current the order becomes {background, C, A, B}. The size check above leaves
                    // at least two entries after the erase, so begin() + 1 is a valid place.
                    children.insert(children.begin() + 1, front);
                }
                // current is dropped before the old front window loses its focus and selection
                // flags, and the whole desktop is redrawn because the stacking order changed.
                current = nullptr;
                front->SetState(sfFocused | sfSelected, false);
                DrawView();
            }
            SelectNext(true);
        } else {
            SelectNext(false);
        }
        ClearEvent(event);
    }
}

// ---------------------------------------------------------------- palettes

std::string StandardAppPalette(ScreenMode mode) {
    // Colour: entries 1..63.
    // clang-format off
    static const unsigned char color[63] = {
        0x71,                                            // desktop
        0x70, 0x78, 0x74, 0x20, 0x28, 0x24,              // menu
        0x17, 0x1F, 0x1A, 0x31, 0x31, 0x1E, 0x71, 0x1F,  // blue window
        0x37, 0x3F, 0x3A, 0x13, 0x13, 0x3E, 0x21, 0x3F,  // cyan window
        0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x7F, 0x7E,  // gray window
        // dialog: frame passive, active, icon, scroll page, scroll controls,
        // static text, label normal, selected, shortcut, button normal,
        // default, selected, disabled, shortcut, shadow, cluster normal,
        // selected, shortcut, input normal, selected, arrow, history button,
        // sides, bar page, bar icons, list normal, focused, selected, divider,
        // info pane, cluster disabled, reserved
        0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x70, 0x7F, 0x7E, 0x20, 0x2B, 0x2F, 0x78, 0x2E, 0x70,
        0x30, 0x3F, 0x3E, 0x1F, 0x2F, 0x1A, 0x20, 0x72, 0x31, 0x31, 0x30, 0x2F, 0x3E, 0x31, 0x13,
        0x38, 0x00};
    static const unsigned char bw[63] = {
        0x70,
        0x70, 0x78, 0x7F, 0x07, 0x07, 0x0F,
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x0F,
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x0F,
        0x70, 0x7F, 0x7F, 0x70, 0x07, 0x70, 0x07, 0x0F,
        0x70, 0x7F, 0x7F, 0x70, 0x07, 0x70, 0x70, 0x7F, 0x7F, 0x07, 0x0F, 0x0F, 0x78, 0x0F, 0x78,
        0x07, 0x0F, 0x0F, 0x07, 0x70, 0x07, 0x70, 0x70, 0x70, 0x07, 0x07, 0x0F, 0x0F, 0x07, 0x70,
        0x78, 0x00};
    static const unsigned char mono[63] = {
        0x70,
        0x70, 0x70, 0x7F, 0x07, 0x07, 0x0F,
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x0F,
        0x07, 0x0F, 0x07, 0x70, 0x70, 0x07, 0x70, 0x0F,
        0x70, 0x70, 0x70, 0x07, 0x07, 0x70, 0x07, 0x0F,
        0x70, 0x70, 0x70, 0x07, 0x07, 0x70, 0x70, 0x70, 0x0F, 0x07, 0x07, 0x0F, 0x70, 0x0F, 0x70,
        0x07, 0x0F, 0x0F, 0x07, 0x70, 0x07, 0x70, 0x70, 0x70, 0x07, 0x07, 0x0F, 0x0F, 0x07, 0x70,
        0x70, 0x00};
    // clang-format on
    const unsigned char* p = mode == smColor ? color : mode == smBW ? bw : mono;
    // The length is given explicitly because the tables have no terminator and end in a 0x00
    // entry, which a plain C string conversion would lose.
    return std::string(reinterpret_cast<const char*>(p), 63);
}

// ---------------------------------------------------------------- TProgram

TProgram::TProgram() : TGroup(TRect(0, 0, kScreenWidth, kScreenHeight)) {
    application = this;
    state = sfVisible | sfSelected | sfFocused | sfModal | sfExposed;
    options = 0;
    // The index is the ScreenMode value, 0 to 2, which GetPalette relies on when it looks up
    // palettes[Mode()].
    for (int m = 0; m < 3; ++m) palettes[m] = StandardAppPalette(static_cast<ScreenMode>(m));
}

TProgram::~TProgram() {
    // Children go before the statics are cleared: their destructors may look at them.
    while (!children.empty()) {
        // Each view is taken out of the group before it is deleted, so children holds no dangling
        // pointer while the destructor runs.
        TView* v = children.back();
        Remove(v);
        delete v;
    }
    DestroyPending();
    application = nullptr;
    deskTop = nullptr;
    statusLine = nullptr;
    menuBar = nullptr;
}

// Kept apart from the constructor because virtual calls made there would not reach the overrides
// of a derived class. Each Init* operation may return nullptr, and that part is then left out.
void TProgram::Init() {
    const TRect r = GetExtent();
    deskTop = InitDeskTop(r);
    if (deskTop) Insert(deskTop);
    statusLine = InitStatusLine(r);
    if (statusLine) Insert(statusLine);
    menuBar = InitMenuBar(r);
    if (menuBar) Insert(menuBar);
    DrawView();
}

void TProgram::Run() { Execute(); }

// Leaves the top row to the menu bar and the bottom row to the status line: from 80 x 25 the
// desktop gets rows 1 to 23, as b is exclusive.
TDeskTop* TProgram::InitDeskTop(TRect r) {
    r.a.y += 1;
    r.b.y -= 1;
    return new TDeskTop(r);
}

TStatusLine* TProgram::InitStatusLine(TRect) { return nullptr; }
TMenuBar* TProgram::InitMenuBar(TRect) { return nullptr; }

void TProgram::GetEvent(TEvent& event) {
    DestroyPending();
    if (pending.what != evNothing) {
        event = pending;
        pending = TEvent{};
    } else {
        UpdateScreen();
        TBackend* b = Backend();
        // The timeout of -1 lets the backend block, so Idle runs when the backend comes back
        // empty-handed or none is installed, not at fixed intervals.
        if (!b || !b->GetEvent(event, -1)) {
            event = TEvent{};
            Idle();
        }
    }
    // The status line sees keys first and turns its keys into commands, and
    // takes clicks on it, also while a dialog or a menu runs.
    if (statusLine) {
        if ((event.what & evKeyDown) || ((event.what & evMouseDown) && statusLine->MouseInView(event.where)))
            statusLine->HandleEvent(event);
    }
}

// There is one slot: a second event put back before GetEvent takes the first replaces it.
void TProgram::PutEvent(TEvent& event) { pending = event; }

void TProgram::HandleEvent(TEvent& event) {
    TGroup::HandleEvent(event);
    if (event.what == evCommand && event.command == cmQuit) {
        EndModal(cmQuit);
        ClearEvent(event);
    }
}

// The mode is asked for on each call, so a backend that reports another mode gets the matching
// palette at the next lookup.
TPalette TProgram::GetPalette() const { return palettes[Mode()]; }

void TProgram::Idle() {
    if (statusLine) statusLine->Update();
}

ScreenMode TProgram::Mode() const {
    TBackend* b = Backend();
    return b ? b->Mode() : smColor;
}

void TProgram::UpdateScreen() {
    // The status line is updated before the flush, so its changes go out with the same grid.
    if (statusLine) statusLine->Update();
    // The cursor of the innermost focused view, when it wants one shown.
    TView* v = this;
    while (auto* g = dynamic_cast<TGroup*>(v)) {
        if (!g->Current()) break;
        v = g->Current();
    }
    TScreenBuffer& s = Screen();
    // Hidden unless every test below passes: the view wants a cursor, has the focus, is exposed
    // and holds the position inside its own extent.
    s.cursorVisible = false;
    if (v && (v->state & sfCursorVis) && (v->state & sfFocused) && v->Exposed()) {
        const TPoint g = v->MakeGlobal(v->cursor);
        if (v->GetExtent().Contains(v->cursor)) {
            s.cursor = g;
            s.cursorVisible = true;
        }
    }
    FlushScreen();
}
