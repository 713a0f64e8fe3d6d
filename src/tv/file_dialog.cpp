// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/file_dialog.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "text/cp866.h"
#include "text/trim.h"
#include "tv/msgbox.h"
#include "tv/program.h"
#include "tv/scroll_bar.h"

namespace {

// The control rectangles in the TFileDialog constructor are laid out by hand for this size: the
// buttons end at column 56 and the information pane at row 19, so a smaller dialog needs those
// rectangles changed too.
constexpr int kDialogWidth = 58, kDialogHeight = 20;
// File-system names run to 255 bytes.
constexpr int kInputLength = 255;
constexpr std::size_t kHistoryLength = 20;

// Decodes one well-formed UTF-8 character at s[i] (advancing i); false for a
// byte that does not start one (i then moves past that byte alone).
bool NextUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    // The lead byte fixes how many continuation bytes follow and the smallest code point that
    // needs that length; C0 and C1 are left out because they could only start an overlong form.
    int extra = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        min = 0x80;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        min = 0x800;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        min = 0x10000;
        cp = b0 & 0x07;
    } else {
        ++i;
        return false;
    }
    // A sequence cut short by the end of the string fails before its missing bytes are read. As in
    // each failure here, i moves one byte, so the bytes after the lead are examined again as
    // possible starts.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. For example, E0 80 80
    // has a valid shape but decodes to 0, below the minimum of 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

// An opening bracket counts as a wildcard because fnmatch takes it as the start of a character
// set.
bool HasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// "*.*" takes every name, dotted or not, as the operator has always typed it.
bool MatchesMask(const std::string& raw, const std::string& maskCp866) {
    if (maskCp866.empty() || maskCp866 == "*.*" || maskCp866 == "*") return true;
    // The mask is converted to UTF-8 so that it is compared with the bytes from the disk. Without
    // FNM_PERIOD a "*" also matches a leading dot; hidden names are held back in ReadDirectory
    // instead.
    return fnmatch(Utf8FromCp866(maskCp866).c_str(), raw.c_str(), FNM_CASEFOLD) == 0;
}

// An absolute path with "." and ".." taken out and no doubled "/"; a folder
// ends in "/".
std::string Normalize(const std::string& path, bool folder) {
    // Works on the text alone, so a ".." after a symbolic link removes the link's name and does
    // not go to the parent of its target. "/a/b/../c" as a folder becomes "/a/c/".
    std::vector<std::string> parts;
    std::size_t p = 0;
    while (p <= path.size()) {
        std::size_t q = path.find('/', p);
        if (q == std::string::npos) q = path.size();
        const std::string part = path.substr(p, q - p);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped, so the result cannot climb
            // above "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        p = q + 1;
    }
    std::string out = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += parts[i];
        // The root gets no second slash: with no parts the loop does not run and "/" is returned
        // for a file or a folder alike.
        if (i + 1 < parts.size() || folder) out += '/';
    }
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WorkingFolder() {
    char buf[4096];
    // Falls back to the root when the working folder cannot be had, for instance because it was
    // removed or its path does not fit the buffer.
    if (!getcwd(buf, sizeof buf)) return "/";
    return Normalize(buf, true);
}

// Case-insensitive in the Latin letters, then by bytes.
bool NameLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
        const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
        if (la != lb) return la < lb;
    }
    // When one name is a prefix of the other, letter case aside, the shorter comes first: "readme"
    // before "README.txt".
    if (a.size() != b.size()) return a.size() < b.size();
    // Names that differ only in case are ordered by their bytes, so "README" and "readme" do not
    // count as equal and their order does not depend on how the folder was read.
    return a < b;
}

// The lists live until the program ends and are shared by all dialogs with the same id. References
// into the map stay valid when other ids are added.
std::map<uint8_t, std::vector<std::string>>& Histories() {
    static std::map<uint8_t, std::vector<std::string>> lists;
    return lists;
}

