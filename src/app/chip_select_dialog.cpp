// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/chip_select_dialog.h"

#include <algorithm>
#include <memory>

#include "app/messages.h"
#include "chips/catalogue.h"
#include "core/unit.h"
#include "ops/select_chip.h"
#include "text/cp866.h"
#include "text/trim.h"
#include "tv/program.h"
#include "tv/scroll_bar.h"

namespace {

// Lets the operator pick a chip from two linked lists, groups on the left and the entries of the
// focused group on the right. A catalogue table is first turned into a chain of GroupNode, each
// owning its chain of EntryNode. Focusing a group broadcasts its entries to the entry list, which
// focuses its first line and broadcasts that entry's number, which the dialog stores in
// u.SelectedEntry. The two select routines set u.SelectedEntry before the dialog opens, for the
// preselection, and read it back after it closes.
constexpr uint16_t kChipSelectHelpCtx = 2;

// Builds the groups of a table numbered 1 .. count, walking it backwards
// and prepending so that the chains come out in file order. key(k) tells
// the runs apart, title(k) names the group of entry k, text(k) is the line.
template <typename Key, typename Title, typename Text>
std::unique_ptr<GroupNode> BuildGroups(int count, Key key, Title title, Text text) {
    // Leaves before entry `count` is read, so an empty table gives a null chain.
    if (count <= 0) return nullptr;
    std::unique_ptr<GroupNode> groups;
    auto entries = NewEntryNode(text(count), static_cast<uint16_t>(count), nullptr);
    auto current = key(count);
    int first = count;  // an entry of the run being built, for its title
    for (int k = count - 1; k >= 1; --k) {
        // Just neighbouring entries with equal keys are joined: keys 1, 1, 2, 1 give three groups,
        // holding entries 1-2, 3 and 4. A key that returns later in the table opens a group of its
        // own.
        if (key(k) == current) {
            entries = NewEntryNode(text(k), static_cast<uint16_t>(k), std::move(entries));
            first = k;
            continue;
        }
        // The finished run is closed before `entries` starts the next one; `first` still points
        // into the finished run, so the title is the right one.
        groups = NewGroupNode(title(first), std::move(entries), std::move(groups));
        entries = NewEntryNode(text(k), static_cast<uint16_t>(k), nullptr);
        current = key(k);
        first = k;
    }
    // The run still open when the loop ends is the first one of the table, so it becomes the head
    // of the chain.
    return NewGroupNode(title(first), std::move(entries), std::move(groups));
}

// Runs the dialog on the desktop; the closing command, or cmCancel when no
// dialog could be made.
uint16_t RunChipDialog(UnitContext& u, std::unique_ptr<GroupNode> groups, bool byBase) {
    // On this early return the groups are freed with the parameter. u.SelectedEntry keeps the
    // caller's value.
    if (!TProgram::application || !TProgram::deskTop) return cmCancel;
    // The group list releases the two-level list when the dialog goes.
    auto d = TProgram::application->ValidView(std::make_unique<ChipSelectDialog>(u, std::move(groups), byBase));
    if (!d) return cmCancel;
    // The dialog and both chains are destroyed on return; the choice outlives them because it is
    // kept in u.
    return TProgram::deskTop->ExecView(d.get());
}

}  // namespace

// Takes over `next` and copies the text, so a chain does not depend on the catalogue's strings
// once built.
std::unique_ptr<EntryNode> NewEntryNode(const std::string& text, uint16_t number, std::unique_ptr<EntryNode> next) {
    auto node = std::make_unique<EntryNode>();
    node->Text = text;
    node->Number = number;
    node->Next = std::move(next);
    return node;
}

std::unique_ptr<GroupNode> NewGroupNode(const std::string& title, std::unique_ptr<EntryNode> entries,
                                        std::unique_ptr<GroupNode> next) {
    auto node = std::make_unique<GroupNode>();
    node->Title = title;
    node->Entries = std::move(entries);
    node->Next = std::move(next);
    return node;
}

std::string GroupTitleOfFamily(uint8_t family) {
    std::string name = FamilyName(family);
    // Families 7 to 9 are loaded but have no name of their own; the title
    // keeps its number within the nine columns the group list shows.
    if (name.empty()) name = "Сем-во "_cp + std::to_string(family);
    return name;
}

std::unique_ptr<GroupNode> BuildTypeGroups(UnitContext& u) {
    // The clamp keeps a bad count from leading the walk outside the table.
    const int count = std::clamp<int>(u.ChipCount, 0, kMaxChips);
    if (!u.Cat) return nullptr;
    const Catalogue& cat = *u.Cat;
    const auto chip = [&cat](int k) -> const ChipEntry& { return cat.Chips[static_cast<std::size_t>(k)]; };
    // Node numbers are the table indexes themselves, counted from 1, so SelectChipByType can pass
    // the chosen number to ApplyChip without a lookup.
    return BuildGroups(
        count, [&](int k) { return chip(k).Family; }, [&](int k) { return GroupTitleOfFamily(chip(k).Family); },
        [&](int k) { return chip(k).Name; });
}

