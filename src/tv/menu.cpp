// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/menu.h"

#include <algorithm>
#include <memory>

#include "tv/program.h"

// Builds trees of menu items and runs them as modal views: a bar of titles and nested drop-down
// boxes. The bar's HandleEvent stores where to start in startItem and startDropped, then runs its
// own Execute through the owner; that loop in turn runs a box through the application, and a box
// runs its submenus the same way. A box reports its end in exitKind, with switchTo or pushBack
// beside it, and the opener copies these before destroying the box. A chosen command travels up as
// the return value of Execute and is finally posted as a new evCommand event.
TMenuItem MenuItem(std::string name, uint16_t command, uint16_t keyCode, uint16_t helpCtx, std::string param) {
    TMenuItem it;
    it.name = std::move(name);
    it.command = command;
    it.keyCode = keyCode;
    it.helpCtx = helpCtx;
    it.param = std::move(param);
    return it;
}

// The items go into a TMenu held by a shared pointer, so copies of the returned item refer to the
// same submenu. The command stays 0: wherever an item is chosen or tested, subMenu is looked at
// first.
TMenuItem SubMenu(std::string name, uint16_t helpCtx, std::vector<TMenuItem> items) {
    TMenuItem it;
    it.name = std::move(name);
    it.helpCtx = helpCtx;
    it.subMenu = std::make_shared<TMenu>();
    it.subMenu->items = std::move(items);
    return it;
}

// A default item has an empty name and no submenu, which is exactly what IsSeparator tests. A
// command item given an empty name would therefore be treated as a separator too.
TMenuItem MenuSeparator() { return TMenuItem{}; }

// ---------------------------------------------------------------- TMenuView

TMenuView::TMenuView(const TRect& bounds, std::shared_ptr<TMenu> aMenu, TMenuView* parent)
    : TView(bounds), menu(std::move(aMenu)), parentMenu(parent) {
    // HandleEvent depends on this to receive the cmCommandSetChanged broadcast.
    eventMask |= evBroadcast;
}

// Gives the highlighted item's context. With nothing highlighted (selected is -1) or an index
// beyond the list it falls back to the view's own helpCtx.
uint16_t TMenuView::GetHelpCtx() const {
    if (menu && selected >= 0 && selected < static_cast<int>(menu->items.size())) return menu->items[selected].helpCtx;
    return helpCtx;
}

void TMenuView::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (event.what == evBroadcast && event.command == cmCommandSetChanged) DrawView();
}

// For an item with a submenu only its own flag counts; its command is not looked at. An item with
// neither submenu nor command is not reported as disabled, so callers that choose items test for
// command 0 themselves.
bool TMenuView::ItemDisabled(const TMenuItem& item) {
    return item.disabled || (!item.subMenu && item.command != 0 && !CommandEnabled(item.command));
}

namespace {
// Searches depth first in item order and returns the first match. A disabled item is passed over
// rather than ending the search, so a later enabled item with the same key can still be found. The
// keyCode of an item that has a submenu is ignored.
const TMenuItem* FindShortcutIn(const TMenu& m, uint16_t keyCode) {
    for (const auto& it : m.items) {
        if (it.subMenu) {
            if (const TMenuItem* r = FindShortcutIn(*it.subMenu, keyCode)) return r;
        } else if (it.keyCode != 0 && it.keyCode == keyCode && !TMenuView::ItemDisabled(it)) {
            return &it;
        }
    }
    return nullptr;
}
}  // namespace

// Key code 0 stands for "no shortcut" in an item, so it is refused here as well. The pointer
// returned points into the menu's item list and is good only while that list is unchanged.
const TMenuItem* TMenuView::FindShortcut(uint16_t keyCode) const {
    return menu && keyCode ? FindShortcutIn(*menu, keyCode) : nullptr;
}