// ---------------------------------------------------------------- history popup

class THistoryList : public TListViewer {
public:
    THistoryList(const TRect& bounds, TScrollBar* bar, const std::vector<std::string>& aItems)
        : TListViewer(bounds, 1, nullptr, bar), items(aItems) {
        SetRange(static_cast<int>(items.size()));
    }
    std::string GetText(int item, int maxLen) override {
        return items[static_cast<std::size_t>(item)].substr(0, static_cast<std::size_t>(std::max(0, maxLen)));
    }
    // Ends the popup's modal run; the choice is not passed along but read from `focused` by
    // PickFromHistory.
    void SelectItem(int) override { EndModal(cmOK); }
    // A reference, not a copy: the history list must outlive this view and stay unchanged while it
    // is shown.
    const std::vector<std::string>& items;
};

// Offers the history list under `below`; true with the chosen name.
bool PickFromHistory(TView* below, uint8_t histId, std::string& out) {
    const std::vector<std::string>& items = HistoryOf(histId);
    TDeskTop* desk = TProgram::deskTop;
    if (items.empty() || !desk) return false;
    // The input line's origin goes through screen coordinates into those of the desktop, where the
    // popup is run.
    const TPoint at = desk->MakeLocal(below->MakeGlobal({0, 0}));
    const int rows = std::min<int>(static_cast<int>(items.size()), 6);
    // One column wider than the input line on each side and two rows taller than the visible
    // items, which leaves room for the frame: 3 items give a height of 5. Longer lists scroll
    // after 6 rows.
    TRect r(at.x - 1, at.y + 1, at.x + below->size.x + 1, at.y + rows + 3);
    // Near the bottom of the desktop the popup moves up until its last row fits, even if it then
    // covers the input line.
    if (r.b.y > desk->size.y) r.Move(0, desk->size.y - r.b.y);
    auto dialog = std::make_unique<TDialog>(r, "");
    TScrollBar* bar = StandardScrollBar(dialog.get(), sbVertical);
    auto* list = new THistoryList(TRect(1, 1, r.b.x - r.a.x - 1, r.b.y - r.a.y - 1), bar, items);
    dialog->Insert(list);
    dialog->SelectNext(false);
    if (desk->ExecView(dialog.get()) != cmOK || list->focused >= list->range) return false;
    // Copied out, since the history list may be reordered by a later RecordHistory.
    out = items[static_cast<std::size_t>(list->focused)];
    return true;
}

}  // namespace

std::string FileNameForDisplay(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        char32_t cp = 0;
        // NextUtf8 must be called first, because it is what advances i, also on failure. Each
        // undecodable byte gives its own '?', while a well-formed character gives exactly one
        // output byte, so the result's length equals its width in columns.
        if (!NextUtf8(raw, i, cp) || cp < 0x20 || cp == 0x7F) {
            out += '?';
            continue;
        }
        const int code = Cp866FromUnicode(cp);
        out += static_cast<char>(code < 0 ? '?' : code);
    }
    return out;
}

// An id not used before gets an empty list. The reference is to the live list, so a later
// RecordHistory with this id shows through it.
const std::vector<std::string>& HistoryOf(uint8_t histId) { return Histories()[histId]; }

// `name` must not refer to a string inside the same list, because the erase moves the elements
// before the name is inserted.
void RecordHistory(uint8_t histId, const std::string& name) {
    if (name.empty()) return;
    std::vector<std::string>& list = Histories()[histId];
    // An earlier copy is taken out first, so using a name again moves it to the front. The
    // comparison is exact, letter case included.
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
    list.insert(list.begin(), name);
    // The newest entry is at the front, so cutting the end drops the oldest.
    if (list.size() > kHistoryLength) list.resize(kHistoryLength);
}

// ---------------------------------------------------------------- TFileDialog

