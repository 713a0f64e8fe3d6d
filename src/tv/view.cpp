// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/view.h"

#include <algorithm>
#include <bitset>

#include "text/cp866.h"
#include "tv/program.h"
#include "tv/screen.h"

namespace {

// Commands the framework enables only while a window that allows them is selected.
std::bitset<65536>& DisabledCommands() {
    // Built on first use, so it is ready for code that runs during static initialisation. One bit
    // for each 16-bit command number keeps every test in range. The five set below start disabled;
    // all other commands start enabled.
    static std::bitset<65536> set = [] {
        std::bitset<65536> s;
        s.set(cmZoom);
        s.set(cmClose);
        s.set(cmResize);
        s.set(cmNext);
        s.set(cmPrev);
        return s;
    }();
    return set;
}

constexpr uint8_t kErrorAttr = 0xCF;
constexpr uint8_t kShadowAttr = 0x08;  // dark grey on black

// Views queued by DestroyLater until DestroyPending deletes them.
std::vector<TView*>& PendingDestroy() {
    static std::vector<TView*> list;
    return list;
}

}  // namespace

// ---------------------------------------------------------------- TView

TView::TView(const TRect& bounds) { Locate(bounds); }

// An owned view takes itself out of its group, so children keeps no dangling pointer. Remove sets
// owner to null, so a view its group has already taken out skips this step.
TView::~TView() {
    if (owner) owner->Remove(this);
}

void TView::Draw() {
    for (int y = 0; y < size.y; ++y) WriteChar(0, y, ' ', 1, size.x);
}

void TView::HandleEvent(TEvent& event) {
    if (event.what == evMouseDown) {
        // The click that selects a view is used up unless ofFirstClick is set, so a derived
        // handler that calls this one first then sees evNothing. A view that is already selected
        // keeps the click.
        if (!(state & (sfSelected | sfDisabled)) && (options & ofSelectable)) {
            Select();
            if (!(options & ofFirstClick)) ClearEvent(event);
        }
    }
}

void TView::SetState(uint16_t aState, bool enable) {
    if (enable)
        state |= aState;
    else
        state &= ~aState;
    // Without an owner only the bits change. Insert relies on the rest of this function to expose
    // and draw a view once its owner is set.
    if (!owner) return;
    if (aState & sfVisible) {
        // Goes through the virtual SetState, so a group passes the exposure on to its visible
        // children.
        if (owner->GetState(sfExposed)) SetState(sfExposed, enable);
        // A shadow falls on the views behind: they are drawn again with it.
        if (enable && !(state & sfShadow))
            DrawView();
        else
            owner->DrawView();
        // Showing or hiding a selectable view can change which child is frontmost, so the group
        // chooses its current child again. ExecView clears ofSelectable to stay out of this.
        if (options & ofSelectable) owner->ResetCurrent();
    }
    if (aState & sfFocused) {
        Message(owner, evBroadcast, enable ? cmReceivedFocus : cmReleasedFocus, this);
    }
    if (aState & (sfCursorVis | sfFocused)) FlushScreen();
}

uint16_t TView::GetHelpCtx() const { return helpCtx; }
bool TView::Valid(uint16_t) { return true; }
void TView::GetEvent(TEvent& event) {
    if (owner)
        owner->GetEvent(event);
    else
        event.what = evNothing;
}
void TView::PutEvent(TEvent& event) {
    if (owner) owner->PutEvent(event);
}
uint16_t TView::Execute() { return cmCancel; }

void TView::EndModal(uint16_t command) {
    TView* top = TopView();
    // The nearest modal view up the chain gets the command, and TGroup::EndModal stores it there.
    // The test against this keeps a modal view from calling itself without end.
    if (top && top != this) top->EndModal(command);
}

