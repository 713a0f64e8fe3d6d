// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/dialog.h"

#include <algorithm>

#include "text/cp866.h"
#include "tv/program.h"

namespace {
// Implements dialogs and their basic controls as views that share one event flow. A dialog passes
// each event to its window base first and then treats what is left: Enter and Esc become button
// presses or commands, and a closing command ends the modal state. Buttons answer the default
// broadcast and queue commands that travel back to the dialog. Labels follow the focus of a linked
// view through broadcasts. Input lines take the keys they can edit with and leave the others
// uncleared.
constexpr char kDialogPalette[] =
    "\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F"
    "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F";
}

// ---------------------------------------------------------------- TDialog

TDialog::TDialog(const TRect& bounds, std::string aTitle) : TWindow(bounds, std::move(aTitle), wnNoNumber) {
    // Set after the base constructor has run, so these values replace those of TWindow: the dialog
    // can be moved and closed, and has no other window flag.
    growMode = 0;
    flags = wfMove | wfClose;
    palette = wpGrayWindow;
}

TPalette TDialog::GetPalette() const { return TPalette(kDialogPalette, 32); }

// The base class goes first so that the views inside get a key before the dialog gives it a
// meaning of its own.
void TDialog::HandleEvent(TEvent& event) {
    TWindow::HandleEvent(event);
    switch (event.what) {
    case evKeyDown:
        switch (event.keyCode) {
        // Esc is queued as cmCancel instead of ending the dialog here, so it takes the same path
        // as a Cancel button.
        case kbEsc: {
            TEvent c;
            c.what = evCommand;
            c.command = cmCancel;
            PutEvent(c);
            ClearEvent(event);
            break;
        }
        case kbEnter: {
            // A focused button wins over the default one. TButton itself reacts to the space bar
            // but not to Enter, so its press has to come from here. With anything else focused,
            // the broadcast finds the enabled button marked bfDefault.
            if (auto* b = dynamic_cast<TButton*>(current)) {
                b->Press();
            } else {
                Message(this, evBroadcast, cmDefault, nullptr);
            }
            ClearEvent(event);
            break;
        }
        case kbTab:
            SelectNext(false);
            ClearEvent(event);
            break;
        case kbShiftTab:
            SelectNext(true);
            ClearEvent(event);
            break;
        default: break;
        }
        break;
    case evCommand:
        switch (event.command) {
        case cmOK:
        case cmCancel:
        case cmYes:
        case cmNo:
            // The command becomes the result of the modal run. A dialog that is not modal leaves
            // the event uncleared.
            if (state & sfModal) {
                EndModal(event.command);
                ClearEvent(event);
            }
            break;
        default: break;
        }
        break;
    default: break;
    }
}

// Cancelling skips the checks of the views inside, so unacceptable input cannot hold the user in
// the dialog.
bool TDialog::Valid(uint16_t command) {
    if (command == cmCancel) return true;
    return TGroup::Valid(command);
}

// ---------------------------------------------------------------- TStaticText

TStaticText::TStaticText(const TRect& bounds, std::string aText) : TView(bounds), text(std::move(aText)) {}