TFileDialog::TFileDialog(std::string_view mask, std::string title, std::string inputLabel, uint16_t aOptions,
                         uint8_t histId)
    : TDialog(TRect(0, 0, kDialogWidth, kDialogHeight), std::move(title)), wildCard(mask), historyId(histId) {
    // `options` is the view's own field; the fd* button flags arrive in `aOptions` and are used
    // just for choosing the buttons below.
    options |= ofCentered;
    if (wildCard.empty()) wildCard = "*.*";

    fileName = new TFileInputLine(TRect(3, 3, 41, 4), kInputLength, histId);
    fileName->data = wildCard;
    Insert(fileName);
    Insert(new TLabel(TRect(2, 2, 3 + CStrLen(inputLabel), 3), inputLabel, fileName));

    auto* bar = new TScrollBar(TRect(41, 6, 42, 16));
    Insert(bar);
    fileList = new TFileList(TRect(3, 6, 41, 16), bar);
    Insert(fileList);
    Insert(new TLabel(TRect(2, 5, 10, 6), "~F~iles", fileList));

    int y = 3;
    // Captures y by reference so that each button added moves the next one down three rows. With
    // all four buttons the tops are at 3, 6, 9 and 12, and a left-out button leaves no gap.
    auto button = [&](const char* text, uint16_t command, uint8_t flags) {
        Insert(new TButton(TRect(44, y, 56, y + 2), text, command, flags));
        y += 3;
    };
    if (aOptions & fdOpenButton) button("~O~pen", cmFileOpen, bfDefault);
    // OK sends the same command as Open and becomes the default button only when there is no Open
    // button, so that Enter has one target.
    if (aOptions & fdOKButton) button("O~K~", cmFileOpen, (aOptions & fdOpenButton) ? bfNormal : bfDefault);
    button("Cancel", cmCancel, bfNormal);
    if (aOptions & fdHelpButton) button("~H~elp", cmHelp, bfNormal);

    infoPane = new TFileInfoPane(TRect(1, 17, kDialogWidth - 1, 19));
    Insert(infoPane);
    SelectNext(false);

    // Comes last because ReadDirectory writes to the list and the information pane, and the list's
    // focus broadcast needs the controls inserted.
    directory = WorkingFolder();
    ReadDirectory();
}

void TFileDialog::ReadDirectory() {
    std::vector<TFileEntry> folders, files;
    // A folder that cannot be opened is treated as empty; the list then holds just "../", or
    // nothing at the root.
    if (DIR* d = opendir(directory.c_str())) {
        // Hidden names, folders included, appear only when the mask itself starts with a dot, such
        // as ".*".
        const bool showHidden = !wildCard.empty() && wildCard[0] == '.';
        while (const dirent* e = readdir(d)) {
            const std::string raw = e->d_name;
            if (raw == "." || raw == "..") continue;
            if (raw[0] == '.' && !showHidden) continue;
            struct stat st;
            // Plain joining works because `directory` is kept with its trailing "/", which
            // Normalize adds.
            const std::string path = directory + raw;
            // Regular files and folders only (links to them count as them): a
            // FIFO, device or socket cannot be loaded, a link that leads
            // nowhere neither.
            if (stat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
            TFileEntry entry;
            entry.raw = raw;
            entry.folder = S_ISDIR(st.st_mode);
            entry.size = static_cast<long long>(st.st_size);
            entry.time = st.st_mtime;
            entry.shown = FileNameForDisplay(raw) + (entry.folder ? "/" : "");
            // Folders skip the mask, so one can still walk into them whatever the filter.
            if (entry.folder)
                folders.push_back(std::move(entry));
            else if (MatchesMask(raw, wildCard))
                files.push_back(std::move(entry));
        }
        closedir(d);
    }
    auto byName = [](const TFileEntry& a, const TFileEntry& b) { return NameLess(a.raw, b.raw); };
    // Folders and files are sorted apart by their disk bytes, not their shown names, and joined
    // below with the parent first.
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);

    std::vector<TFileEntry> list;
    if (directory != "/") {
        TFileEntry parent;
        parent.raw = "..";
        parent.shown = "../";
        parent.folder = true;
        list.push_back(std::move(parent));
    }
    for (auto& e : folders) list.push_back(std::move(e));
    for (auto& e : files) list.push_back(std::move(e));

    infoPane->folderLine = FileNameForDisplay(directory) + wildCard;
    // Must be cleared before NewList: its broadcast for the first entry sets the flag again, while
    // an empty list sends none and leaves the pane without an entry.
    infoPane->hasEntry = false;
    fileList->NewList(std::move(list));
    infoPane->DrawView();
}

