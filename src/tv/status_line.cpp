// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/status_line.h"

#include <algorithm>

#include "tv/program.h"

namespace {
const std::vector<TStatusItem> kNoItems;
}

TStatusLine::TStatusLine(const TRect& bounds, std::vector<TStatusDef> aDefs) : TView(bounds), defs(std::move(aDefs)) {
    options |= ofPreProcess;
    eventMask |= evBroadcast;
    growMode = gfGrowLoY | gfGrowHiX | gfGrowHiY;
}

const std::vector<TStatusItem>& TStatusLine::Items() const {
    return currentDef < defs.size() ? defs[currentDef].items : kNoItems;
}

// Where each shown item stands: from column 0 on, one blank, the text, one
// blank. An item is laid out when its text fits the width (its closing blank
// may fall off the edge); the first one that does not fit ends the row, so
// every later one is left out too.
std::vector<TStatusLine::Place> TStatusLine::Layout() const {
    std::vector<Place> out;
    int x = 0;
    const auto& items = Items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[i].text.empty()) continue;
        const int l = CStrLen(items[i].text);
        if (x + 1 + l > size.x) break;
        const int width = std::min(l + 2, size.x - x);
        out.push_back({i, x, width});
        x += l + 2;
    }
    return out;
}

void TStatusLine::Draw() {
    WriteChar(0, 0, ' ', 1, size.x);
    const auto& items = Items();
    for (const Place& p : Layout()) {
        const auto& it = items[p.item];
        const bool enabled = CommandEnabled(it.command);
        const bool sel = p.item == pressed;
        const uint8_t normal = enabled ? (sel ? 4 : 1) : (sel ? 5 : 2);
        const uint8_t hot = enabled ? (sel ? 6 : 3) : normal;
        WriteChar(p.x, 0, ' ', normal, p.width);
        WriteCStr(p.x + 1, 0, it.text, normal, hot);
    }
}

// A click reaches an item only on the cells it is drawn on.
int TStatusLine::ItemAt(TPoint local) const {
    if (local.y != 0) return -1;
    for (const Place& p : Layout())
        if (local.x >= p.x && local.x < p.x + p.width) return p.item;
    return -1;
}

void TStatusLine::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    switch (event.what) {
    case evMouseDown: {
        pressed = ItemAt(MakeLocal(event.where));
        DrawView();
        TEvent e = event;
        while (MouseEvent(e, evMouseMove)) {
            const int i = MouseInView(e.where) ? ItemAt(MakeLocal(e.where)) : -1;
            if (i != pressed) {
                pressed = i;
                DrawView();
            }
        }
        const int chosen = pressed;
        pressed = -1;
        DrawView();
        ClearEvent(event);
        if (chosen >= 0 && CommandEnabled(Items()[chosen].command)) {
            TEvent c;
            c.what = evCommand;
            c.command = Items()[chosen].command;
            PutEvent(c);
        }
        break;
    }
    case evKeyDown:
        for (const auto& it : Items()) {
            if (it.keyCode == event.keyCode && CommandEnabled(it.command)) {
                event.what = evCommand;
                event.command = it.command;
                event.infoPtr = nullptr;
                return;
            }
        }
        break;
    case evBroadcast:
        if (event.command == cmCommandSetChanged) DrawView();
        break;
    default: break;
    }
}

void TStatusLine::Update() {
    const uint16_t h = TProgram::application ? TProgram::application->GetHelpCtx() : 0;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (h >= defs[i].min && h <= defs[i].max) {
            if (i != currentDef) {
                currentDef = i;
                DrawView();
            }
            return;
        }
    }
}
