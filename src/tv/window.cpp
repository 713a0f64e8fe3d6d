// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/window.h"

#include <algorithm>

#include "tv/program.h"
#include "tv/screen.h"

namespace {

// Paints window borders and turns presses on them into closing, zooming, moving and resizing. A
// window inserts a frame as its child, and the frame reads flags, title, number and state back
// through its owner pointer. Presses on the icons become commands that carry the window's pointer
// and reach the window through the event queue, while moving and resizing change the window
// directly in a mouse loop. The window's flags are tested both where the frame takes a press and
// where the window obeys a command.
constexpr char kWindowPalettes[3][9] = {
    "\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F",
    "\x10\x11\x12\x13\x14\x15\x16\x17",
    "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
};

// Box-drawing codes of CP866.
constexpr uint8_t kSingle[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};  // ┌ ┐ └ ┘ ─ │
// Same index order as kSingle, so Draw can switch line styles by changing one pointer.
constexpr uint8_t kDouble[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};  // ╔ ╗ ╚ ╝ ═ ║

}  // namespace

// ---------------------------------------------------------------- TFrame

TFrame::TFrame(const TRect& bounds) : TView(bounds) {
    growMode = gfGrowHiX | gfGrowHiY;
    eventMask |= evBroadcast;
}

// The box comes first; title, number and icons are then written over its lines, so the order
// matters. An owner that is no TWindow gets the bare box.
void TFrame::Draw() {
    auto* win = dynamic_cast<TWindow*>(owner);
    // A window being dragged counts as passive: single line, no icons.
    const bool active = owner && (owner->state & sfActive) && !(owner->state & sfDragging);
    const uint8_t color = active ? 2 : 1;
    const uint8_t* box = active ? kDouble : kSingle;
    const int w = size.x, h = size.y;
    WriteChar(0, 0, box[0], color, 1);
    WriteChar(1, 0, box[4], color, w - 2);
    WriteChar(w - 1, 0, box[1], color, 1);
    for (int y = 1; y < h - 1; ++y) {
        WriteChar(0, y, box[5], color, 1);
        // The interior is blank wherever no view of the window covers it.
        WriteChar(1, y, ' ', color, w - 2);
        WriteChar(w - 1, y, box[5], color, 1);
    }
    WriteChar(0, h - 1, box[2], color, 1);
    WriteChar(1, h - 1, box[4], color, w - 2);
    WriteChar(w - 1, h - 1, box[3], color, 1);
    if (!win) return;

    int reserved = 0;  // columns kept free for icons at either end
    if (active && (win->flags & wfClose)) reserved = 5;
    if (win->number != wnNoNumber) reserved = std::max(reserved, 5);
    const std::string& title = win->Title();
    if (!title.empty()) {
        // An active closable window 40 wide has reserved 5 and room 40 - 12 - 2 = 26, so a longer
        // title is cut to 26 characters. A title of 10 becomes 12 with its blanks and starts at
        // column 14.
        const int room = w - 2 * (reserved + 1) - 2;
        if (room > 0) {
            std::string shown(1, ' ');
            shown.append(title, 0, static_cast<std::size_t>(room));
            shown.push_back(' ');
            const int x = (w - static_cast<int>(shown.size())) / 2;
            WriteStr(x, 0, shown, color);
        }
    }
    // Numbers from 10 up are not drawn, though they still reserve title space. At width 40 the
    // digit stands at column 36, or at 32 when the zoom icon takes 35 to 37.
    if (win->number != wnNoNumber && win->number < 10) {
        const char num[2] = {static_cast<char>('0' + win->number), 0};
        WriteStr(w - 4 - ((active && (win->flags & wfZoom)) ? 4 : 0), 0, num, color);
    }
    if (active) {
        if (win->flags & wfClose) {
            WriteStr(2, 0, "[", color);
            WriteChar(3, 0, 0xFE, 3, 1);  // ■
            WriteStr(4, 0, "]", color);
        }
        if (win->flags & wfZoom) {
            WriteStr(w - 5, 0, "[", color);
            WriteChar(w - 4, 0, 0x18, 3, 1);  // ↑
            WriteStr(w - 3, 0, "]", color);
        }
        if (win->flags & (wfGrow)) {
            WriteChar(w - 2, h - 1, 0xC4, color, 1);
            WriteChar(w - 1, h - 1, 0xD9, 3, 1);
        }
    }
}