void TView::CalcBounds(TRect& bounds, TPoint delta) const {
    bounds = GetBounds();
    const int ox = owner ? owner->size.x : 0, oy = owner ? owner->size.y : 0;
    // s is the owner's new size and d its change, so s - d is the old size. A plain edge moves by
    // d. A gfGrowRel edge keeps its proportion, rounded to the nearest cell: v = 10 with an owner
    // growing from 40 to 60 gives (600 + 20) / 40 = 15. An old size of zero or less leaves v
    // alone, which avoids dividing by zero.
    auto grow = [&](int& v, int s, int d) {
        if (growMode & gfGrowRel)
            v = (s - d) > 0 ? (v * s + (s - d) / 2) / (s - d) : v;
        else
            v += d;
    };
    if (growMode & gfGrowLoX) grow(bounds.a.x, ox, delta.x);
    if (growMode & gfGrowHiX) grow(bounds.b.x, ox, delta.x);
    if (growMode & gfGrowLoY) grow(bounds.a.y, oy, delta.y);
    if (growMode & gfGrowHiY) grow(bounds.b.y, oy, delta.y);
    TPoint min, max;
    SizeLimits(min, max);
    // The upper left corner stays and the far edges give way to the limits. An override of
    // SizeLimits must keep min no greater than max, as std::clamp requires.
    bounds.b.x = bounds.a.x + std::clamp(bounds.b.x - bounds.a.x, min.x, max.x);
    bounds.b.y = bounds.a.y + std::clamp(bounds.b.y - bounds.a.y, min.y, max.y);
}

void TView::SizeLimits(TPoint& min, TPoint& max) const {
    min = {0, 0};
    max = owner ? owner->size : TPoint{kScreenWidth, kScreenHeight};
}

void TView::ChangeBounds(const TRect& bounds) { Locate(bounds); }

void TView::Locate(const TRect& bounds) {
    origin = bounds.a;
    size = {bounds.b.x - bounds.a.x, bounds.b.y - bounds.a.y};
    // The owner redraws, not just the view, because the cells the view has left must be painted
    // again. In the constructor owner is still null, so nothing is drawn.
    if (owner && GetState(sfVisible)) owner->DrawView();
}

TRect TView::GetBounds() const { return {origin.x, origin.y, origin.x + size.x, origin.y + size.y}; }
TRect TView::GetExtent() const { return {0, 0, size.x, size.y}; }

TPoint TView::MakeGlobal(TPoint p) const {
    // Origins add up along the owner chain: (0, 0) of a view at (2, 1) in a window at (10, 5) of
    // an owner at (0, 0) becomes (12, 6).
    for (const TView* v = this; v; v = v->owner) {
        p.x += v->origin.x;
        p.y += v->origin.y;
    }
    return p;
}

TPoint TView::MakeLocal(TPoint p) const {
    for (const TView* v = this; v; v = v->owner) {
        p.x -= v->origin.x;
        p.y -= v->origin.y;
    }
    return p;
}

bool TView::MouseInView(TPoint screenPoint) const { return GetExtent().Contains(MakeLocal(screenPoint)); }

bool TView::MouseEvent(TEvent& event, uint16_t mask) {
    // Events of other kinds that arrive during the wait are read and dropped. A mouse-up ends the
    // wait even when the mask does not name it.
    do {
        GetEvent(event);
    } while (!(event.what & (mask | evMouseUp)));
    return event.what != evMouseUp;
}

void TView::Select() {
    if (!(options & ofSelectable)) return;
    if (owner) {
        if (options & ofTopSelect) owner->MakeFirst(this);
        owner->SetCurrent(this);
    }
}

// Works from the outside in: the owners take the focus first, then the owner's current child may
// refuse to give it up through Valid(cmReleasedFocus). Select makes the change without asking.
bool TView::Focus() {
    if (state & (sfSelected | sfModal)) return true;
    if (!owner) return true;
    if (!owner->Focus()) return false;
    if (owner->current && !owner->current->Valid(cmReleasedFocus)) return false;
    Select();
    return true;
}

void TView::Show() {
    if (!(state & sfVisible)) SetState(sfVisible, true);
}
void TView::Hide() {
    if (state & sfVisible) SetState(sfVisible, false);
}
void TView::SetCursor(int x, int y) {
    cursor = {x, y};
    FlushScreen();
}
void TView::ShowCursor() { SetState(sfCursorVis, true); }

