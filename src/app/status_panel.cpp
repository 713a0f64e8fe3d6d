// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_panel.h"

#include <string>

#include "core/unit.h"
#include "text/cp866.h"
#include "text/hex_digits.h"

namespace {

// Upper-case hex digits, zero-filled to `digits`; a value that needs more
// shows them all (a buffer of 16 MiB is 1000000), so no value is cut.
std::string Hex(uint32_t value, int digits) { return HexDigitsAtLeast(value, digits); }

}  // namespace

// ---------------------------------------------------------------- StatusPanel

StatusPanel::StatusPanel(UnitContext& unit, const TRect& bounds) : TView(bounds), u(unit) {
    growMode = gfGrowHiX | gfGrowHiY;
    options |= ofFramed;
    // HandleEvent waits for cmPanelRedraw, which is a broadcast, and a Turbo Vision view does not
    // receive broadcasts unless its mask asks for them.
    eventMask |= evBroadcast;
}

StatusPanel::~StatusPanel() {
    // The comparison keeps the name of another panel that may have been registered since.
    if (u.StatusPanelView == this) u.StatusPanelView = nullptr;
}

// Repaints the whole panel from the unit's current fields; nothing is cached but the converted
// labels. The base draws first, as it fills the background that the items are then written on.
void StatusPanel::Draw() {
    TView::Draw();
    const UnitContext& s = u;
    static const std::string kDevice = "<  Устройство  >"_cp;
    static const std::string kVertan = " < ВЕРТАН > "_cp;
    static const std::string kChip = "Микросхема"_cp;
    static const std::string kRange = "Адрес (нач,кон)"_cp;
    static const std::string kSum = "Контр.сумма/ид."_cp;
    static const std::string kVoltage = "Напр. прогр."_cp;
    static const std::string kAlgorithm = "Алгоритм "_cp;
    static const std::string kFile = "<   Файл   >"_cp;
    static const std::string kInput = "Входной "_cp;
    static const std::string kOutput = "Выходной"_cp;
    static const std::string kFormat = "Начало/Формат "_cp;
    static const std::string kSize = "Размер буфера"_cp;
    static const std::string kPort = "Посл. порт"_cp;
    static const std::string kMessage = "Cообщение >>>"_cp;  // Latin capital C

    WriteStr(12, 0, kDevice, 3);
    WriteStr(33, 0, kVertan, 5);
    WriteStr(4, 1, kChip, 2);
    WriteStr(20, 1, s.ChipName, 6);
    WriteStr(4, 2, kRange, 2);
    WriteStr(4, 3, kSum, 2);
    WriteStr(20, 2, Hex(static_cast<uint32_t>(s.RangeStart), 5), 6);
    WriteStr(28, 2, Hex(static_cast<uint32_t>(s.RangeEnd), 5), 6);
    WriteStr(20, 3, Hex(s.RunningSum, 4), 6);
    // The bytes stand at columns 28, 31 and 34. A zero byte leaves its place empty and does not
    // shift the others.
    for (int i = 0; i < 3; ++i)
        if (s.IdBytes[i] != 0) WriteStr(28 + 3 * i, 3, Hex(s.IdBytes[i], 2), 6);
    WriteStr(4, 5, kVoltage, 2);
    WriteStr(4, 4, kAlgorithm, 2);
    WriteStr(20, 5, s.VppText + s.VccText, 6);
    WriteStr(20, 4, s.AlgorithmText, 6);
    WriteStr(50, 0, kFile, 3);
    WriteStr(44, 1, kInput, 2);
    WriteStr(44, 2, kOutput, 2);
    WriteStr(60, 1, s.InputFileName.substr(0, 25), 6);
    WriteStr(60, 2, s.OutputFileName.substr(0, 25), 6);
    WriteStr(44, 3, kFormat, 2);
    WriteStr(68, 3, s.FormatText, 6);
    WriteStr(60, 3, Hex(static_cast<uint32_t>(s.FileOffset), 5), 6);
    WriteStr(44, 4, kSize, 2);
    WriteStr(60, 4, Hex(static_cast<uint32_t>(s.BufferLength), 5), 6);
    // The hex viewer pages up to the buffer end rounded up to 256 bytes.
    const int32_t len = s.BufferLength;
    // ViewerLast is the last address itself, not a count: a length of 1000 gives 1023, 512 gives
    // 511 and an empty buffer gives -1. It is written here, so a changed BufferLength reaches it
    // only with the next draw.
    u.ViewerLast = (len % 256 > 0) ? (len / 256 + 1) * 256 - 1 : len - 1;
    WriteStr(14, 6, s.PacketText, 3);
    WriteStr(44, 5, kPort, 2);
    std::string port = s.PortIndex == 0 ? "COM1" : "COM2";
    if (s.TurboMode == 1) port += "-TURBO";
    WriteStr(60, 5, port, 6);
    WriteStr(4, 7, kMessage, 3);
    // The panel is 78 columns wide inside the frame, so 58 remain from column 20, the width
    // PortProblemText fits its text to.
    WriteStr(20, 7, s.MessageText, 7);
}