bool TFileDialog::ChangeDirectory(const std::string& folder) {
    const std::string target = Normalize(folder, true);
    // Opening the folder is a trial run, so a failure returns before `directory` or the list has
    // changed.
    DIR* d = opendir(target.c_str());
    if (!d) return false;
    closedir(d);
    directory = target;
    ReadDirectory();
    return true;
}

void TFileDialog::OpenEntry(const TFileEntry& entry) {
    const TFileEntry e = entry;  // the list is rebuilt below
    if (e.folder) {
        // The parent is reached by appending "../" and letting Normalize fold it: from "/a/b/",
        // "/a/b/../" becomes "/a/".
        ChangeDirectory(e.raw == ".." ? directory + "../" : directory + e.raw + "/");
        // A selected input line ignores the list's focus broadcast and would keep its old text, so
        // the mask is put back by hand. Otherwise the first entry of the new folder has already
        // filled it.
        if (fileName->GetState(sfSelected)) fileName->SetText(wildCard);
        return;
    }
    // The shown name goes into the input line because TakeInput reads its choice from there; it
    // finds this entry again by trying the focused one first.
    fileName->data = e.shown;
    fileName->DrawView();
    EndModal(cmFileOpen);
}

void TFileDialog::HandleEvent(TEvent& event) {
    // The base class goes first, so the tests below see only what it left unhandled; an event it
    // cleared matches neither.
    TDialog::HandleEvent(event);
    if (event.what == evCommand && event.command == cmFileOpen) {
        if (state & sfModal) {
            EndModal(cmFileOpen);
            ClearEvent(event);
        }
    } else if (event.what == evBroadcast && event.command == cmFileDoubleClicked && event.infoPtr) {
        // The pointer leads into the list's own entries, which walking into a folder replaces;
        // OpenEntry therefore works on a copy.
        OpenEntry(*static_cast<const TFileEntry*>(event.infoPtr));
        ClearEvent(event);
    }
}

bool TFileDialog::Valid(uint16_t command) {
    if (command != cmFileOpen && command != cmOK) return TDialog::Valid(command);
    if (!TakeInput()) return false;
    // Recorded after the input is accepted, so masks and folders do not enter the history. What is
    // kept is the full path in its shown form.
    RecordHistory(historyId, GetFileName());
    return true;
}