void TView::ClearEvent(TEvent& event) {
    event.what = evNothing;
    // Message returns this pointer, which tells the sender which view took the event.
    event.infoPtr = this;
}

TView* TView::TopView() {
    for (TView* v = this; v; v = v->owner)
        if (v->state & sfModal) return v;
    return nullptr;
}

bool TView::CommandEnabled(uint16_t command) { return !DisabledCommands().test(command); }

void TView::EnableCommand(uint16_t command) {
    // Returning when nothing changes keeps the broadcast, and the redraws it causes, to real
    // changes.
    if (!DisabledCommands().test(command)) return;
    DisabledCommands().reset(command);
    if (TProgram::application) Message(TProgram::application, evBroadcast, cmCommandSetChanged, nullptr);
}

void TView::DisableCommand(uint16_t command) {
    if (DisabledCommands().test(command)) return;
    DisabledCommands().set(command);
    if (TProgram::application) Message(TProgram::application, evBroadcast, cmCommandSetChanged, nullptr);
}

void TView::DrawView() {
    if (Exposed()) Draw();
    FlushScreen();
}

// Walks the owners each time and does not read sfExposed. A view counts only if it and all its
// owners are visible and the chain ends at the application, so a detached tree draws nothing.
bool TView::Exposed() const {
    if (!(state & sfVisible)) return false;
    const TView* v = this;
    while (v->owner) {
        v = v->owner;
        if (!(v->state & sfVisible)) return false;
    }
    return v == TProgram::application;
}

// Each palette on the way up turns the index into one for the next owner, and the value left at
// the top is the attribute. Colour 3 of the status line becomes 4 for its owner. Index 7 is past
// its six entries and gives kErrorAttr.
uint8_t TView::GetColor(uint8_t index) const {
    unsigned color = index;
    for (const TView* v = this; v; v = v->owner) {
        const TPalette pal = v->GetPalette();
        if (pal.empty()) continue;
        if (color == 0 || color > pal.size()) return kErrorAttr;
        color = static_cast<uint8_t>(pal[color - 1]);
    }
    return static_cast<uint8_t>(color);
}

// The cells a shadowed view darkens: two columns at its right, from its
// second row down, and one row below it, from its third column on.
static bool InShadow(const TView* v, TPoint p) {
    const TRect r = v->GetBounds();
    // For a view with corners (10, 5) and (20, 9), right covers columns 20 and 21 in rows 6 to 9,
    // and below covers columns 12 to 21 in row 9.
    const bool right = p.x >= r.b.x && p.x < r.b.x + 2 && p.y > r.a.y && p.y <= r.b.y;
    const bool below = p.y == r.b.y && p.x >= r.a.x + 2 && p.x < r.b.x + 2;
    return right || below;
}

// Writes one cell at view coordinates when it is inside every owner and not
// covered by a view in front of this one or of any of its owners; under the
// shadow of a view in front the cell keeps its character in the shadow colour.
void TView::PutCell(int x, int y, uint8_t ch, uint8_t attr) {
    if (x < 0 || y < 0 || x >= size.x || y >= size.y) return;
    if (!Exposed()) return;
    const TPoint g = MakeGlobal({x, y});
    bool shadowed = false;
    // Each step outward tests the cell against the group's own extent and against the siblings in
    // front, in that group's coordinates.
    for (const TView* v = this; v->owner; v = v->owner) {
        const TGroup* grp = v->owner;
        const TPoint p = grp->MakeLocal(g);
        if (!grp->GetExtent().Contains(p)) return;
        const auto& kids = grp->children;
        auto it = std::find(kids.begin(), kids.end(), v);
        // Siblings after v in the vector are in front of it. This counts on a view with an owner
        // being in that owner's children; Insert and Remove change the two together.
        for (++it; it != kids.end(); ++it) {
            const TView* s = *it;
            if (!(s->state & sfVisible)) continue;
            if (s->GetBounds().Contains(p)) return;
            // The search goes on after a shadow is found, because a view further forward may still
            // cover the cell.
            if ((s->state & sfShadow) && InShadow(s, p)) shadowed = true;
        }
    }
    if (g.x < 0 || g.y < 0 || g.x >= kScreenWidth || g.y >= kScreenHeight) return;
    Screen().cells[g.y][g.x] = TCell{ch, shadowed ? kShadowAttr : attr};
}