// Looks at this menu's own items only, not at submenus, and returns the first match. Disabled
// items are found too; the caller decides whether they may be chosen.
int TMenuView::FindHotItem(const TEvent& event, bool plainAllowed) const {
    if (!menu) return -1;
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const auto& it = menu->items[i];
        if (!it.IsSeparator() && HotKeyMatches(HotKeyOf(it.name), event, plainAllowed)) return static_cast<int>(i);
    }
    return -1;
}

// Moves the highlight by delta, wrapping at both ends and passing over separators but not over
// disabled items. With four items and nothing selected, delta 1 starts from -1 and lands on 0,
// while delta -1 starts from 4 and lands on 3. At most n items are tried, so a menu of separators
// alone ends the loop and leaves selected as it was.
void TMenuView::Step(int delta) {
    const int n = static_cast<int>(menu->items.size());
    if (n == 0) return;
    int i = selected < 0 ? (delta > 0 ? -1 : n) : selected;
    for (int k = 0; k < n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added n: from 0 with
        // delta -1 and n = 4 this gives (-1 + 4) % 4 = 3.
        i = ((i + delta) % n + n) % n;
        if (!menu->items[i].IsSeparator()) {
            selected = i;
            return;
        }
    }
}

// ---------------------------------------------------------------- TMenuBar

TMenuBar::TMenuBar(const TRect& bounds, std::vector<TMenuItem> items)
    : TMenuView(bounds, std::make_shared<TMenu>(), nullptr) {
    // The base class was given an empty TMenu, filled only now; the bar's other methods use menu
    // without a null test.
    menu->items = std::move(items);
    growMode = gfGrowHiX;
    // Lets the bar see keys before the focused view does, so shortcuts work whichever view has the
    // focus.
    options |= ofPreProcess;
}

// Column where the title's highlighted area begins; the text itself starts one column later. Each
// title takes its visible length plus a blank on either side, so after "~F~ile" at column 1 the
// next one begins at 1 + 4 + 2 = 7. Draw and ItemAt both rely on this, which keeps clicks in step
// with the picture.
int TMenuBar::ItemX(int index) const {
    int x = 1;
    for (int i = 0; i < index && i < static_cast<int>(menu->items.size()); ++i) x += CStrLen(menu->items[i].name) + 2;
    return x;
}

// Counting k from 1 to n puts the starting title last: with five titles and after = 3 the order is
// 4, 0, 1, 2, 3. An after of -1 begins at title 0. On an empty bar the loop does not run, so there
// is no division by zero.
int TMenuBar::NextHotTitle(const TEvent& event, int after, bool plainAllowed) const {
    const int n = static_cast<int>(menu->items.size());
    for (int k = 1; k <= n; ++k) {
        const int i = ((after + k) % n + n) % n;
        const auto& it = menu->items[i];
        if (!it.IsSeparator() && HotKeyMatches(HotKeyOf(it.name), event, plainAllowed)) return i;
    }
    return -1;
}

int TMenuBar::ItemAt(TPoint local) const {
    if (local.y != 0) return -1;
    for (int i = 0; i < static_cast<int>(menu->items.size()); ++i) {
        const int x = ItemX(i);
        if (local.x >= x && local.x < x + CStrLen(menu->items[i].name) + 2) return i;
    }
    return -1;
}

void TMenuBar::Draw() {
    WriteChar(0, 0, ' ', 1, size.x);
    for (int i = 0; i < static_cast<int>(menu->items.size()); ++i) {
        const auto& it = menu->items[i];
        const bool sel = i == selected;
        const bool off = ItemDisabled(it);
        const uint8_t normal = off ? (sel ? 5 : 2) : (sel ? 4 : 1);
        // A disabled title shows its hot letter in the same colour as the rest of its text.
        const uint8_t hot = off ? normal : (sel ? 6 : 3);
        const int x = ItemX(i);
        WriteChar(x, 0, ' ', normal, CStrLen(it.name) + 2);
        WriteCStr(x + 1, 0, it.name, normal, hot);
    }
}