// Works line by line until the text or the view's height runs out. Bytes count as columns because
// the text is CP866. A byte 03 at the start of a line centers that line only.
void TStaticText::Draw() {
    const uint8_t color = 1;
    for (int y = 0; y < size.y; ++y) WriteChar(0, y, ' ', color, size.x);
    std::size_t p = 0;
    int y = 0;
    const std::size_t n = text.size();
    while (p < n && y < size.y) {
        bool center = false;
        if (text[p] == '\x03') {
            center = true;
            ++p;
        }
        // Take one line: up to a line break, or wrapped at a word boundary.
        std::size_t end = p;
        std::size_t lastBlank = std::string::npos;
        // Stops at a line break or at the full width and remembers the last blank for wrapping.
        // With width 10, "hello world" stops at index 10, goes back to the blank at 5, and the
        // next line starts at 6. A word without an earlier blank is cut at the width.
        while (end < n && text[end] != '\n' && text[end] != '\r' && static_cast<int>(end - p) < size.x) {
            if (text[end] == ' ') lastBlank = end;
            ++end;
        }
        std::size_t next = end;
        if (end < n && text[end] != '\n' && text[end] != '\r' && static_cast<int>(end - p) >= size.x) {
            if (text[end] == ' ')
                next = end;  // the line fits exactly
            else if (lastBlank != std::string::npos && lastBlank > p) {
                end = lastBlank;
                next = lastBlank + 1;
            }
            // Blanks at a wrap point are not carried to the next line, nor is
            // a line break right after them: the wrap has ended the line.
            while (next < n && text[next] == ' ') ++next;
            if (next < n && text[next] == '\r') {
                ++next;
                if (next < n && text[next] == '\n') ++next;
            } else if (next < n && text[next] == '\n') {
                ++next;
            }
        } else if (end < n) {
            // CR, LF and CR LF each count as one break, so two breaks in a row give an empty line.
            next = end + 1;
            if (text[end] == '\r' && next < n && text[next] == '\n') ++next;
        }
        const std::string line = text.substr(p, end - p);
        const int x = center ? std::max(0, (size.x - static_cast<int>(line.size())) / 2) : 0;
        WriteStr(x, y, line, color);
        ++y;
        p = next;
    }
}

// ---------------------------------------------------------------- TButton

TButton::TButton(const TRect& bounds, std::string aTitle, uint16_t aCommand, uint8_t aFlags)
    : TView(bounds), title(std::move(aTitle)), command(aCommand), flags(aFlags) {
    // Pre- and post-processing let the button see hot keys while another view has the focus.
    // Broadcasts carry the default request and changes of the enabled commands.
    options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
    eventMask |= evBroadcast;
    if (!CommandEnabled(command)) state |= sfDisabled;
}

void TButton::Draw() {
    const bool focused = state & sfFocused;
    // The order of the tests sets the priority: disabled, then focused, then default. A disabled
    // button uses one color for both parts, so its hot letter does not stand out.
    uint8_t face = 1, hot = 5;
    if (state & sfDisabled) {
        face = 4;
        hot = 4;
    } else if (focused) {
        face = 3;
        hot = 7;
    } else if (flags & bfDefault) {
        face = 2;
        hot = 6;
    }
    // The last column belongs to the shadow, so the title is centered in the rest: with 12 columns
    // and a title of 2, x is (11 - 2) / 2 = 4.
    const int w = size.x - 1;
    WriteChar(0, 0, ' ', face, w);
    const int l = CStrLen(title);
    int x = (flags & bfLeftJust) ? 1 : (w - l) / 2;
    if (x < 0) x = 0;
    WriteCStr(x, 0, title, face, hot);
    if (focused) {
        // Drawn after the title so that the focus marks stay visible over a title that fills the
        // face.
        WriteChar(0, 0, 0x10, face, 1);      // ►
        WriteChar(w - 1, 0, 0x11, face, 1);  // ◄
    }
    WriteChar(w, 0, 0xDC, 8, 1);  // ▄ shadow at the right
    if (size.y > 1) {
        WriteChar(0, 1, ' ', 8, 1);
        WriteChar(1, 1, 0xDF, 8, w);  // ▀ shadow below
    }
}