void TView::WriteAttrStr(int x, int y, std::string_view text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i)
        PutCell(x + static_cast<int>(i), y, static_cast<uint8_t>(text[i]), attr);
}

void TView::WriteStr(int x, int y, std::string_view text, uint8_t color) { WriteAttrStr(x, y, text, GetColor(color)); }

void TView::WriteChar(int x, int y, uint8_t ch, uint8_t color, int count) {
    const uint8_t attr = GetColor(color);
    for (int i = 0; i < count; ++i) PutCell(x + i, y, ch, attr);
}

void TView::WriteCStr(int x, int y, std::string_view text, uint8_t normal, uint8_t hot) {
    const uint8_t na = GetColor(normal), ha = GetColor(hot);
    bool inHot = false;
    for (char c : text) {
        // A marker switches the colour and takes no column: "~F1~ Help" fills seven cells, the
        // first two in the hot colour.
        if (c == '~') {
            inHot = !inHot;
            continue;
        }
        PutCell(x++, y, static_cast<uint8_t>(c), inHot ? ha : na);
    }
}

int CStrLen(std::string_view text) { return static_cast<int>(text.size() - std::count(text.begin(), text.end(), '~')); }

uint8_t HotKeyOf(std::string_view text) {
    const auto p = text.find('~');
    // A marker that ends the text has no letter after it and counts as no hot key.
    if (p == std::string_view::npos || p + 1 >= text.size()) return 0;
    return Cp866Upper(static_cast<uint8_t>(text[p + 1]));
}

bool HotKeyMatches(uint8_t hot, const TEvent& event, bool plainAllowed) {
    if (hot == 0 || event.what != evKeyDown) return false;
    const uint16_t alt = AltCodeOfChar(hot);
    if (alt != 0 && event.keyCode == alt) return true;
    if (!plainAllowed || event.charCode == 0) return false;
    if (Cp866Upper(event.charCode) == hot) return true;
    // The same key in the other layout: "у" typed as "e".
    const uint8_t scan = ScanCodeOfChar(hot);
    return scan != 0 && event.scanCode == scan && ScanCodeOfChar(event.charCode) == scan;
}

// ---------------------------------------------------------------- TGroup

TGroup::TGroup(const TRect& bounds) : TView(bounds) {
    options |= ofSelectable;
    // A group takes events of every kind, since a child may want one that the default view mask
    // leaves out, such as a broadcast.
    eventMask = 0xFFFF;
}

TGroup::~TGroup() {
    // Loops until the vector is empty instead of iterating, because Remove erases from it.
    while (!children.empty()) {
        TView* v = children.back();
        Remove(v);
        delete v;
    }
}

void TGroup::Draw() {
    for (TView* v : children)
        if (v->state & sfVisible) v->Draw();
}

void TGroup::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    auto deliver = [&](TView* v) {
        if (!v || event.what == evNothing) return;
        // Disabled views miss mouse, key and command events but still get broadcasts.
        if ((v->state & sfDisabled) && (event.what & (evMouse | evKeyboard | evCommand))) return;
        if (v->eventMask & event.what) v->HandleEvent(event);
    };
    if (event.what & (evKeyboard | evCommand)) {
        phase = phPreProcess;
        // Handlers may insert or remove children, so the loop runs over a copy. The copy holds
        // plain pointers, so a view that closes while handling an event must go through
        // DestroyLater. A pre-process view can also rewrite the event: the status line turns a key
        // into a command here, and the current child then receives the command.
        for (auto* v : std::vector<TView*>(children))
            if (v->options & ofPreProcess) deliver(v);
        phase = phFocused;
        deliver(current);
        phase = phPostProcess;
        for (auto* v : std::vector<TView*>(children))
            if (v->options & ofPostProcess) deliver(v);
        phase = phFocused;
    } else if (event.what & evMouse) {
        const TPoint p = MakeLocal(event.where);
        // Runs from front to back and stops at the first visible child under the point. A disabled
        // child there still hides the point from those behind it.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            TView* v = *it;
            if ((v->state & sfVisible) && v->GetBounds().Contains(p)) {
                deliver(v);
                break;
            }
        }
    } else if (event.what & evBroadcast) {
        const TEvent saved = event;
        for (auto* v : std::vector<TView*>(children)) {
            if (event.what == evNothing) break;
            deliver(v);
        }
        // Changes a child makes to a broadcast that stays uncleared do not reach the caller.
        if (event.what != evNothing) event = saved;
    }
}