void TMenuBar::HandleEvent(TEvent& event) {
    // Runs the bar modally and returns only when the menu has closed. The command is posted as a
    // new event, so it goes through the normal dispatch instead of being handled inside this call.
    auto run = [&]() {
        const uint16_t c = owner ? owner->ExecView(this) : 0;
        if (c != 0 && CommandEnabled(c)) {
            TEvent e;
            e.what = evCommand;
            e.command = c;
            PutEvent(e);
        }
    };
    switch (event.what) {
    case evMouseDown:
        if (MouseInView(event.where)) {
            const int i = ItemAt(MakeLocal(event.where));
            // A click on a blank part of the bar highlights the first title without dropping its
            // box.
            startItem = i < 0 ? 0 : i;
            startDropped = i >= 0;
            ClearEvent(event);
            run();
        }
        break;
    case evKeyDown: {
        // The event is rewritten in place and not cleared, so it goes on to the other views as a
        // command. Shortcuts are tried before the hot letters of the titles.
        if (const TMenuItem* sc = FindShortcut(event.keyCode)) {
            if (CommandEnabled(sc->command)) {
                event.what = evCommand;
                event.command = sc->command;
                event.infoPtr = nullptr;
            }
            break;
        }
        // Plain letters are not accepted while the bar is closed; they belong to the focused view.
        const int i = FindHotItem(event, false);
        if (i >= 0) {
            startItem = i;
            startDropped = true;
            ClearEvent(event);
            run();
        }
        break;
    }
    case evCommand:
        if (event.command == cmMenu) {
            startItem = 0;
            startDropped = false;
            ClearEvent(event);
            run();
        }
        break;
    default: TMenuView::HandleEvent(event); break;
    }
}

// Alternates between two states: walking along the titles, and running the box of the current one.
// The dropped flag survives a move to another title, so Left and Right from an open box open the
// neighbour's box at once. Esc in a box only clears the flag; a second Esc leaves the bar.
uint16_t TMenuBar::Execute() {
    const int n = static_cast<int>(menu->items.size());
    if (n == 0) return 0;
    int cur = std::clamp(startItem, 0, n - 1);
    bool dropped = startDropped;
    uint16_t result = 0;
    // A submenu is only marked here and opens on the next pass of the loop. A disabled item, or
    // one without a command, changes nothing and the bar stays active.
    auto choose = [&](int i, bool& done) {
        const auto& it = menu->items[i];
        if (it.subMenu)
            dropped = true;
        else if (!ItemDisabled(it) && it.command) {
            result = it.command;
            done = true;
        }
    };
    bool done = false;
    while (!done) {
        selected = cur;
        DrawView();
        const auto& item = menu->items[cur];
        if (dropped && item.subMenu) {
            const TRect r = TMenuBox::BoundsFor(*item.subMenu, MakeGlobal({ItemX(cur), 1}));
            auto box = std::make_unique<TMenuBox>(r, item.subMenu, this);
            const uint16_t c = TProgram::application->ExecView(box.get());
            // These must be copied before the reset, which destroys the box that holds them.
            const TMenuBox::Exit kind = box->exitKind;
            const int switchTo = box->switchTo;
            const TEvent pushBack = box->pushBack;
            box.reset();
            switch (kind) {
            case TMenuBox::exCommand:
                result = c;
                done = true;
                break;
            case TMenuBox::exEscape: dropped = false; break;
            // Adding n - 1 steps back by one without going negative: with five titles, 0 becomes 4
            // % 5 = 4.
            case TMenuBox::exLeft: cur = (cur + n - 1) % n; break;
            case TMenuBox::exRight: cur = (cur + 1) % n; break;
            case TMenuBox::exSwitch: cur = switchTo; break;
            case TMenuBox::exCloseAll:
                // Holds a press on the bar that closed the box. Put back, it reaches HandleEvent
                // after this loop has ended and opens the menu anew at that spot.
                if (pushBack.what != evNothing) {
                    TEvent e = pushBack;
                    PutEvent(e);
                }
                done = true;
                break;
            }
            continue;
        }
        TEvent e;
        GetEvent(e);
        if (e.what == evKeyDown) {
            switch (e.keyCode) {
            case kbLeft: cur = (cur + n - 1) % n; break;
            case kbRight: cur = (cur + 1) % n; break;
            case kbDown:
            case kbEnter: choose(cur, done); break;
            case kbEsc:
            case kbF10: done = true; break;
            default: {
                // While the bar is active it takes the keyboard, so a plain letter works as well
                // as one with Alt.
                const int i = NextHotTitle(e, cur, true);
                if (i >= 0) {
                    cur = i;
                    choose(i, done);
                }
                break;
            }
            }
        } else if (e.what == evMouseDown) {
            if (MouseInView(e.where)) {
                const int i = ItemAt(MakeLocal(e.where));
                if (i >= 0) {
                    cur = i;
                    choose(i, done);
                }
            } else {
                done = true;
            }
        }
    }
    // With no selection the bar draws without a highlight and GetHelpCtx returns the bar's own
    // context again.
    selected = -1;
    DrawView();
    return result;
}

