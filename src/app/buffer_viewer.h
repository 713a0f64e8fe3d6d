// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer viewer and hex editor: a modal window that shows the buffer as
// a hex dump, one screen page (16 rows of 16 bytes, 256 bytes) at a time,
// and overwrites bytes nibble by nibble as hex digits are typed.
//
// The 16 row texts of the screen page on show live in u.ViewerRows
// (built by FillViewerRows, kept until the next page is built or exit);
// drawing and editing work on them, and every edit goes straight into the
// page bytes as well. BufferLength, LastChunkLen and RunningSum are never
// changed here, and the status panel is not redrawn by an edit.
//
// Row text, 76 characters, columns from 0: a blank, the offset of the row's
// first byte as five hex digits (six from offset 100000 on, the first of
// them in the blank's column), two blanks; the 16 bytes as blank plus two
// digits each, with one more blank between bytes 8 and 9 (digits in columns
// 9-10, 12-13, ... 30-31 and 34-35, ... 55-56); three blanks; the 16 bytes
// as characters in columns 60-75.
#pragma once

#include <cstdint>
#include <string>

#include "tv/scroller.h"
#include "tv/window.h"

struct UnitContext;

// Columns of the first and the last hex digit of a row.
inline constexpr int kViewerFirstDigit = 9;
inline constexpr int kViewerLastDigit = 56;
inline constexpr int kViewerRows = 16;
inline constexpr int kViewerRowLength = 76;

// Help context of the viewer window.
inline constexpr uint16_t hcBufferViewer = 23;

// Command cmViewBuffer: "Ошибка ! Буфер пуст" for a buffer without pages;
// otherwise the hint to leave with Esc, screen page 1, and the viewer window
// run modally until Esc or its close icon.
void ViewBufferCommand(UnitContext& u);

// Builds the 16 row texts of screen page p (from 1) into u.ViewerRows;
// the caller has set ScreenPage to p. The page must lie in the buffer's pages.
void FillViewerRows(UnitContext& u, int p);

// Empties the row texts (also at exit).
void FreeViewerRows(UnitContext& u);

// The row text of 16 bytes at buffer offset `offset`.
std::string ViewerRowText(int32_t offset, const uint8_t* bytes);

// The number of screen pages of the buffer: (BufferLength + 255) div 256,
// never more than its pages hold and at least 1.
int LastScreenPage(UnitContext& u);

// The window: title, the vertical scroll bar on its right edge and the viewer
// inside the frame. No operation of its own.
class BufferViewWindow : public TWindow {
public:
    BufferViewWindow(UnitContext& u, const TRect& bounds, std::string title);
};

// The viewer. Palette of TScroller; the rows are drawn in its colour 1.
class BufferViewer : public TScroller {
public:
    BufferViewer(UnitContext& unit, const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);
    // The row texts from column 0 over blank lines; the first drawing after
    // the window opened puts the cursor at column 9 of row 0 and shows it.
    void Draw() override;
    // Mouse: the cursor follows the pointer over the rows. Keys: cursor and
    // page movement, hex digits; every key is used up and redraws the view.
    // Esc and the close icon end the modal run with cmClose.
    void HandleEvent(TEvent& event) override;
    // Once exposed, the limits (80 by 16) are set again.
    void SetState(uint16_t aState, bool enable) override;

    UnitContext& u;  // the unit whose buffer is on show
};

// Cursor steps of the viewer (on the focused BufferViewer's cursor).
void ViewerLineUp(UnitContext& u, BufferViewer& viewer);
void ViewerLineDown(UnitContext& u, BufferViewer& viewer);