// On the top row the icons are tested before the drag, which would otherwise take the whole row.
// They answer only in an active window, as they are drawn only there; elsewhere a press on their
// columns starts a drag.
void TFrame::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    auto* win = dynamic_cast<TWindow*>(owner);
    if (!win || event.what != evMouseDown) return;
    const TPoint p = MakeLocal(event.where);
    if (p.y == 0) {
        if ((win->flags & wfClose) && (win->state & sfActive) && p.x >= 2 && p.x <= 4) {
            // Close icon: the window decides on release.
            while (MouseEvent(event, evMouseMove)) {
            }
            // A release at column 10, say, posts nothing, but the press is still used up.
            if (MouseInView(event.where) && MakeLocal(event.where).x >= 2 && MakeLocal(event.where).x <= 4) {
                TEvent c;
                c.what = evCommand;
                c.command = cmClose;
                // Names the target: TWindow::HandleEvent ignores a close or zoom command that
                // carries another window's pointer.
                c.infoPtr = win;
                PutEvent(c);
            }
            ClearEvent(event);
            return;
        }
        // Zoom acts on the press itself, without waiting for the release as the close icon does.
        if ((win->flags & wfZoom) && (win->state & sfActive) && p.x >= size.x - 5 && p.x <= size.x - 3) {
            TEvent c;
            c.what = evCommand;
            c.command = cmZoom;
            c.infoPtr = win;
            PutEvent(c);
            ClearEvent(event);
            return;
        }
        if (win->flags & wfMove) {
            // Drag the window by its top line, kept inside its owner.
            const TPoint grab{event.where.x - win->origin.x, event.where.y - win->origin.y};
            win->SetState(sfDragging, true);
            while (MouseEvent(event, evMouseMove)) {
                if (!win->owner) break;
                TRect r = win->GetBounds();
                // Two columns stay inside the owner: a window 20 wide in an owner 80 wide can
                // start anywhere from -18 to 78. The vertical range keeps the top line, the drag
                // handle, within the owner.
                const int nx = std::clamp(event.where.x - grab.x, -win->size.x + 2, win->owner->size.x - 2);
                const int ny = std::clamp(event.where.y - grab.y, 0, win->owner->size.y - 1);
                r.Move(nx - r.a.x, ny - r.a.y);
                win->Locate(r);
            }
            win->SetState(sfDragging, false);
            ClearEvent(event);
        }
        return;
    }
    if ((win->flags & wfGrow) && p.y == size.y - 1 && p.x >= size.x - 2) {
        win->SetState(sfDragging, true);
        while (MouseEvent(event, evMouseMove)) {
            if (!win->owner) break;
            TRect r = win->GetBounds();
            TPoint min, max;
            win->SizeLimits(min, max);
            const TPoint local = win->owner->MakeLocal(event.where);
            // The far corner is exclusive, hence the + 1: a left edge at 10 and the mouse at 29
            // give width 20 and r.b.x 30. The clamp works on the size, not on the position.
            r.b.x = r.a.x + std::clamp(local.x - r.a.x + 1, min.x, max.x);
            r.b.y = r.a.y + std::clamp(local.y - r.a.y + 1, min.y, max.y);
            win->ChangeBounds(r);
        }
        win->SetState(sfDragging, false);
        ClearEvent(event);
    }
}

void TFrame::SetState(uint16_t aState, bool enable) {
    TView::SetState(aState, enable);
    // Draw chooses line style, color and icons by these two states.
    if (aState & (sfActive | sfDragging)) DrawView();
}

// ---------------------------------------------------------------- TWindow

TWindow::TWindow(const TRect& bounds, std::string aTitle, int16_t aNumber)
    : TGroup(bounds), number(aNumber), zoomRect(GetBounds()), title(std::move(aTitle)) {
    state |= sfShadow;
    options |= ofSelectable | ofTopSelect;
    growMode = gfGrowAll | gfGrowRel;
    frame = new TFrame(GetExtent());
    Insert(frame);
}

// The length 8 leaves out the string's closing NUL. The palette field is used as an index
// unchecked, so it must stay within 0 to 2.
TPalette TWindow::GetPalette() const { return TPalette(kWindowPalettes[palette], 8); }

// The group goes first, so a view inside the window can consume a command before the window sees
// it. A null infoPtr addresses whichever window the command reaches.
void TWindow::HandleEvent(TEvent& event) {
    TGroup::HandleEvent(event);
    if (event.what != evCommand) return;
    switch (event.command) {
    case cmClose:
        if ((flags & wfClose) && (event.infoPtr == nullptr || event.infoPtr == this)) {
            ClearEvent(event);
            // A modal window is not destroyed here; the close request is passed on as a cancel
            // command.
            if (!(state & sfModal)) {
                Close();
            } else {
                TEvent c;
                c.what = evCommand;
                c.command = cmCancel;
                PutEvent(c);
            }
        }
        break;
    case cmZoom:
        if ((flags & wfZoom) && (event.infoPtr == nullptr || event.infoPtr == this)) {
            Zoom();
            ClearEvent(event);
        }
        break;
    default: break;
    }
}

void TWindow::SetState(uint16_t aState, bool enable) {
    TGroup::SetState(aState, enable);
    if (aState & sfSelected) {
        // Calls this method again, but without sfSelected, so the command updates below run once
        // per change.
        SetState(sfActive, enable);
        auto apply = [&](bool on, uint16_t cmd) {
            if (on && enable)
                EnableCommand(cmd);
            else
                DisableCommand(cmd);
        };
        // Next and previous need another window to move to.
        bool others = false;
        // A window without an owner has no neighbours, so next and previous end up disabled.
        if (owner) {
            for (const TView* v : owner->Children())
                if (v != this && (v->state & sfVisible) && (v->options & ofSelectable) &&
                    dynamic_cast<const TWindow*>(v))
                    others = true;
        }
        apply(flags & wfClose, cmClose);
        apply(flags & wfZoom, cmZoom);
        apply(flags & (wfMove | wfGrow), cmResize);
        apply(others, cmNext);
        apply(others, cmPrev);
    }
}

void TWindow::SizeLimits(TPoint& min, TPoint& max) const {
    TView::SizeLimits(min, max);
    min = {16, 6};
}

// A refusal from Valid leaves the window untouched. Destruction is deferred because Close is
// called from this window's own HandleEvent, which still has to return.
void TWindow::Close() {
    if (!Valid(cmClose)) return;
    if (owner) owner->Remove(this);
    DestroyLater(this);
}

void TWindow::Zoom() {
    if (!owner) return;
    TPoint min, max;
    SizeLimits(min, max);
    // Only the size tells whether the window is zoomed, so one moved at full size still returns to
    // zoomRect. The constructor presets zoomRect, which covers a window that is created at full
    // size.
    if (size.x != max.x || size.y != max.y) {
        zoomRect = GetBounds();
        ChangeBounds(TRect(0, 0, max.x, max.y));
    } else {
        ChangeBounds(zoomRect);
    }
}