std::unique_ptr<GroupNode> BuildBaseGroups(UnitContext& u) {
    const int count = std::clamp<int>(u.BaseCount, 0, kMaxBaseEntries);
    if (!u.Cat) return nullptr;
    const Catalogue& cat = *u.Cat;
    const auto part = [&cat](int k) -> const BaseEntry& { return cat.PartBase[static_cast<std::size_t>(k)]; };
    return BuildGroups(
        count, [&](int k) { return part(k).MakerIndex; },
        [&](int k) {
            const int m = part(k).MakerIndex;
            // A maker index outside the name table gives an empty title; the group and its entries
            // are still listed.
            return m >= 1 && m <= kMaxMakers ? cat.MakerNames[static_cast<std::size_t>(m)] : std::string();
        },
        [&](int k) { return part(k).PartName; });
}

// ---------------------------------------------------------------- GroupListBox

GroupListBox::GroupListBox(const TRect& bounds, TScrollBar* vScrollBar, std::unique_ptr<GroupNode> aGroups)
    : TListViewer(bounds, 1, nullptr, vScrollBar), groups(std::move(aGroups)) {}

int GroupListBox::CountOf(const GroupNode* g) {
    int n = 0;
    for (; g; g = g->Next.get()) ++n;
    return n;
}

const GroupNode* GroupListBox::Group(int item) const {
    const GroupNode* g = groups.get();
    for (int i = 0; g && i < item; ++i) g = g->Next.get();
    // A negative item never enters the loop and would otherwise return the head. An item past the
    // end has already run to null.
    return item >= 0 ? g : nullptr;
}

void GroupListBox::FocusItem(int item) {
    TListViewer::FocusItem(item);
    const GroupNode* g = Group(item);
    // Hands over a bare pointer into the chain this list owns, so a receiver may use it while the
    // group list lives but must not free it. A null pointer stands for no entries.
    Message(owner, evBroadcast, cmGroupFocused, g ? g->Entries.get() : nullptr);
}

std::string GroupListBox::GetText(int item, int maxLen) {
    const GroupNode* g = Group(item);
    return g ? g->Title.substr(0, static_cast<std::size_t>(std::max(0, maxLen))) : std::string();
}

// ---------------------------------------------------------------- EntryListBox

EntryListBox::EntryListBox(const TRect& bounds, TScrollBar* vScrollBar, EntryNode* aEntries)
    : TListViewer(bounds, 1, nullptr, vScrollBar), entries(aEntries) {}

int EntryListBox::CountOf(const EntryNode* e) {
    int n = 0;
    for (; e; e = e->Next.get()) ++n;
    return n;
}

EntryNode* EntryListBox::Entry(int item) const {
    EntryNode* e = entries;
    for (int i = 0; e && i < item; ++i) e = e->Next.get();
    return item >= 0 ? e : nullptr;
}

void EntryListBox::HandleEvent(TEvent& event) {
    TListViewer::HandleEvent(event);
    if (event.what == evBroadcast && event.command == cmGroupFocused) {
        // The cast relies on GroupListBox::FocusItem sending an EntryNode pointer or null with
        // this command.
        entries = static_cast<EntryNode*>(event.infoPtr);
        SetRange(CountOf(entries));
        // Follows SetRange so that the new list's length is in force. It also announces the first
        // entry, so moving to another group selects its first line at once; with no entries
        // nothing is sent and u.SelectedEntry stays.
        FocusItem(0);
        DrawView();
    }
}

void EntryListBox::FocusItem(int item) {
    TListViewer::FocusItem(item);
    // Sends the address of the number inside the node; its type must match the uint16_t the
    // dialog's HandleEvent reads through it.
    if (EntryNode* e = Entry(item)) Message(owner, evBroadcast, cmEntryFocused, &e->Number);
}

std::string EntryListBox::GetText(int item, int maxLen) {
    const EntryNode* e = Entry(item);
    return e ? e->Text.substr(0, static_cast<std::size_t>(std::max(0, maxLen))) : std::string();
}

// ---------------------------------------------------------------- ChipSelectDialog

