// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/buffer_viewer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "app/messages.h"
#include "buffer/page_buffer.h"
#include "buffer/parse_hex.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "tv/program.h"
#include "tv/scroll_bar.h"

namespace {

// Pages through the buffer 256 bytes at a time as hex rows and writes typed digits back into it.
// ViewBufferCommand builds screen page 1 and then runs the window modally; from there HandleEvent
// turns keys into cursor steps, page changes or nibble edits and redraws, while Draw paints the
// row texts held in u.ViewerRows. u.ScreenPage and those rows describe the same page and must
// change together, because an edit works out its place in the buffer from u.ScreenPage. Screen
// pages count from 1, buffer pages from 0.
constexpr int kScreenPageBytes = 256;
constexpr int kPagesPerBufferPage = kPageSize / kScreenPageBytes;  // 16
constexpr int kLastRow = kViewerRows - 1;
// Where the character of byte k (1 to 16) stands: column 59 + k.
constexpr int kCharColumnBase = 59;

constexpr char kDigits[] = "0123456789ABCDEF";

// The view's cursor as the column and row the key handling works on.
struct Cursor {
    BufferViewer& view;
    int Col() const { return view.cursor.x; }
    int Row() const { return view.cursor.y; }
    void Set(int col, int row) { view.SetCursor(col, row); }
};

// Null for a row that has not been built. Callers draw such a row blank, read it as blanks and
// refuse to edit it.
std::string* RowText(UnitContext& u, int row) {
    if (row < 0 || row >= u.ViewerRowCount) return nullptr;
    return &u.ViewerRows[static_cast<std::size_t>(row)];
}

// The character of the cursor's row at a column; past the text, a blank.
char CharAt(UnitContext& u, int row, int col) {
    const std::string* text = RowText(u, row);
    if (!text || col < 0 || col >= static_cast<int>(text->size())) return ' ';
    return (*text)[static_cast<std::size_t>(col)];
}

// A byte takes three columns, so remainder 2 from the start of a half is the gap: column 11 gives
// (11 - 9) % 3 = 2, a blank. Columns 32 and 33 belong to neither half.
bool IsHexDigitColumn(int col) {
    if (col >= 9 && col <= 31) return (col - 9) % 3 != 2;
    if (col >= 34 && col <= 56) return (col - 34) % 3 != 2;
    return false;
}

// HandleEvent uses the result just to tell digits from other keys; EnterHexDigit takes the byte's
// value from the row text instead.
int HexDigitValue(uint8_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Sets the page number and its rows in one step. The cursor stays where it is, so callers that
// need another row set it afterwards.
void ShowScreenPage(UnitContext& u, int p) {
    u.ScreenPage = p;
    FillViewerRows(u, p);
}

// From the first digit the step wraps to the last digit of the row above. The column is set before
// ViewerLineUp because that call keeps it, on a page change too. At row 0 of page 1 nothing moves.
// The closing loop crosses gaps: from column 34 it passes 33 and 32 and stops on 31.
void LeftStep(UnitContext& u, BufferViewer& view) {
    Cursor c{view};
    if (c.Col() > kViewerFirstDigit) {
        c.Set(c.Col() - 1, c.Row());
    } else if (c.Row() > 0 || u.ScreenPage > 1) {
        c.Set(kViewerLastDigit, c.Row());
        ViewerLineUp(u, view);
    }
    // Over the blanks between the bytes and the double blank in the middle.
    while (c.Col() > kViewerFirstDigit && CharAt(u, c.Row(), c.Col()) == ' ') c.Set(c.Col() - 1, c.Row());
}

// Mirror of LeftStep. A cursor placed by the mouse at or beyond column 56, such as in the
// character part, also goes to the first digit of the next row.
void RightStep(UnitContext& u, BufferViewer& view) {
    Cursor c{view};
    if (c.Col() < kViewerLastDigit) {
        c.Set(c.Col() + 1, c.Row());
    } else if (c.Row() < kLastRow || u.ScreenPage + 1 <= LastScreenPage(u)) {
        c.Set(kViewerFirstDigit, c.Row());
        ViewerLineDown(u, view);
    }
    while (c.Col() < kViewerLastDigit && CharAt(u, c.Row(), c.Col()) == ' ') c.Set(c.Col() + 1, c.Row());
}

// A hex digit typed at the cursor: one nibble of the byte under it, then on.
void EnterHexDigit(UnitContext& u, BufferViewer& view, uint8_t ch) {
    Cursor c{view};
    const int col = c.Col(), row = c.Row();
    std::string* text = RowText(u, row);
    // A refused digit changes nothing and leaves the cursor in place. The length test guards the
    // fixed columns indexed below, up to 75.
    if (!IsHexDigitColumn(col) || !text || static_cast<int>(text->size()) < kViewerRowLength) return;
    (*text)[static_cast<std::size_t>(col)] = static_cast<char>(Cp866Upper(ch));

    // The byte under the cursor (k from 1) and the column of its second digit.
    int k = 16, second = kViewerLastDigit;
    // Walks left from byte 16 until its digit pair covers the cursor, taking one extra column for
    // the double blank in the middle. For column 30, second runs 56, 53, ... 35 (k = 9), then 32,
    // corrected to 31 with k = 8.
    while (second - 2 > col) {
        second -= 3;
        --k;
        if (k == 8) --second;
    }
    // Both digits are read back from the row, so the nibble that was not typed survives: F typed
    // over the first digit of 3A gives FA.
    const std::string_view pair = std::string_view(*text).substr(static_cast<std::size_t>(second - 1), 2);
    const auto value = static_cast<uint8_t>(ParseHex(pair).Value);
    (*text)[static_cast<std::size_t>(kCharColumnBase + k)] = static_cast<char>(value);

    const int p = u.ScreenPage;
    PageCollection* pages = u.BufferPages.get();
    // Screen page 18, row 2, k = 3 gives index 17 / 16 = 1 and offset 1 * 256 + 2 * 16 + 2 = 290
    // within that buffer page.
    const int index = (p - 1) / kPagesPerBufferPage;
    if (pages && index >= 0 && index < pages->Count())
        pages->At(index)[((p - 1) % kPagesPerBufferPage) * kScreenPageBytes + row * 16 + k - 1] = value;
    // Comes last because a step off the bottom row changes u.ScreenPage and rebuilds the rows from
    // the page bytes, which must hold the new value by then.
    RightStep(u, view);
}

}  // namespace

// ---------------------------------------------------------------- rows

std::string ViewerRowText(int32_t offset, const uint8_t* bytes) {
    // Five digits after a blank; from 1 MiB on the sixth digit takes the
    // blank's column. The page limit keeps offsets below 16 MiB.
    char head[16];
    // Either format yields eight characters, which puts the first digit in column 9. The mask
    // stops a larger value from widening the head and shifting every column after it.
    const auto value = static_cast<unsigned>(offset) & 0xFFFFFFu;
    std::snprintf(head, sizeof head, value > 0xFFFFFu ? "%06X  " : " %05X  ", value);
    std::string text = head;
    for (int k = 0; k < 16; ++k) {
        text += ' ';
        text += kDigits[bytes[k] >> 4];
        text += kDigits[bytes[k] & 0xF];
    }
    // Inserted after the loop, when byte 8 ends in column 31; this moves bytes 9 to 16 right by
    // one, to start at column 34.
    text.insert(32, 1, ' ');
    text += "   ";
    // The explicit length keeps zero bytes as characters, so the row stays 76 long.
    text.append(reinterpret_cast<const char*>(bytes), 16);
    return text;
}

void FreeViewerRows(UnitContext& u) {
    for (std::string& row : u.ViewerRows) row.clear();
    u.ViewerRowCount = 0;
}

void FillViewerRows(UnitContext& u, int p) {
    FreeViewerRows(u);
    const PageCollection* pages = u.BufferPages.get();
    const int index = (p - 1) / kPagesPerBufferPage;
    // The old rows are already gone here, so a page outside the buffer shows as blank. p < 1 needs
    // its own test: for p = 0 the division truncates -1 / 16 to index 0, which looks valid.
    if (p < 1 || !pages || index >= pages->Count()) return;
    const uint8_t* page = pages->At(index);
    const int start = ((p - 1) % kPagesPerBufferPage) * kScreenPageBytes;
    for (int r = 0; r < kViewerRows; ++r) {
        const int32_t offset = (p - 1) * kScreenPageBytes + 16 * r;
        u.ViewerRows[static_cast<std::size_t>(r)] = ViewerRowText(offset, page + start + 16 * r);
        u.ViewerRowCount = static_cast<int16_t>(r + 1);
    }
}

int LastScreenPage(UnitContext& u) {
    // 64-bit arithmetic keeps the rounding up from overflowing at a very large BufferLength.
    const int64_t byLength = (static_cast<int64_t>(u.BufferLength) + kScreenPageBytes - 1) / kScreenPageBytes;
    const int64_t byPages = u.BufferPages ? int64_t{u.BufferPages->Count()} * kPagesPerBufferPage : 0;
    // The smaller bound wins: 1000 bytes in one buffer page give min(4, 16) = 4. An empty buffer
    // still counts as page 1.
    const int64_t last = std::min(byLength, byPages);
    return static_cast<int>(std::max<int64_t>(1, last));
}

// At the top row the view turns a whole page instead of scrolling one line, and the cursor lands
// on the bottom row in the same column. Redrawing is left to the caller.
void ViewerLineUp(UnitContext& u, BufferViewer& view) {
    Cursor c{view};
    if (c.Row() == 0) {
        if (u.ScreenPage > 1) {
            ShowScreenPage(u, u.ScreenPage - 1);
            c.Set(c.Col(), kLastRow);
        }
    } else {
        c.Set(c.Col(), c.Row() - 1);
    }
}

void ViewerLineDown(UnitContext& u, BufferViewer& view) {
    Cursor c{view};
    if (c.Row() >= kLastRow) {
        if (u.ScreenPage + 1 <= LastScreenPage(u)) {
            ShowScreenPage(u, u.ScreenPage + 1);
            c.Set(c.Col(), 0);
        }
    } else {
        c.Set(c.Col(), c.Row() + 1);
    }
}

void ViewBufferCommand(UnitContext& u) {
    if (!u.BufferPages || u.BufferPages->Count() == 0) {
        ShowStatusMessage(u, "Ошибка ! Буфер пуст"_cp);
        return;
    }
    ShowStatusMessage(u, "Для выхода из окна просмотра нажмите - Esc"_cp);
    // Rows and flag must be ready before the window exists, since its first drawing uses both.
    ShowScreenPage(u, 1);
    u.ViewerFirstDraw = 1;
    if (!TProgram::application) return;
    // 80 by 18 cells less the frame leave 78 by 16, enough for all 16 rows at their full 76
    // characters without scrolling.
    const auto window = std::make_unique<BufferViewWindow>(u, TRect(0, 1, 80, 19), "Просмотр содержимого буфера"_cp);
    window->helpCtx = hcBufferViewer;
    TProgram::application->ExecView(window.get());
}

// ---------------------------------------------------------------- window

BufferViewWindow::BufferViewWindow(UnitContext& u, const TRect& bounds, std::string title)
    : TWindow(bounds, std::move(title), wnNoNumber) {
    TScrollBar* bar = StandardScrollBar(this, sbVertical | sbHandleKeyboard);
    bar->options |= ofPostProcess;
    TRect inner = GetExtent();
    inner.Grow(-1, -1);
    Insert(new BufferViewer(u, inner, nullptr, bar));
}

// ---------------------------------------------------------------- viewer

BufferViewer::BufferViewer(UnitContext& unit, const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TScroller(bounds, aHScrollBar, aVScrollBar), u(unit) {
    growMode = gfGrowHiX | gfGrowHiY;
    options |= ofFramed;
    // The vertical limit is the 16 rows on view: the bar never moves, the
    // page keys do the paging.
    SetLimit(80, kViewerRows);
}

void BufferViewer::SetState(uint16_t aState, bool enable) {
    TScroller::SetState(aState, enable);
    if ((aState & sfExposed) && enable) SetLimit(80, kViewerRows);
}

void BufferViewer::Draw() {
    const uint8_t color = GetColor(1);
    const int width = std::max(0, size.x);
    for (int y = 0; y < size.y; ++y) {
        // Starting from a full line of blanks erases what an earlier page left where a row is now
        // missing or short.
        std::string line(static_cast<std::size_t>(width), ' ');
        if (const std::string* text = RowText(u, y))
            line.replace(0, std::min(line.size(), text->size()), *text, 0, std::min(line.size(), text->size()));
        WriteAttrStr(0, y, line, color);
    }
    // The flag works once. Without it, the redraw after each key would throw the cursor back to
    // the first digit.
    if (u.ViewerFirstDraw == 1) {
        u.ViewerFirstDraw = 0;
        SetCursor(kViewerFirstDigit, 0);
        ShowCursor();
    }
}

void BufferViewer::HandleEvent(TEvent& event) {
    TScroller::HandleEvent(event);
    switch (event.what) {
    case evMouseDown:
        // Follows the pointer while the button is held. Positions outside the view are ignored,
        // and blanks or characters can take the cursor, which is why EnterHexDigit checks the
        // column itself.
        do {
            if (MouseInView(event.where)) {
                const TPoint p = MakeLocal(event.where);
                // Only the 16 rows of text take the cursor.
                if (p.y < kViewerRows) SetCursor(p.x, p.y);
            }
        } while (MouseEvent(event, evMouseMove));
        ClearEvent(event);
        break;
    case evKeyDown: {
        Cursor c{*this};
        switch (event.keyCode) {
        case kbEsc:
            // Esc is queued as a cmClose command, so it ends the run through the same evCommand
            // case as the close icon.
            event.what = evCommand;
            event.command = cmClose;
            event.infoPtr = nullptr;
            PutEvent(event);
            break;
        case kbHome: c.Set(kViewerFirstDigit, c.Row()); break;
        case kbEnd: c.Set(kViewerLastDigit, c.Row()); break;
        case kbCtrlHome: c.Set(kViewerFirstDigit, 0); break;
        case kbCtrlEnd: c.Set(kViewerFirstDigit, kLastRow); break;
        case kbUp: ViewerLineUp(u, *this); break;
        case kbDown: ViewerLineDown(u, *this); break;
        case kbLeft: LeftStep(u, *this); break;
        case kbRight: RightStep(u, *this); break;
        case kbPgUp:
            if (u.ScreenPage > 1) ShowScreenPage(u, u.ScreenPage - 1);
            break;
        case kbPgDn:
            if (u.ScreenPage + 1 <= LastScreenPage(u)) ShowScreenPage(u, u.ScreenPage + 1);
            break;
        case kbCtrlPgUp: ShowScreenPage(u, 1); break;
        case kbCtrlPgDn: ShowScreenPage(u, LastScreenPage(u)); break;
        default:
            if (event.charCode != 0 && HexDigitValue(event.charCode) >= 0) EnterHexDigit(u, *this, event.charCode);
            break;
        }
        // The key helpers change just the row texts, the page bytes and the cursor, so this redraw
        // is what brings a new page or digit to the screen.
        DrawView();
        ClearEvent(event);
        break;
    }
    case evCommand:
        // Acts just while the owner runs modally; clearing the event keeps the command from
        // travelling on to the window.
        if (event.command == cmClose && owner && (owner->state & sfModal)) {
            EndModal(cmClose);
            ClearEvent(event);
        }
        break;
    default: break;
    }
}