void TButton::HandleEvent(TEvent& event) {
    if (event.what == evMouseDown) {
        // A disabled button still consumes the click.
        if (state & sfDisabled) {
            ClearEvent(event);
            return;
        }
        TView::HandleEvent(event);
        bool inside = true;
        TEvent e = event;
        while (MouseEvent(e, evMouseMove)) inside = MouseInView(e.where);
        // The press counts only if the pointer is on the button when tracking ends; dragging off
        // it first cancels the click.
        if (MouseInView(e.where) && inside) Press();
        ClearEvent(event);
        return;
    }
    TView::HandleEvent(event);
    const uint8_t hot = HotKeyOf(title);
    switch (event.what) {
    case evKeyDown:
        if (state & sfDisabled) break;
        // The last argument tells HotKeyMatches whether the owner is in its post-process phase,
        // which comes after the focused view has had the key.
        if (HotKeyMatches(hot, event, owner && owner->phase == TGroup::phPostProcess) ||
            ((state & sfFocused) && event.charCode == ' ')) {
            Press();
            ClearEvent(event);
        }
        break;
    case evBroadcast:
        if (event.command == cmDefault && (flags & bfDefault) && !(state & sfDisabled)) {
            Press();
            ClearEvent(event);
        } else if (event.command == cmCommandSetChanged) {
            const bool enabled = CommandEnabled(command);
            // True when the state bit disagrees with the command set, so only a real change
            // redraws. The bool cast is needed because the masked bit need not equal 1.
            if (enabled == bool(state & sfDisabled)) {
                SetState(sfDisabled, !enabled);
                DrawView();
            }
        }
        break;
    default: break;
    }
}