// ---------------------------------------------------------------- TMenuBox

TMenuBox::TMenuBox(const TRect& bounds, std::shared_ptr<TMenu> aMenu, TMenuView* parent)
    : TMenuView(bounds, std::move(aMenu), parent) {
    state |= sfShadow;
    // Highlights the first item that is not a separator; selected stays -1 if there is none.
    Step(1);
}

// The width is that of the widest item, at least 10: two columns beside the name, two more with a
// key text, two for a submenu arrow and two for the frame. "~O~pen" with "F3" needs 4 + 2 + 2 + 2
// + 2 = 12. The height is one row per item plus the frame.
TRect TMenuBox::BoundsFor(const TMenu& m, TPoint topLeft) {
    int w = 10;
    for (const auto& it : m.items) {
        int l = CStrLen(it.name) + 2;
        if (!it.param.empty()) l += CStrLen(it.param) + 2;
        if (it.subMenu) l += 2;
        w = std::max(w, l + 2);
    }
    const int h = static_cast<int>(m.items.size()) + 2;
    TRect r(topLeft.x, topLeft.y, topLeft.x + w, topLeft.y + h);
    // The right edge is corrected first and the left edge second, so a box wider than the screen
    // starts at column 0.
    if (r.b.x > kScreenWidth) r.Move(kScreenWidth - r.b.x, 0);
    if (r.a.x < 0) r.Move(-r.a.x, 0);
    if (r.b.y > kScreenHeight - 1) r.Move(0, std::max(0, kScreenHeight - 1 - r.b.y) - 0);
    if (r.a.y < 0) r.Move(0, -r.a.y);
    return r;
}

// Row 0 is the frame, so item i is on row i + 1. The frame and separators give -1; disabled items
// are still reported.
int TMenuBox::ItemAt(TPoint local) const {
    const int i = local.y - 1;
    if (local.x < 1 || local.x >= size.x - 1 || i < 0 || i >= static_cast<int>(menu->items.size())) return -1;
    return menu->items[i].IsSeparator() ? -1 : i;
}