bool TFileDialog::TakeInput() {
    const std::string text = Trimmed(fileName->data);
    if (text.empty()) return false;

    // The shown name of an entry stands for that entry's bytes; the focused
    // entry first, since two names may show alike.
    const TFileEntry* match = nullptr;
    // A folder is also recognised without its final slash: "src" matches the entry shown as
    // "src/".
    auto same = [&](const TFileEntry& e) { return text == e.shown || (e.folder && text + "/" == e.shown); };
    if (const TFileEntry* f = fileList->Entry(fileList->focused); f && same(*f)) match = f;
    for (const TFileEntry& e : fileList->entries)
        if (!match && same(e)) match = &e;
    // Entries are tried before wildcards, so a listed file named "a[1].txt" is opened and not
    // taken as a mask.
    if (match) {
        if (match->folder) {
            // Rebuilds the list, after which `match` no longer points to a valid entry and must
            // not be used.
            OpenEntry(*match);
            fileName->SetText(wildCard);
            return false;
        }
        chosen = directory + match->raw;
        return true;
    }

    const std::string raw = Utf8FromCp866(text);
    // A name that does not start with "/" is relative to the folder on view, not to the process's
    // working folder. Either way `full` contains a slash, so the rfind below succeeds.
    const std::string full = raw[0] == '/' ? raw : directory + raw;
    const std::size_t slash = full.rfind('/');
    const std::string last = full.substr(slash + 1);
    if (HasWildcard(last)) {
        // A mask, perhaps with the folder to apply it in.
        const std::string maskText = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
        const std::string folder = full.substr(0, slash + 1);
        if (!IsFolder(folder)) {
            MessageBox("Invalid drive or directory", mfError | mfOKButton);
            return false;
        }
        // The mask is set before the folder changes because ReadDirectory filters by it. If the
        // folder cannot be opened, the current one is read again under the new mask.
        wildCard = maskText;
        if (!ChangeDirectory(folder)) ReadDirectory();
        fileName->SetText(wildCard);
        return false;
    }
    if (IsFolder(full)) {
        if (!ChangeDirectory(full)) {
            MessageBox("Invalid drive or directory", mfError | mfOKButton);
            return false;
        }
        fileName->SetText(wildCard);
        return false;
    }
    // Existence is not checked, so a new name can be chosen too.
    chosen = Normalize(full, false);
    return true;
}

std::string TFileDialog::GetFileName() const { return FileNameForDisplay(chosen); }

// ---------------------------------------------------------------- TFileInputLine

TFileInputLine::TFileInputLine(const TRect& bounds, int maxLen, uint8_t histId)
    : TInputLine(bounds, maxLen), historyId(histId) {
    eventMask |= evBroadcast;
}

void TFileInputLine::HandleEvent(TEvent& event) {
    // Down is taken before the base class sees it and is consumed even when the history is empty
    // or the popup is cancelled.
    if (event.what == evKeyDown && event.keyCode == kbDown && (state & sfSelected)) {
        std::string name;
        if (PickFromHistory(this, historyId, name)) SetText(name);
        ClearEvent(event);
        return;
    }
    TInputLine::HandleEvent(event);
    // While the line is selected its text belongs to the user, so moving the focus in the list
    // must not overwrite it.
    if (event.what == evBroadcast && event.command == cmFileFocused && event.infoPtr && !(state & sfSelected)) {
        data = static_cast<const TFileEntry*>(event.infoPtr)->shown.substr(0, static_cast<std::size_t>(maxLen));
        SelectAll(false);
    }
}

// ---------------------------------------------------------------- TFileList

TFileList::TFileList(const TRect& bounds, TScrollBar* aVScrollBar) : TListViewer(bounds, 1, nullptr, aVScrollBar) {}

// Returns null for an index outside the list, including 0 when it is empty. The pointer holds
// until NewList replaces the entries.
const TFileEntry* TFileList::Entry(int item) const {
    if (item < 0 || item >= static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<std::size_t>(item)];
}

std::string TFileList::GetText(int item, int maxLen) {
    const TFileEntry* e = Entry(item);
    if (!e) return {};
    return e->shown.substr(0, static_cast<std::size_t>(std::max(0, maxLen)));
}

void TFileList::FocusItem(int item) {
    TListViewer::FocusItem(item);
    // The cast only fits the entry into the untyped infoPtr; the receivers in the dialog read or
    // copy it and do not change it.
    if (const TFileEntry* e = Entry(item)) Message(owner, evBroadcast, cmFileFocused, const_cast<TFileEntry*>(e));
}

void TFileList::SelectItem(int item) {
    // The dialog may replace `entries` while handling this message, so the entry must not be
    // touched after the call.
    if (const TFileEntry* e = Entry(item)) Message(owner, evBroadcast, cmFileDoubleClicked, const_cast<TFileEntry*>(e));
}