// A bfBroadcast button sends its command to the owner's views at once; the others queue a command
// event, with infoPtr naming the button.
void TButton::Press() {
    if (flags & bfBroadcast) {
        Message(owner, evBroadcast, command, this);
        return;
    }
    TEvent e;
    e.what = evCommand;
    e.command = command;
    e.infoPtr = this;
    PutEvent(e);
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(const TRect& bounds, std::string aText, TView* aLink)
    : TStaticText(bounds, std::move(aText)), link(aLink) {
    options |= ofPreProcess | ofPostProcess;
    eventMask |= evBroadcast;
}

void TLabel::Draw() {
    const uint8_t normal = light ? 2 : 1;
    const uint8_t hot = light ? 3 : 3;
    WriteChar(0, 0, ' ', normal, size.x);
    WriteCStr(1, 0, text, normal, hot);
}

void TLabel::HandleEvent(TEvent& event) {
    TStaticText::HandleEvent(event);
    // Clears the event even if the link cannot take the focus. A click on a label without a link
    // is thus consumed, while its hot key is left for other views.
    auto focusLink = [&]() {
        if (link && (link->options & ofSelectable) && !(link->state & sfDisabled)) link->Focus();
        ClearEvent(event);
    };
    if (event.what == evMouseDown) {
        focusLink();
    } else if (event.what == evKeyDown) {
        if (HotKeyMatches(HotKeyOf(text), event, owner && owner->phase == TGroup::phPostProcess)) {
            if (link) focusLink();
        }
    } else if (event.what == evBroadcast && link &&
               (event.command == cmReceivedFocus || event.command == cmReleasedFocus)) {
        // The broadcast may concern any view, so the link's own state is read, and only a change
        // redraws.
        const bool on = (link->state & sfFocused) != 0;
        if (on != light) {
            light = on;
            DrawView();
        }
    }
}

// ---------------------------------------------------------------- TInputLine

TInputLine::TInputLine(const TRect& bounds, int aMaxLen) : TView(bounds), maxLen(aMaxLen) {
    state |= sfCursorVis;
    options |= ofSelectable | ofFirstClick;
}

void TInputLine::SetText(const std::string& text) {
    // Longer text is cut to maxLen bytes, which are characters in CP866.
    data = text.substr(0, static_cast<std::size_t>(maxLen));
    SelectAll(true);
}

// Leaves the cursor behind the last character when selecting, at the start otherwise. Adjust then
// scrolls from the left edge as far as the cursor requires.
void TInputLine::SelectAll(bool enable) {
    selStart = 0;
    selEnd = enable ? static_cast<int>(data.size()) : 0;
    curPos = selEnd;
    firstPos = 0;
    Adjust();
    DrawView();
}

// Keeps the cursor within the visible part; the outer two columns are reserved for the scroll
// arrows. With 12 columns room is 10, so curPos 15 moves firstPos from 0 to 6 and puts the cursor
// in column 10. Call it after each change of curPos and before drawing.
void TInputLine::Adjust() {
    const int room = std::max(1, size.x - 2);
    if (curPos < firstPos) firstPos = curPos;
    if (curPos - firstPos >= room) firstPos = curPos - room + 1;
    cursor = {curPos - firstPos + 1, 0};
}

void TInputLine::Draw() {
    const uint8_t color = (state & sfFocused) ? 2 : 1;
    WriteChar(0, 0, ' ', color, size.x);
    const int room = size.x - 2;
    for (int i = 0; i < room && firstPos + i < static_cast<int>(data.size()); ++i) {
        const int pos = firstPos + i;
        // selEnd is exclusive. The selection shows only while the line has the focus.
        const bool sel = (state & sfFocused) && pos >= selStart && pos < selEnd;
        WriteChar(1 + i, 0, static_cast<uint8_t>(data[pos]), sel ? 3 : color, 1);
    }
    if (firstPos > 0) WriteChar(0, 0, 0x11, 4, 1);                                              // ◄
    if (static_cast<int>(data.size()) - firstPos > room) WriteChar(size.x - 1, 0, 0x10, 4, 1);  // ►
}

// The cursor moves to where the removed text began; with no selection the text and cursor stay as
// they are.
void TInputLine::DeleteSelection() {
    if (selStart < selEnd) {
        data.erase(static_cast<std::size_t>(selStart), static_cast<std::size_t>(selEnd - selStart));
        curPos = selStart;
    }
    selStart = selEnd = 0;
}

void TInputLine::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (!(state & sfSelected)) return;
    const int len = static_cast<int>(data.size());
    if (event.what == evMouseDown) {
        const TPoint p = MakeLocal(event.where);
        // Column 1 shows the character at firstPos, hence the -1: with firstPos 6, a click in
        // column 4 gives position 9. Clicks past the text go to its end.
        curPos = std::clamp(firstPos + p.x - 1, 0, len);
        selStart = selEnd = 0;
        Adjust();
        DrawView();
        ClearEvent(event);
        return;
    }
    if (event.what != evKeyDown) return;
    bool handled = true;
    const bool hadSelection = selStart < selEnd;
    switch (event.keyCode) {
    case kbLeft:
        if (curPos > 0) --curPos;
        selStart = selEnd = 0;
        break;
    case kbRight:
        if (curPos < len) ++curPos;
        selStart = selEnd = 0;
        break;
    case kbHome:
        curPos = 0;
        selStart = selEnd = 0;
        break;
    case kbEnd:
        curPos = len;
        selStart = selEnd = 0;
        break;
    case kbBack:
        if (hadSelection)
            DeleteSelection();
        else if (curPos > 0) {
            data.erase(static_cast<std::size_t>(curPos - 1), 1);
            --curPos;
        }
        break;
    case kbDel:
        if (hadSelection)
            DeleteSelection();
        else if (curPos < len)
            data.erase(static_cast<std::size_t>(curPos), 1);
        break;
    default:
        // Takes printable characters whose key code carries the same value in its low byte. Tab,
        // Enter and Esc fail the first test and stay available to the dialog.
        if (event.charCode >= ' ' && event.charCode != 0x7F && (event.keyCode & 0xFF) == event.charCode) {
            // Removed before the length test, so typing over a selection works in a full line.
            // Without a selection a full line consumes the key and inserts nothing.
            if (hadSelection) DeleteSelection();
            if (static_cast<int>(data.size()) < maxLen) {
                data.insert(data.begin() + curPos, static_cast<char>(event.charCode));
                ++curPos;
            }
        } else {
            handled = false;
        }
        break;
    }
    if (handled) {
        Adjust();
        DrawView();
        ClearEvent(event);
    }
}

void TInputLine::SetState(uint16_t aState, bool enable) {
    // The base call comes first so that the redraw below sees the new focus bit.
    TView::SetState(aState, enable);
    if (aState & sfFocused) {
        // Gaining the focus selects the whole text, so the first character typed replaces it;
        // losing it drops the selection but keeps the cursor position.
        if (enable)
            SelectAll(true);
        else {
            selStart = selEnd = 0;
            DrawView();
        }
    }
}