void TMenuBox::Draw() {
    const int w = size.x;
    WriteChar(0, 0, 0xDA, 1, 1);
    WriteChar(1, 0, 0xC4, 1, w - 2);
    WriteChar(w - 1, 0, 0xBF, 1, 1);
    for (int i = 0; i < static_cast<int>(menu->items.size()); ++i) {
        const auto& it = menu->items[i];
        const int y = i + 1;
        if (it.IsSeparator()) {
            WriteChar(0, y, 0xC3, 1, 1);
            WriteChar(1, y, 0xC4, 1, w - 2);
            WriteChar(w - 1, y, 0xB4, 1, 1);
            continue;
        }
        const bool sel = i == selected;
        const bool off = ItemDisabled(it);
        const uint8_t normal = off ? (sel ? 5 : 2) : (sel ? 4 : 1);
        const uint8_t hot = off ? normal : (sel ? 6 : 3);
        WriteChar(0, y, 0xB3, 1, 1);
        WriteChar(w - 1, y, 0xB3, 1, 1);
        WriteChar(1, y, ' ', normal, w - 2);
        WriteCStr(2, y, it.name, normal, hot);
        // The key text ends one blank before the frame: in a box 12 wide, "F3" starts at 12 - 2 -
        // 2 = 8. An item with a submenu shows the arrow instead of its key text.
        if (it.subMenu)
            WriteChar(w - 3, y, 0x10, normal, 1);  // ►
        else if (!it.param.empty())
            WriteStr(w - 2 - CStrLen(it.param), y, it.param, normal);
    }
    const int h = size.y;
    WriteChar(0, h - 1, 0xC0, 1, 1);
    WriteChar(1, h - 1, 0xC4, 1, w - 2);
    WriteChar(w - 1, h - 1, 0xD9, 1, 1);
}

