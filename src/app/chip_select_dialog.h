// SPDX-License-Identifier: GPL-3.0-or-later
// The chip selection dialog "Выбор микросхемы", by type and by part base.
// The change of the current chip that it leads to is ApplyChip
// (ops/select_chip.h); the part base lookup is FindChipByKey (chips/catalogue.h).
//
// The left list shows groups (runs of chips of one family, or runs of base
// entries of one maker), the right list the entries of the focused group.
// Moving in the group list shows another group and makes its first entry
// the selection; moving in the entry list makes the focused entry the
// selection. Both lists are built afresh for each opening from the catalogue
// and released with the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tv/dialog.h"
#include "tv/list_viewer.h"

struct UnitContext;

// Broadcasts between the dialog's views.
enum : uint16_t {
    cmGroupFocused = 74,  // infoPtr: the focused group's first EntryNode
    cmEntryFocused = 75,  // infoPtr: the focused entry's Number (uint16_t)
};

// One entry of a group: a chip number (by type) or a base entry number (by base).
struct EntryNode {
    std::string Text;  // CP866
    uint16_t Number = 0;
    std::unique_ptr<EntryNode> Next;
};

struct GroupNode {
    std::string Title;  // CP866
    std::unique_ptr<EntryNode> Entries;
    std::unique_ptr<GroupNode> Next;
};

// Each makes one node in front of Next, copying the text.
std::unique_ptr<EntryNode> NewEntryNode(const std::string& text, uint16_t number, std::unique_ptr<EntryNode> next);
std::unique_ptr<GroupNode> NewGroupNode(const std::string& title, std::unique_ptr<EntryNode> entries,
                                        std::unique_ptr<GroupNode> next);

// The two-level lists of the catalogue: every run of consecutive chips of
// one family is a group titled by the family (the unnamed families 7 to 9
// as "Сем-во 7" ...), every run of consecutive base entries of one maker
// a group titled by the maker. File order throughout; none for an empty table.
std::unique_ptr<GroupNode> BuildTypeGroups(UnitContext& u);
std::unique_ptr<GroupNode> BuildBaseGroups(UnitContext& u);

// The group title of a family code.
std::string GroupTitleOfFamily(uint8_t family);

// The state of the open dialog (the number of the focused entry, and where
// the dialog finds it on opening) is the unit's SelectedEntry,
// PreselectedGroup and PreselectedEntry.

// The group list; it owns the whole two-level list and releases it.
// FocusItem broadcasts cmGroupFocused to the owner. GetText: the title.
class GroupListBox : public TListViewer {
public:
    GroupListBox(const TRect& bounds, TScrollBar* vScrollBar, std::unique_ptr<GroupNode> groups);
    void FocusItem(int item) override;
    std::string GetText(int item, int maxLen) override;
    const GroupNode* Group(int item) const;
    static int CountOf(const GroupNode* groups);

private:
    std::unique_ptr<GroupNode> groups;
};

// The entry list over one group's chain (owned by the group list). On
// cmGroupFocused it shows the chain of the event and focuses its first
// entry; FocusItem broadcasts cmEntryFocused to the owner. GetText: the text.
class EntryListBox : public TListViewer {
public:
    EntryListBox(const TRect& bounds, TScrollBar* vScrollBar, EntryNode* entries);
    void HandleEvent(TEvent& event) override;
    void FocusItem(int item) override;
    std::string GetText(int item, int maxLen) override;
    EntryNode* Entry(int item) const;
    static int CountOf(const EntryNode* entries);

private:
    EntryNode* entries;
};

// The dialog: 45 x 18, centred, help context 2. byBase picks the base-mode
// layout (wider group list, "~Ф~ирма"); otherwise the type-mode layout
// ("~Т~ип"). The preselection is the first entry whose Number is
// SelectedEntry (group and entry 0 when none is); SelectedEntry itself keeps
// its value until the operator moves. On cmEntryFocused it takes the number
// into SelectedEntry.
class ChipSelectDialog : public TDialog {
public:
    ChipSelectDialog(UnitContext& unit, std::unique_ptr<GroupNode> groups, bool byBase);
    void HandleEvent(TEvent& event) override;

    UnitContext& u;

    GroupListBox* groupList = nullptr;
    EntryListBox* entryList = nullptr;
};

// The routines of cmSelectChip and cmSelectChipByBase.
void SelectChipByType(UnitContext& u);
void SelectChipByBase(UnitContext& u);
