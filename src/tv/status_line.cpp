#include "tv/status_line.h"

#include "tv/program.h"

namespace {
const std::vector<TStatusItem> kNoItems;
}

TStatusLine::TStatusLine(const TRect& bounds, std::vector<TStatusDef> aDefs)
    : TView(bounds), defs(std::move(aDefs)) {
    options |= ofPreProcess;
    eventMask |= evBroadcast;
    growMode = gfGrowLoY | gfGrowHiX | gfGrowHiY;
}

const std::vector<TStatusItem>& TStatusLine::Items() const {
    return currentDef < defs.size() ? defs[currentDef].items : kNoItems;
}

void TStatusLine::Draw() {
    WriteChar(0, 0, ' ', 1, size.x);
    int x = 0;
    const auto& items = Items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const auto& it = items[i];
        if (it.text.empty()) continue;
        const bool enabled = CommandEnabled(it.command);
        const bool sel = i == pressed;
        const uint8_t normal = enabled ? (sel ? 4 : 1) : (sel ? 5 : 2);
        const uint8_t hot = enabled ? (sel ? 6 : 3) : normal;
        const int l = CStrLen(it.text);
        if (x + l + 2 > size.x) break;
        WriteChar(x, 0, ' ', normal, l + 2);
        WriteCStr(x + 1, 0, it.text, normal, hot);
        x += l + 2;
    }
}

int TStatusLine::ItemAt(TPoint local) const {
    if (local.y != 0) return -1;
    int x = 0;
    const auto& items = Items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[i].text.empty()) continue;
        const int l = CStrLen(items[i].text) + 2;
        if (local.x >= x && local.x < x + l) return i;
        x += l;
    }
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
            if (i != pressed) { pressed = i; DrawView(); }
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
    default:
        break;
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