void StatusPanel::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (event.what == evBroadcast && event.command == cmPanelRedraw) DrawView();
    // Must stay last, since the test above still needs the event's type and command.
    ClearEvent(event);
}

// ---------------------------------------------------------------- ParamWindow

ParamWindow::ParamWindow(UnitContext& u, const TRect& bounds, std::string title, int16_t number)
    : TWindow(bounds, std::move(title), number), u_(u) {
    TRect r = GetExtent();
    // One cell on each side is left to the frame: a window of 80 x 10 gives a panel of 78 x 8,
    // just enough for rows 0 to 7 of Draw.
    r.Grow(-1, -1);
    auto* panel = new StatusPanel(u, r);
    u.StatusPanelView = panel;
    Insert(panel);
    // Clearing the flags takes away moving, resizing, closing and zooming.
    flags = 0;
}

ParamWindow::~ParamWindow() {
    if (u_.ParamWindow == this) u_.ParamWindow = nullptr;
}

// Ten rows starting at desktop row 13 end at row 22, the last one between the menu bar and the
// status line of a 25-row screen. The name in the unit is set here and not in the constructor; the
// caller takes over the window by inserting it.
ParamWindow* MakeParamWindow(UnitContext& u) {
    TRect r(0, 0, 80, 10);
    r.Move(0, 13);
    auto* w = new ParamWindow(u, r, "Параметры"_cp, wnNoNumber);
    u.ParamWindow = w;
    return w;
}

// ---------------------------------------------------------------- BusyView / BusyWindow

BusyView::BusyView(UnitContext& unit, const TRect& bounds) : TView(bounds), u(unit) {
    growMode = gfGrowHiX | gfGrowHiY;
    options |= ofFramed;
}

void BusyView::Draw() {
    TView::Draw();
    static const std::string kBusy = " Выполняется операция "_cp;
    WriteStr(2, 2, kBusy + u.OperationName, 6);
    // The 32 cells match kBarCells. ScreenOperator writes the bar straight to the console at
    // kBarColumn and kBarRow, so the window's position, this offset and those constants must
    // change together. Drawing this view again paints the empty track over the bar.
    WriteChar(3, 5, 0xB1, 7, 32);  // ▒ track under the progress bar
}

BusyWindow::BusyWindow(UnitContext& u, const TRect& bounds, std::string title, int16_t number)
    : TWindow(bounds, std::move(title), number), u_(u) {
    TRect r = GetExtent();
    r.Grow(-1, -1);
    Insert(new BusyView(u, r));
}

BusyWindow::~BusyWindow() {
    // Cleared only if it still names this window, so a later progress window keeps its entry.
    if (u_.ProgressWindow == this) u_.ProgressWindow = nullptr;
}
