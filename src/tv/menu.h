// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar and its drop-down boxes.
//
// A menu is a list of items; an item issues a command, opens a submenu, or is
// a separator line. Item keys (F3, Alt+T ...) work as shortcuts while the
// menu is closed. An item whose command is disabled is drawn in the disabled
// colours and cannot be chosen, by key, shortcut or mouse. While a menu is
// open its view runs modally in the application, so the application's help
// context is that of the highlighted item. Palette (both views): 1 normal,
// 2 disabled, 3 shortcut letter, 4 selected, 5 selected disabled, 6 selected
// shortcut letter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tv/view.h"

struct TMenu;

struct TMenuItem {
    std::string name;   // CP866 with "~" around the hot letter; empty for a separator
    std::string param;  // key text shown at the right
    uint16_t keyCode = 0;
    uint16_t command = 0;  // 0 for a submenu or separator
    uint16_t helpCtx = hcNoContext;
    std::shared_ptr<TMenu> subMenu;
    bool disabled = false;
    bool IsSeparator() const { return name.empty() && !subMenu; }
};

struct TMenu {
    std::vector<TMenuItem> items;
};

TMenuItem MenuItem(std::string name, uint16_t command, uint16_t keyCode, uint16_t helpCtx, std::string param = {});
TMenuItem SubMenu(std::string name, uint16_t helpCtx, std::vector<TMenuItem> items);
TMenuItem MenuSeparator();

class TMenuBox;

class TMenuView : public TView {
public:
    TMenuView(const TRect& bounds, std::shared_ptr<TMenu> menu, TMenuView* parent);
    TPalette GetPalette() const override { return "\x02\x03\x04\x05\x06\x07"; }
    uint16_t GetHelpCtx() const override;
    // Redraws when the set of enabled commands changes.
    void HandleEvent(TEvent& event) override;
    // True when the item is marked disabled or its command is disabled now.
    static bool ItemDisabled(const TMenuItem& item);
    std::shared_ptr<TMenu> menu;
    TMenuView* parentMenu;
    int selected = -1;

protected:
    // Finds the item whose shortcut key is the event's key, in the whole tree.
    const TMenuItem* FindShortcut(uint16_t keyCode) const;
    int FindHotItem(const TEvent& event, bool plainAllowed) const;
    void Step(int delta);
};

// The one-row bar across the top of the screen.
class TMenuBar : public TMenuView {
public:
    TMenuBar(const TRect& bounds, std::vector<TMenuItem> items);
    void Draw() override;
    // Shortcuts become commands; Alt with a hot letter, F10 (cmMenu) and
    // clicks open the menu (Alt with a letter that several titles share
    // opens the first of them).
    void HandleEvent(TEvent& event) override;
    // The tracking loop while the bar is open; returns the chosen command or 0.
    // A hot letter moves to the next title that carries it after the
    // highlighted one, cycling, so repeated presses of a letter that several
    // titles share visit each of them.
    uint16_t Execute() override;
    int ItemX(int index) const;
    // The title under a point in view coordinates, -1 if none.
    int ItemAt(TPoint local) const;
    // The next title after `after` (cycling, `after` itself last) whose hot
    // letter the key presses; -1 if none.
    int NextHotTitle(const TEvent& event, int after, bool plainAllowed) const;

    int startItem = 0;
    bool startDropped = false;
};

// A drop-down box with a single frame.
class TMenuBox : public TMenuView {
public:
    TMenuBox(const TRect& bounds, std::shared_ptr<TMenu> menu, TMenuView* parent);
    void Draw() override;
    // The tracking loop of the open box: arrows, Enter, hot letters (Alt with
    // a title's letter moves to the next title that carries it), clicks, and
    // a drag begun on a bar title: its release on an item chooses the item,
    // over another title it opens that title's box.
    uint16_t Execute() override;

    // How the box ended besides a chosen command.
    enum Exit { exCommand, exEscape, exLeft, exRight, exCloseAll, exSwitch };
    Exit exitKind = exEscape;
    int switchTo = -1;  // bar item to move to (exSwitch)
    TEvent pushBack;    // a click outside every menu, handed back to the application

    static TRect BoundsFor(const TMenu& menu, TPoint topLeft);

private:
    int ItemAt(TPoint local) const;
};
