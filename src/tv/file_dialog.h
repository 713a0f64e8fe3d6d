// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog: choose a file of a folder, or type its name.
//
// The dialog lists the folder's regular files that match the wildcard mask
// (fnmatch, letters in either case; "*.*" takes every file, as it always
// has), then its sub-folders and the parent folder to walk into, shown as
// "name/" and "../" and sorted before the files. Nothing else is listed: no
// FIFO, device, socket or link that leads nowhere. It starts in the working folder and never
// changes the process's working folder. The input line takes a name or a
// mask: a mask refilters the list, a folder is walked into, anything else is
// the chosen file (whether it exists is for whoever opens it to say). The
// list's focused entry fills the input line (cmFileFocused); Enter or a
// double click on an entry opens the file or walks into the folder.
//
// Names on disk are bytes. Each entry keeps its bytes, so GetFilePath gives
// the exact path to open whatever the encoding; what the dialog shows is the
// name converted from UTF-8 to CP866, a byte or character that cannot be
// shown appearing as '?'. A name typed in the input line goes to the file
// system in UTF-8, unless it is the shown name of an entry, which then
// stands for that entry's bytes.
//
// Layout (58 x 20, centred): the labelled input line, the labelled list with
// its scroll bar, the buttons on the right, the information pane at the
// bottom (folder and mask; the focused entry's name, size and time).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tv/dialog.h"
#include "tv/list_viewer.h"

// Options of TFileDialog.
enum : uint16_t { fdOKButton = 0x0001, fdOpenButton = 0x0002, fdHelpButton = 0x0010 };

// The command of the Open button; it ends the dialog when the input is a file.
enum : uint16_t { cmFileOpen = 1001 };

// The text the dialog shows for a file-system name: UTF-8 converted to
// CP866, a byte that is not valid UTF-8, a character without a CP866 form and
// a control character each becoming '?'.
std::string FileNameForDisplay(std::string_view raw);

// One entry of the list.
struct TFileEntry {
    std::string raw;    // the name's bytes on disk ("..": the parent)
    std::string shown;  // CP866, as listed ("name/" for a folder)
    bool folder = false;
    long long size = 0;
    std::time_t time = 0;
};

class TFileInputLine;
class TFileList;
class TFileInfoPane;

class TFileDialog : public TDialog {
public:
    // mask: CP866 wildcard; title and inputLabel: CP866 ("~" marks the hot
    // letter); options: fd* buttons; histId: the history list of the names
    // opened, offered by Down in the input line.
    TFileDialog(std::string_view mask, std::string title, std::string inputLabel, uint16_t options, uint8_t histId);

    // cmFileOpen (and cmOK) end the modal run once Valid accepts the input.
    void HandleEvent(TEvent& event) override;
    // For cmFileOpen and cmOK: reads the input line; a mask or a folder is
    // taken in and the dialog stays (false); a file is chosen (true).
    bool Valid(uint16_t command) override;

    // The chosen file's full name as shown (CP866).
    std::string GetFileName() const;
    // The chosen file's full path, bytes as the file system has them.
    std::string GetFilePath() const { return chosen; }
    // The folder on view (file-system bytes, ending in "/") and the mask (CP866).
    const std::string& Directory() const { return directory; }
    const std::string& WildCard() const { return wildCard; }

    // Reads the folder again with the current mask.
    void ReadDirectory();
    // Makes `folder` (file-system bytes) the folder on view; false when it
    // cannot be read (the dialog keeps the folder it had).
    bool ChangeDirectory(const std::string& folder);
    // What Enter or a double click on an entry does.
    void OpenEntry(const TFileEntry& entry);

    TFileInputLine* fileName = nullptr;
    TFileList* fileList = nullptr;
    TFileInfoPane* infoPane = nullptr;

private:
    // Takes the input: true when it names a file (then in `chosen`).
    bool TakeInput();
    std::string directory;
    std::string wildCard;
    std::string chosen;
    uint8_t historyId;
};

// The input line of the file dialog: shows the entry the list focuses while
// the line itself is not selected; Down opens the history of its list id.
class TFileInputLine : public TInputLine {
public:
    TFileInputLine(const TRect& bounds, int maxLen, uint8_t histId);
    void HandleEvent(TEvent& event) override;
    uint8_t historyId;
};

// The entries of a folder in one column. Palette of TListViewer.
class TFileList : public TListViewer {
public:
    TFileList(const TRect& bounds, TScrollBar* aVScrollBar);
    std::string GetText(int item, int maxLen) override;
    // Broadcasts cmFileFocused (infoPtr: the entry) to the dialog.
    void FocusItem(int item) override;
    // Enter and a double click open the entry (cmFileDoubleClicked to the
    // dialog); a typed letter moves to the next entry that begins with it.
    void HandleEvent(TEvent& event) override;
    void SelectItem(int item) override;
    // Takes new entries and focuses the first.
    void NewList(std::vector<TFileEntry> list);
    const TFileEntry* Entry(int item) const;
    std::vector<TFileEntry> entries;
};

// Two lines under the list: the folder with the mask, and the focused
// entry's name, size (or that it is a folder) and time of change.
// Palette: 1 = dialog entry 30 (information pane).
class TFileInfoPane : public TView {
public:
    explicit TFileInfoPane(const TRect& bounds);
    void Draw() override;
    void HandleEvent(TEvent& event) override;
    TPalette GetPalette() const override { return "\x1E"; }
    std::string folderLine;  // CP866
    TFileEntry entry;
    bool hasEntry = false;
};

// The names opened through a history list, most recent first (CP866).
const std::vector<std::string>& HistoryOf(uint8_t histId);
// Records a name at the front of a history list (once, at most 20 kept).
void RecordHistory(uint8_t histId, const std::string& name);
