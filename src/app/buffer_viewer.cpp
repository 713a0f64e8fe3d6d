// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/buffer_viewer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "app/messages.h"
#include "buffer/page_buffer.h"
#include "buffer/parse_hex.h"
#include "core/app_state.h"
#include "text/cp866.h"
#include "tv/program.h"
#include "tv/scroll_bar.h"

namespace {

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

std::string* RowText(int row) {
    if (row < 0 || row >= AppState.ViewerRowCount) return nullptr;
    return &AppState.ViewerRows[static_cast<std::size_t>(row)];
}

// The character of the cursor's row at a column; past the text, a blank.
char CharAt(int row, int col) {
    const std::string* text = RowText(row);
    if (!text || col < 0 || col >= static_cast<int>(text->size())) return ' ';
    return (*text)[static_cast<std::size_t>(col)];
}

bool IsHexDigitColumn(int col) {
    if (col >= 9 && col <= 31) return (col - 9) % 3 != 2;
    if (col >= 34 && col <= 56) return (col - 34) % 3 != 2;
    return false;
}

int HexDigitValue(uint8_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

void ShowScreenPage(int p) {
    AppState.ScreenPage = p;
    FillViewerRows(p);
}

void LeftStep(BufferViewer& view) {
    Cursor c{view};
    if (c.Col() > kViewerFirstDigit) {
        c.Set(c.Col() - 1, c.Row());
    } else if (c.Row() > 0 || AppState.ScreenPage > 1) {
        c.Set(kViewerLastDigit, c.Row());
        ViewerLineUp(view);
    }
    // Over the blanks between the bytes and the double blank in the middle.
    while (c.Col() > kViewerFirstDigit && CharAt(c.Row(), c.Col()) == ' ') c.Set(c.Col() - 1, c.Row());
}

void RightStep(BufferViewer& view) {
    Cursor c{view};
    if (c.Col() < kViewerLastDigit) {
        c.Set(c.Col() + 1, c.Row());
    } else if (c.Row() < kLastRow || AppState.ScreenPage + 1 <= LastScreenPage()) {
        c.Set(kViewerFirstDigit, c.Row());
        ViewerLineDown(view);
    }
    while (c.Col() < kViewerLastDigit && CharAt(c.Row(), c.Col()) == ' ') c.Set(c.Col() + 1, c.Row());
}

// A hex digit typed at the cursor: one nibble of the byte under it, then on.
void EnterHexDigit(BufferViewer& view, uint8_t ch) {
    Cursor c{view};
    const int col = c.Col(), row = c.Row();
    std::string* text = RowText(row);
    if (!IsHexDigitColumn(col) || !text || static_cast<int>(text->size()) < kViewerRowLength) return;
    (*text)[static_cast<std::size_t>(col)] = static_cast<char>(Cp866Upper(ch));

    // The byte under the cursor (k from 1) and the column of its second digit.
    int k = 16, second = kViewerLastDigit;
    while (second - 2 > col) {
        second -= 3;
        --k;
        if (k == 8) --second;
    }
    const std::string_view pair = std::string_view(*text).substr(static_cast<std::size_t>(second - 1), 2);
    const auto value = static_cast<uint8_t>(ParseHex(pair).Value);
    (*text)[static_cast<std::size_t>(kCharColumnBase + k)] = static_cast<char>(value);

    const int p = AppState.ScreenPage;
    PageCollection* pages = AppState.BufferPages.get();
    const int index = (p - 1) / kPagesPerBufferPage;
    if (pages && index >= 0 && index < pages->Count())
        pages->At(index)[((p - 1) % kPagesPerBufferPage) * kScreenPageBytes + row * 16 + k - 1] = value;
    RightStep(view);
}

}  // namespace

// ---------------------------------------------------------------- rows

std::string ViewerRowText(int32_t offset, const uint8_t* bytes) {
    // Five digits after a blank; from 1 MiB on the sixth digit takes the
    // blank's column. The page limit keeps offsets below 16 MiB.
    char head[16];
    const auto value = static_cast<unsigned>(offset) & 0xFFFFFFu;
    std::snprintf(head, sizeof head, value > 0xFFFFFu ? "%06X  " : " %05X  ", value);
    std::string text = head;
    for (int k = 0; k < 16; ++k) {
        text += ' ';
        text += kDigits[bytes[k] >> 4];
        text += kDigits[bytes[k] & 0xF];
    }
    text.insert(32, 1, ' ');
    text += "   ";
    text.append(reinterpret_cast<const char*>(bytes), 16);
    return text;
}

void FreeViewerRows() {
    for (std::string& row : AppState.ViewerRows) row.clear();
    AppState.ViewerRowCount = 0;
}

void FillViewerRows(int p) {
    FreeViewerRows();
    const PageCollection* pages = AppState.BufferPages.get();
    const int index = (p - 1) / kPagesPerBufferPage;
    if (p < 1 || !pages || index >= pages->Count()) return;
    const uint8_t* page = pages->At(index);
    const int start = ((p - 1) % kPagesPerBufferPage) * kScreenPageBytes;
    for (int r = 0; r < kViewerRows; ++r) {
        const int32_t offset = (p - 1) * kScreenPageBytes + 16 * r;
        AppState.ViewerRows[static_cast<std::size_t>(r)] = ViewerRowText(offset, page + start + 16 * r);
        AppState.ViewerRowCount = static_cast<int16_t>(r + 1);
    }
}

int LastScreenPage() {
    const int64_t byLength = (static_cast<int64_t>(AppState.BufferLength) + kScreenPageBytes - 1) / kScreenPageBytes;
    const int64_t byPages = AppState.BufferPages ? int64_t{AppState.BufferPages->Count()} * kPagesPerBufferPage : 0;
    const int64_t last = std::min(byLength, byPages);
    return static_cast<int>(std::max<int64_t>(1, last));
}

void ViewerLineUp(BufferViewer& view) {
    Cursor c{view};
    if (c.Row() == 0) {
        if (AppState.ScreenPage > 1) {
            ShowScreenPage(AppState.ScreenPage - 1);
            c.Set(c.Col(), kLastRow);
        }
    } else {
        c.Set(c.Col(), c.Row() - 1);
    }
}

void ViewerLineDown(BufferViewer& view) {
    Cursor c{view};
    if (c.Row() >= kLastRow) {
        if (AppState.ScreenPage + 1 <= LastScreenPage()) {
            ShowScreenPage(AppState.ScreenPage + 1);
            c.Set(c.Col(), 0);
        }
    } else {
        c.Set(c.Col(), c.Row() + 1);
    }
}

void ViewBufferCommand() {
    if (!AppState.BufferPages || AppState.BufferPages->Count() == 0) {
        ShowStatusMessage("Ошибка ! Буфер пуст"_cp);
        return;
    }
    ShowStatusMessage("Для выхода из окна просмотра нажмите - Esc"_cp);
    ShowScreenPage(1);
    AppState.ViewerFirstDraw = 1;
    if (!TProgram::application) return;
    const auto window = std::make_unique<BufferViewWindow>(TRect(0, 1, 80, 19), "Просмотр содержимого буфера"_cp);
    window->helpCtx = hcBufferViewer;
    TProgram::application->ExecView(window.get());
}

// ---------------------------------------------------------------- window

BufferViewWindow::BufferViewWindow(const TRect& bounds, std::string title)
    : TWindow(bounds, std::move(title), wnNoNumber) {
    TScrollBar* bar = StandardScrollBar(this, sbVertical | sbHandleKeyboard);
    bar->options |= ofPostProcess;
    TRect inner = GetExtent();
    inner.Grow(-1, -1);
    Insert(new BufferViewer(inner, nullptr, bar));
}

// ---------------------------------------------------------------- viewer

BufferViewer::BufferViewer(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TScroller(bounds, aHScrollBar, aVScrollBar) {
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
        std::string line(static_cast<std::size_t>(width), ' ');
        if (const std::string* text = RowText(y))
            line.replace(0, std::min(line.size(), text->size()), *text, 0, std::min(line.size(), text->size()));
        WriteAttrStr(0, y, line, color);
    }
    if (AppState.ViewerFirstDraw == 1) {
        AppState.ViewerFirstDraw = 0;
        SetCursor(kViewerFirstDigit, 0);
        ShowCursor();
    }
}

void BufferViewer::HandleEvent(TEvent& event) {
    TScroller::HandleEvent(event);
    switch (event.what) {
    case evMouseDown:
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
            event.what = evCommand;
            event.command = cmClose;
            event.infoPtr = nullptr;
            PutEvent(event);
            break;
        case kbHome: c.Set(kViewerFirstDigit, c.Row()); break;
        case kbEnd: c.Set(kViewerLastDigit, c.Row()); break;
        case kbCtrlHome: c.Set(kViewerFirstDigit, 0); break;
        case kbCtrlEnd: c.Set(kViewerFirstDigit, kLastRow); break;
        case kbUp: ViewerLineUp(*this); break;
        case kbDown: ViewerLineDown(*this); break;
        case kbLeft: LeftStep(*this); break;
        case kbRight: RightStep(*this); break;
        case kbPgUp:
            if (AppState.ScreenPage > 1) ShowScreenPage(AppState.ScreenPage - 1);
            break;
        case kbPgDn:
            if (AppState.ScreenPage + 1 <= LastScreenPage()) ShowScreenPage(AppState.ScreenPage + 1);
            break;
        case kbCtrlPgUp: ShowScreenPage(1); break;
        case kbCtrlPgDn: ShowScreenPage(LastScreenPage()); break;
        default:
            if (event.charCode != 0 && HexDigitValue(event.charCode) >= 0) EnterHexDigit(*this, event.charCode);
            break;
        }
        DrawView();
        ClearEvent(event);
        break;
    }
    case evCommand:
        if (event.command == cmClose && owner && (owner->state & sfModal)) {
            EndModal(cmClose);
            ClearEvent(event);
        }
        break;
    default: break;
    }
}