void TGroup::SetState(uint16_t aState, bool enable) {
    TView::SetState(aState, enable);
    if (aState & (sfActive | sfDragging)) {
        for (TView* v : children) v->SetState(aState, enable);
    }
    if ((aState & sfFocused) && current) current->SetState(sfFocused, enable);
    if (aState & sfExposed) {
        // Hidden children are left out; TView::SetState exposes them when they are shown.
        for (TView* v : children)
            if (v->state & sfVisible) v->SetState(sfExposed, enable);
    }
}

uint16_t TGroup::GetHelpCtx() const {
    uint16_t h = hcNoContext;
    if (current) h = current->GetHelpCtx();
    if (h == hcNoContext) h = helpCtx;
    return h;
}

bool TGroup::Valid(uint16_t command) {
    // Moving the focus concerns only the current child. Any other command needs the consent of all
    // children, and the first refusal ends the check.
    if (command == cmReleasedFocus) return !current || current->Valid(command);
    for (TView* v : children)
        if (!v->Valid(command)) return false;
    return true;
}

uint16_t TGroup::Execute() {
    do {
        endState = 0;
        do {
            TEvent e;
            GetEvent(e);
            HandleEvent(e);
        } while (endState == 0);
    } while (!Valid(endState));
    return endState;
}

void TGroup::EndModal(uint16_t command) {
    if (state & sfModal)
        endState = command;
    else
        TView::EndModal(command);
}

void TGroup::ChangeBounds(const TRect& bounds) {
    const TPoint delta{(bounds.b.x - bounds.a.x) - size.x, (bounds.b.y - bounds.a.y) - size.y};
    if (delta.x == 0 && delta.y == 0) {
        Locate(bounds);
        return;
    }
    origin = bounds.a;
    // The new size must be in place before the loop, because CalcBounds reads it from the owner
    // and subtracts delta to find the old one.
    size = {bounds.b.x - bounds.a.x, bounds.b.y - bounds.a.y};
    for (TView* v : children) {
        TRect r;
        v->CalcBounds(r, delta);
        v->ChangeBounds(r);
    }
    if (owner)
        owner->DrawView();
    else
        DrawView();
}

void TGroup::Insert(TView* view) {
    if (!view) return;
    if (view->options & ofCenterX) view->origin.x = (size.x - view->size.x) / 2;
    if (view->options & ofCenterY) view->origin.y = (size.y - view->size.y) / 2;
    const bool visible = view->state & sfVisible;
    // The view goes in hidden and is then shown through SetState, which exposes it, draws it and
    // lets a selectable one become current. A view that was hidden stays hidden. It must not
    // belong to another group at this point.
    view->state &= ~sfVisible;
    view->owner = this;
    children.push_back(view);
    if (state & sfActive) view->SetState(sfActive, true);
    if (visible) view->SetState(sfVisible, true);
}

void TGroup::Remove(TView* view) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end()) return;
    const bool visible = view->state & sfVisible;
    if (current == view) {
        // Done while owner is still set, so that the cmReleasedFocus broadcast reaches the group.
        // The view keeps sfVisible, so a later Insert shows it again.
        view->SetState(sfFocused | sfSelected, false);
        current = nullptr;
    }
    children.erase(it);
    view->owner = nullptr;
    if (visible) {
        DrawView();
        ResetCurrent();
    }
}