void TFileList::HandleEvent(TEvent& event) {
    if (event.what == evKeyDown && (state & sfSelected)) {
        if (event.keyCode == kbEnter) {
            // Opens here, so that the key does not also press the default button.
            const int item = focused;
            ClearEvent(event);
            if (item < range) SelectItem(item);
            return;
        }
        const uint8_t ch = event.charCode;
        // Requiring the key code's low byte to equal the character leaves out function and Alt
        // keys, whose low byte is 0. Space and control characters go to the base class.
        if (ch > ' ' && ch != 0x7F && (event.keyCode & 0xFF) == ch && range > 0) {
            // The next entry whose name begins with the typed letter.
            const uint8_t want = Cp866Upper(ch);
            // Starts after the focused entry and wraps round, trying the focused one last: with 5
            // entries and focus on 3 the order is 4, 0, 1, 2, 3. Repeating a letter thus steps
            // through its matches.
            for (int k = 1; k <= range; ++k) {
                const int item = (focused + k) % range;
                const std::string& shown = entries[static_cast<std::size_t>(item)].shown;
                if (!shown.empty() && Cp866Upper(static_cast<uint8_t>(shown[0])) == want) {
                    FocusItemNum(item);
                    break;
                }
            }
            ClearEvent(event);
            return;
        }
    }
    TListViewer::HandleEvent(event);
}

void TFileList::NewList(std::vector<TFileEntry> list) {
    entries = std::move(list);
    // The old position may lie beyond the new list, so it is reset before the range is set.
    topItem = 0;
    focused = 0;
    SetRange(static_cast<int>(entries.size()));
    if (!entries.empty()) FocusItem(0);
}

// ---------------------------------------------------------------- TFileInfoPane

TFileInfoPane::TFileInfoPane(const TRect& bounds) : TView(bounds) { eventMask |= evBroadcast; }

void TFileInfoPane::Draw() {
    for (int y = 0; y < size.y; ++y) WriteChar(0, y, ' ', 1, size.x);
    const int room = std::max(0, size.x - 2);
    // A long folder shows its end, where the names that matter are.
    std::string line = folderLine;
    // In the dialog the pane is 56 wide, so room is 54 and a longer line keeps its last 51
    // characters after the dots.
    if (static_cast<int>(line.size()) > room)
        line = "..." + line.substr(line.size() - static_cast<std::size_t>(std::max(0, room - 3)));
    WriteStr(1, 0, line, 1);
    if (!hasEntry || size.y < 2) return;
    // The 28 columns held back are 10 for the size and 18 for the date and time with its two
    // leading spaces. At width 56 the name gets columns 1 to 26 and the tail starts at 27.
    const int nameRoom = std::max(0, room - 28);
    std::string name = entry.shown.substr(0, static_cast<std::size_t>(nameRoom));
    WriteStr(1, 1, name, 1);
    char info[64];
    if (entry.raw == "..") {
        std::snprintf(info, sizeof info, "%10s", "Parent");
    } else if (entry.folder) {
        std::snprintf(info, sizeof info, "%10s", "Folder");
    } else {
        std::snprintf(info, sizeof info, "%10lld", entry.size);
    }
    std::string tail = info;
    // The parent entry is built without a stat call, so it has no time to show.
    if (entry.raw != "..") {
        std::tm tm{};
        localtime_r(&entry.time, &tm);
        char when[32];
        std::strftime(when, sizeof when, "  %d.%m.%Y %H:%M", &tm);
        tail += when;
    }
    WriteStr(size.x - 1 - static_cast<int>(tail.size()), 1, tail, 1);
}

void TFileInfoPane::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    if (event.what == evBroadcast && event.command == cmFileFocused && event.infoPtr) {
        // Keeps a copy, so redrawing does not depend on the list still holding the entry.
        entry = *static_cast<const TFileEntry*>(event.infoPtr);
        hasEntry = true;
        DrawView();
    }
}