ChipSelectDialog::ChipSelectDialog(UnitContext& unit, std::unique_ptr<GroupNode> groups, bool byBase)
    : TDialog(TRect(0, 0, 45, 18), "Выбор микросхемы"_cp), u(unit) {
    options |= ofCentered;
    helpCtx = kChipSelectHelpCtx;

    // The preselection: the first entry that carries u.SelectedEntry.
    u.PreselectedGroup = 0;
    u.PreselectedEntry = 0;
    // Stands if no entry matches: the dialog then opens on the first group, with both preselected
    // positions 0.
    const GroupNode* chosen = groups.get();
    int gi = 0;
    for (const GroupNode* g = groups.get(); g; g = g->Next.get(), ++gi) {
        int ei = 0;
        bool found = false;
        for (const EntryNode* e = g->Entries.get(); e; e = e->Next.get(), ++ei) {
            // gi and ei count positions in the lists, while Number is a table index. If the second
            // group holds entries 4 to 6, number 5 gives group 1, entry 1.
            if (e->Number == u.SelectedEntry) {
                u.PreselectedGroup = static_cast<uint16_t>(gi);
                u.PreselectedEntry = static_cast<uint16_t>(ei);
                chosen = g;
                found = true;
                break;
            }
        }
        // The inner break leaves just the entry loop; without this one a later group would
        // overwrite nothing but gi would run on needlessly.
        if (found) break;
    }

    // The lists focus their lines before they are inserted, so these first
    // broadcasts reach nobody and u.SelectedEntry keeps its value.
    auto* entryBar = new TScrollBar(TRect(41, 3, 42, 14));
    Insert(entryBar);
    // The entry list borrows the chosen group's chain. Moving `groups` into the group list further
    // down leaves the nodes where they are, so this pointer stays good.
    entryList = new EntryListBox(byBase ? TRect(28, 3, 41, 14) : TRect(21, 3, 41, 14), entryBar,
                                 chosen ? chosen->Entries.get() : nullptr);
    entryList->SetRange(EntryListBox::CountOf(chosen ? chosen->Entries.get() : nullptr));
    if (entryList->range > 0) entryList->FocusItem(u.PreselectedEntry);
    Insert(entryList);
    Insert(new TLabel(byBase ? TRect(27, 2, 40, 3) : TRect(20, 2, 40, 3), "~Н~аименование"_cp, entryList));

    auto* groupBar = new TScrollBar(byBase ? TRect(24, 3, 25, 14) : TRect(14, 3, 15, 14));
    Insert(groupBar);
    // Counted before the move in the next statement, which leaves `groups` null.
    const int groupCount = GroupListBox::CountOf(groups.get());
    groupList = new GroupListBox(byBase ? TRect(3, 3, 24, 14) : TRect(3, 3, 14, 14), groupBar, std::move(groups));
    groupList->SetRange(groupCount);
    if (groupCount > 0) groupList->FocusItem(u.PreselectedGroup);
    Insert(groupList);
    Insert(new TLabel(TRect(2, 2, 8, 3), byBase ? "~Ф~ирма"_cp : "~Т~ип"_cp, groupList));

    Insert(new TButton(TRect(16, 15, 26, 17), "O~K~", cmOK, bfDefault));
    Insert(new TButton(TRect(28, 15, 38, 17), "Cancel", cmCancel, bfNormal));
    SelectNext(false);
}

void ChipSelectDialog::HandleEvent(TEvent& event) {
    // The base call passes a group broadcast on to the entry list, whose own cmEntryFocused
    // broadcast then comes back through this method.
    TDialog::HandleEvent(event);
    // The number is copied at once, as lines are focused and not on OK. After Cancel,
    // u.SelectedEntry may therefore hold a line that was merely visited, and callers must not use
    // it.
    if (event.what == evBroadcast && event.command == cmEntryFocused && event.infoPtr)
        u.SelectedEntry = *static_cast<const uint16_t*>(event.infoPtr);
}

// ---------------------------------------------------------------- routines

void SelectChipByType(UnitContext& u) {
    u.SelectedEntry = static_cast<uint16_t>(u.ChipIndex);
    if (RunChipDialog(u, BuildTypeGroups(u), false) == cmCancel) return;
    ApplyChip(u, static_cast<int16_t>(u.SelectedEntry));
}

void SelectChipByBase(UnitContext& u) {
    u.SelectedEntry = static_cast<uint16_t>(u.LastBaseEntry);
    if (RunChipDialog(u, BuildBaseGroups(u), true) == cmCancel) return;
    // An empty part base offers nothing to confirm.
    if (u.SelectedEntry < 1 || u.SelectedEntry > u.BaseCount) return;
    // Stored before the lookup, so the next opening returns to this part even if no chip is found
    // for it.
    u.LastBaseEntry = static_cast<int16_t>(u.SelectedEntry);
    // Translates the part-base index into an index in the chip list; 0 means no match.
    const int16_t chip = FindChipByKey(*u.Cat, static_cast<int16_t>(u.SelectedEntry));
    if (chip == 0) {
        // The key names no chip of the list: the current chip stays.
        ShowStatusMessage(u, "Микросхема для \""_cp + TrimmedRight(u.Cat->PartBase[u.SelectedEntry].PartName) +
                                 "\" не найдена в списке"_cp);
        return;
    }
    // From here u.SelectedEntry holds a chip index, no longer a part-base index.
    u.SelectedEntry = static_cast<uint16_t>(chip);
    ApplyChip(u, chip);
}