void TGroup::Destroy(TView* view) {
    // The check comes before the delete, as Remove does not report whether it found the view.
    if (std::find(children.begin(), children.end(), view) == children.end()) return;
    Remove(view);
    delete view;
}

uint16_t TGroup::ExecView(TView* view) {
    if (!view) return cmCancel;
    const uint16_t saveOptions = view->options;
    TGroup* saveOwner = view->owner;
    TView* saveCurrent = current;
    const bool inserted = saveOwner == nullptr;
    // While this is cleared, showing the view does not run ResetCurrent; SetCurrent below makes it
    // current instead. The options return to their old value after the run.
    view->options &= ~ofSelectable;
    view->SetState(sfModal, true);
    if (inserted) Insert(view);
    SetCurrent(view);
    const uint16_t result = view->Execute();
    // A view inserted for the run comes out without being deleted, so it is the caller's again.
    if (inserted) Remove(view);
    view->SetState(sfModal, false);
    view->options = saveOptions;
    // The former current child may have been removed or destroyed during the run, so its pointer
    // is only compared until it is found among the children.
    if (saveCurrent && std::find(children.begin(), children.end(), saveCurrent) != children.end())
        SetCurrent(saveCurrent);
    return result;
}

// Does not ask the old child whether it may be left; Focus and SelectNext do that first. The new
// child gets the focus only if this group has it, otherwise SetState hands it on when the group is
// focused. A null view leaves no current child.
void TGroup::SetCurrent(TView* view, bool select) {
    if (current == view) return;
    if (current) {
        current->SetState(sfFocused, false);
        current->SetState(sfSelected, false);
    }
    current = view;
    if (view) {
        view->SetState(sfSelected, true);
        if (select && (state & sfFocused)) view->SetState(sfFocused, true);
    }
}

void TGroup::SelectNext(bool forwards) {
    if (children.empty()) return;
    const int n = static_cast<int>(children.size());
    int start = 0;
    if (current)
        start = static_cast<int>(std::find(children.begin(), children.end(), current) - children.begin());
    else
        start = forwards ? 0 : n - 1;
    for (int k = 1; k <= n; ++k) {
        // Forwards walks down the vector. With four children and start 1 it tries 0, then -1,
        // which wraps to 3. With no current child, forwards begins at the front child and
        // backwards at the rear one.
        const int i = ((forwards ? start - k : start + k) % n + n) % n;
        TView* v = children[i];
        if ((v->state & sfVisible) && !(v->state & sfDisabled) && (v->options & ofSelectable)) {
            if (current && !current->Valid(cmReleasedFocus)) return;
            SetCurrent(v);
            return;
        }
    }
}

void TGroup::MakeFirst(TView* view) {
    auto it = std::find(children.begin(), children.end(), view);
    // A view that is already in front stays as it is and is not redrawn.
    if (it == children.end() || it + 1 == children.end()) return;
    children.erase(it);
    children.push_back(view);
    view->DrawView();
}

// The frontmost visible selectable child becomes current, as after an insertion.
void TGroup::ResetCurrent() {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        TView* v = *it;
        if ((v->state & sfVisible) && (v->options & ofSelectable)) {
            SetCurrent(v);
            return;
        }
    }
    SetCurrent(nullptr);
}

// ---------------------------------------------------------------- helpers

void* Message(TView* receiver, uint16_t what, uint16_t command, void* infoPtr) {
    if (!receiver) return nullptr;
    TEvent e;
    e.what = what;
    e.command = command;
    e.infoPtr = infoPtr;
    receiver->HandleEvent(e);
    // The infoPtr counts only if the event was cleared; otherwise it still holds what the sender
    // passed in.
    return e.what == evNothing ? e.infoPtr : nullptr;
}

// Queue a view only once, since each entry is deleted.
void DestroyLater(TView* view) { PendingDestroy().push_back(view); }

void DestroyPending() {
    // The list is moved out first, so a destructor that calls DestroyLater adds to the emptied
    // list and does not disturb this loop. Such a view waits for the next call.
    auto list = std::move(PendingDestroy());
    PendingDestroy().clear();
    for (TView* v : list) delete v;
}