// Runs until the box is left, setting exitKind before each return; the result is nonzero only for
// a chosen command. The variable bar is set only for a box hanging directly from the bar, whereas
// rootBar is found from any depth.
uint16_t TMenuBox::Execute() {
    auto* bar = dynamic_cast<TMenuBar*>(parentMenu);
    // The bar at the root of this chain of boxes, for Alt+letter switching.
    TMenuView* root = parentMenu;
    while (root && root->parentMenu) root = root->parentMenu;
    auto* rootBar = dynamic_cast<TMenuBar*>(root);

    // Chooses item i: ends the box with a command, or runs the submenu's box and turns its outcome
    // into one for this box.
    auto open = [&](int i, uint16_t& cmd) -> bool {  // true when the box ends
        const auto& it = menu->items[i];
        if (!it.subMenu) {
            if (ItemDisabled(it) || it.command == 0) return false;
            exitKind = exCommand;
            cmd = it.command;
            return true;
        }
        // The child overlaps this box by three columns and has its top frame on the chosen item's
        // row, before BoundsFor shifts it.
        const TRect r = BoundsFor(*it.subMenu, {origin.x + size.x - 3, origin.y + i + 1});
        auto box = std::make_unique<TMenuBox>(r, it.subMenu, this);
        const uint16_t c = TProgram::application->ExecView(box.get());
        const Exit kind = box->exitKind;
        const int sw = box->switchTo;
        const TEvent pb = box->pushBack;
        box.reset();
        DrawView();
        // Esc and Left close only the child, and this box carries on. The other outcomes are
        // copied into this box and end it too, so they pass up through the chain until they reach
        // the bar.
        switch (kind) {
        case exCommand:
            exitKind = exCommand;
            cmd = c;
            return true;
        case exEscape:
        case exLeft: return false;
        case exRight:
            if (rootBar) {
                exitKind = exRight;
                return true;
            }
            return false;
        case exCloseAll:
            exitKind = exCloseAll;
            pushBack = pb;
            return true;
        case exSwitch:
            exitKind = exSwitch;
            switchTo = sw;
            return true;
        }
        return false;
    };

    uint16_t cmd = 0;
    bool dragged = false;  // the button has been held down inside the box
    for (;;) {
        DrawView();
        TEvent e;
        GetEvent(e);
        if (e.what == evKeyDown) {
            switch (e.keyCode) {
            case kbUp: Step(-1); continue;
            case kbDown: Step(1); continue;
            case kbHome:
                // From no selection, Step(1) finds the first usable line and, for End, Step(-1)
                // the last.
                selected = -1;
                Step(1);
                continue;
            case kbEnd:
                selected = -1;
                Step(-1);
                continue;
            case kbEnter:
                if (selected >= 0 && open(selected, cmd)) return cmd;
                continue;
            case kbEsc: exitKind = exEscape; return 0;
            case kbF10: exitKind = exCloseAll; return 0;
            // Left moves to the previous title only from a box directly under the bar; deeper down
            // it just closes this submenu.
            case kbLeft: exitKind = bar ? exLeft : exEscape; return 0;
            case kbRight:
                if (selected >= 0 && menu->items[selected].subMenu) {
                    if (open(selected, cmd)) return cmd;
                } else if (rootBar) {
                    exitKind = exRight;
                    return 0;
                }
                continue;
            default: break;
            }
            // A key without a character, such as Alt with a letter, is tried on the bar's titles
            // first, so a title wins over an item of this box with the same letter.
            if (rootBar && e.charCode == 0) {
                const int i = rootBar->NextHotTitle(e, rootBar->selected, false);
                if (i >= 0) {
                    exitKind = exSwitch;
                    switchTo = i;
                    return 0;
                }
            }
            const int i = FindHotItem(e, true);
            if (i >= 0) {
                selected = i;
                DrawView();
                if (open(i, cmd)) return cmd;
            }
        } else if (e.what & (evMouseDown | evMouseMove | evMouseUp)) {
            // Without a button held, moving the mouse does not change the highlight.
            if (e.what == evMouseMove && !e.buttons) continue;
            if (e.what == evMouseUp) {
                // The end of a drag begun on a bar title (a press inside the
                // box follows its own release below): an item chooses, the
                // bar keeps the box open, anywhere else closes the menu after
                // the mouse has been through the box.
                const int i = MouseInView(e.where) ? ItemAt(MakeLocal(e.where)) : -1;
                if (i >= 0) {
                    selected = i;
                    DrawView();
                    if (open(i, cmd)) return cmd;
                } else if (dragged && !MouseInView(e.where) && !(rootBar && rootBar->MouseInView(e.where))) {
                    exitKind = exCloseAll;
                    return 0;
                }
                dragged = false;
                continue;
            }
            if (e.what == evMouseMove && rootBar && rootBar->MouseInView(e.where)) {
                // Dragged along the bar onto another title: its box instead.
                const int t = rootBar->ItemAt(rootBar->MakeLocal(e.where));
                if (t >= 0 && t != rootBar->selected) {
                    exitKind = exSwitch;
                    switchTo = t;
                    return 0;
                }
                continue;
            }
            if (MouseInView(e.where)) {
                if (e.what == evMouseMove) dragged = true;
                const int i = ItemAt(MakeLocal(e.where));
                // Over the frame or a separator the last highlight is kept.
                if (i >= 0) selected = i;
                if (e.what == evMouseDown) {
                    // Choose on release inside the same item.
                    DrawView();
                    TEvent up;
                    // Follows the mouse until the button is released; the release ends up in up
                    // and is consumed here, so the evMouseUp branch above does not see it.
                    while (MouseEvent(up, evMouseMove)) {
                        if (MouseInView(up.where)) {
                            const int j = ItemAt(MakeLocal(up.where));
                            if (j >= 0 && j != selected) {
                                selected = j;
                                DrawView();
                            }
                        }
                    }
                    // The highlight has followed the drag, so the item under the release is the
                    // one chosen. The test for selected >= 0 matters because ItemAt also gives -1
                    // off the items, which would match an empty selection.
                    if (MouseInView(up.where) && selected >= 0 && ItemAt(MakeLocal(up.where)) == selected) {
                        if (open(selected, cmd)) return cmd;
                    }
                }
            } else if (e.what == evMouseDown) {
                exitKind = exCloseAll;
                // Only a press on the bar is handed back. A press anywhere else outside the box
                // closes the menu and goes no further.
                if (rootBar && rootBar->MouseInView(e.where)) pushBack = e;
                return 0;
            }
        }
    }
}
