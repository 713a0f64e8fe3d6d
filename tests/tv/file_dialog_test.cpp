// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog on a bare application, in a scratch folder: listing and
// sorting, masks, walking folders, typed names, the list filling the input
// line, names that are not UTF-8, keyboard, mouse, Help, history.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/memory_backend.h"
#include "text/cp866.h"
#include "tv/file_dialog.h"
#include "tv/program.h"

namespace {

// Screen places of the dialog (58 x 20, centred on the desktop: screen
// column 11, row 2): the input line's text, the list's first entry, the
// buttons, the information pane.
constexpr int kInputX = 15, kInputY = 5;
// The place of entry 0, which is "../" in these tests; entry i stands on row kListY + i.
constexpr int kListX = 15, kListY = 8;
// One column that lies inside all the buttons; the rows below choose which one a click hits.
constexpr int kButtonX = 58;
constexpr int kOpenY = 5, kCancelY = 8, kHelpY = 11;
// The first row of the pane shows the folder with the mask, the row below it the focused entry.
constexpr int kInfoX = 13, kInfoY = 19;

// An application that notes the cmHelp commands it is given.
class HelpWatchingApp : public TApplication {
public:
    // The base class fetches the event first, then a cmHelp command is counted and cleared, so the
    // caller gets an empty event and no view acts on it.
    void GetEvent(TEvent& event) override {
        TApplication::GetEvent(event);
        if (event.what == evCommand && event.command == cmHelp) {
            ++helpCommands;
            ClearEvent(event);
        }
    }
    int helpCommands = 0;
};

// Gives each test its own folder, in-memory screen and application. The working folder, the screen
// buffer and the backend belong to the whole process, so SetUp changes them and TearDown has to
// put the folder back and detach the backend before that backend member dies.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vertan-fdlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Each file holds its own name as content, so its size is the length of the name in bytes:
        // 8 for beta.hex. The names mix letter case for the sorting, include a dot file that must
        // not be listed, and one with the lone byte E9, which is not valid UTF-8.
        for (const char* name :
             {"alpha.bin", "beta.hex", "Gamma.BIN", "notes.txt", ".hidden", "caf\xE9.bin", "данные.bin"})
            std::ofstream(dir + "/" + name) << name;
        std::filesystem::create_directory(dir + "/sub");
        std::ofstream(dir + "/sub/inner.bin") << "inner";
        std::filesystem::create_directory(dir + "/.git");
        // Saved before the chdir below, since TearDown needs it to go back.
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);

        // The screen buffer outlives a test, so it is replaced here to keep the cells of an
        // earlier one from showing through.
        Screen() = TScreenBuffer{};
        SetBackend(&backend);
        app = std::make_unique<HelpWatchingApp>();
        app->Init();
    }
    void TearDown() override {
        // Taken down in the reverse order of building: the dialog while its application still
        // exists, and the application while the backend is still attached.
        dialog.reset();
        app.reset();
        SetBackend(nullptr);
        // The process leaves the scratch folder before it is deleted; otherwise getcwd in the next
        // SetUp would fail.
        EXPECT_EQ(chdir(oldCwd), 0);
        std::filesystem::remove_all(dir);
    }

    // Builds the dialog without running it; the folder is already listed then, so a test can check
    // Shown() at once. The 100 is the history number that HistoryOf(100) reads later. A second
    // call replaces the dialog of the first.
    void Open(uint16_t options = fdOpenButton | fdHelpButton, const char* mask = "*.*") {
        dialog = std::make_unique<TFileDialog>(mask, "Открыть файл"_cp, "~И~мя файла"_cp, options, 100);
    }
    // Runs the dialog over the script pushed so far; the script must end it.
    uint16_t Run() {
        // The dialog stays owned by the fixture, so its chosen path can be read after it has
        // closed. Events left in the script mean that it closed earlier than the test expected.
        const uint16_t result = TProgram::deskTop->ExecView(dialog.get());
        EXPECT_TRUE(backend.Empty());
        return result;
    }
    // Queues a check between two input events; it runs inside Run(), so whatever it captures by
    // reference must live until Run() returns.
    void Look(std::function<void()> f) { backend.PushAction(std::move(f)); }

    // These names are in CP866, as is the text of Input(), so Cyrillic expectations need _cp. Text
    // read back from the backend, as in ListRow, is UTF-8 and is compared with plain literals.
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const TFileEntry& e : dialog->fileList->entries) out.push_back(e.shown);
        return out;
    }
    std::string Input() const { return dialog->fileName->data; }
    std::string Folder() const { return dialog->Directory(); }
    std::string ListRow(int i) const { return backend.Text(kListX, kListY + i, 20); }

    char oldCwd[4096] = {};
    std::string dir;
    MemoryBackend backend;
    std::unique_ptr<HelpWatchingApp> app;
    std::unique_ptr<TFileDialog> dialog;
};

TEST_F(FileDialogTest, ListsFoldersFirstThenTheFilesOfTheMask) {
    Open();
    EXPECT_EQ(Folder(), dir + "/");
    // Folders come first with "../" on top, then the files without regard to case, so "Gamma.BIN"
    // stands between "caf?.bin" and "notes.txt". The dot names ".hidden" and ".git" are left out.
    const std::vector<std::string> expected = {"../",      "sub/",      "alpha.bin", "beta.hex",
                                               "caf?.bin", "Gamma.BIN", "notes.txt", "данные.bin"_cp};
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(Input(), "*.*");
    Look([&] {
        const std::string screen = backend.Dump();
        EXPECT_NE(screen.find(" Открыть файл "), std::string::npos) << screen;
        EXPECT_EQ(backend.Text(kInputX, kInputY, 3), "*.*");
        EXPECT_EQ(ListRow(0).substr(0, 3), "../");
        EXPECT_EQ(ListRow(1).substr(0, 4), "sub/");
        EXPECT_EQ(ListRow(7).find("данные.bin"), 0u);
        // The folder with the mask, and the first entry.
        EXPECT_EQ(backend.Text(kInfoX, kInfoY, static_cast<int>(dir.size()) + 4), dir + "/*.*");
        EXPECT_NE(backend.RowText(kInfoY + 1).find("Parent"), std::string::npos);
        EXPECT_NE(screen.find("Open"), std::string::npos);
        EXPECT_NE(screen.find("Cancel"), std::string::npos);
        EXPECT_NE(screen.find("Help"), std::string::npos);
    });
    backend.PushKey(kbEsc);
    EXPECT_EQ(Run(), cmCancel);
}

TEST_F(FileDialogTest, ListsRegularFilesAndFoldersOnly) {
    namespace fs = std::filesystem;
    ASSERT_EQ(mkfifo((dir + "/pipe.bin").c_str(), 0666), 0);
    // Links are judged by what they lead to: "linked" counts as a folder and "link.bin" as a file,
    // while the broken link and the one to a device drop out like the pipe.
    fs::create_symlink("alpha.bin", dir + "/link.bin");
    fs::create_symlink("sub", dir + "/linked");
    fs::create_symlink("nowhere.bin", dir + "/broken.bin");
    fs::create_symlink("/dev/null", dir + "/null.bin");
    Open();
    const std::vector<std::string> expected = {"../",      "linked/",   "sub/",     "alpha.bin", "beta.hex",
                                               "caf?.bin", "Gamma.BIN", "link.bin", "notes.txt", "данные.bin"_cp};
    EXPECT_EQ(Shown(), expected);
}

TEST_F(FileDialogTest, ATypedMaskRefiltersAndStays) {
    Open();
    // The start text of the input line is selected, so typing replaces "*.*". Enter on a mask
    // lists anew and leaves the dialog open.
    backend.PushText("*.bin");
    backend.PushKey(kbEnter);
    Look([&] {
        const std::vector<std::string> expected = {"../",      "sub/",      "alpha.bin",
                                                   "caf?.bin", "Gamma.BIN", "данные.bin"_cp};
        EXPECT_EQ(Shown(), expected);
        EXPECT_EQ(Input(), "*.bin");
        EXPECT_EQ(dialog->WildCard(), "*.bin");
    });
    // A folder with a mask: the mask applies there.
    backend.PushText("sub/*.hex");
    backend.PushKey(kbEnter);
    Look([&] {
        EXPECT_EQ(Folder(), dir + "/sub/");
        // The only file there, inner.bin, does not fit "*.hex", so just the way up remains.
        EXPECT_EQ(Shown(), std::vector<std::string>{"../"});
    });
    backend.PushKey(kbEsc);
    EXPECT_EQ(Run(), cmCancel);
}

TEST_F(FileDialogTest, WalksIntoAFolderAndBack) {
    Open();
    // From the list: Tab, Down to "sub/", Enter.
    backend.PushKey(kbTab);
    // The list starts on "../", so a single Down reaches "sub/".
    backend.PushKey(kbDown);
    backend.PushKey(kbEnter);
    Look([&] {
        EXPECT_EQ(Folder(), dir + "/sub/");
        EXPECT_EQ(Shown(), (std::vector<std::string>{"../", "inner.bin"}));
        // The list keeps the focus, and its first entry fills the input line.
        EXPECT_EQ(dialog->Current(), dialog->fileList);
        EXPECT_EQ(Input(), "../");
    });
    backend.PushKey(kbEnter);  // on "../"
    Look([&] { EXPECT_EQ(Folder(), dir + "/"); });
    // Typed: a folder name walks in, ".." walks out.
    backend.PushKey(kbShiftTab);
    backend.PushText("sub");
    backend.PushKey(kbEnter);
    Look([&] {
        EXPECT_EQ(Folder(), dir + "/sub/");
        // After a typed folder the input line shows the mask again, unlike the walk from the list,
        // where the focused entry fills it.
        EXPECT_EQ(Input(), "*.*");
    });
    backend.PushText("..");
    backend.PushKey(kbEnter);
    Look([&] { EXPECT_EQ(Folder(), dir + "/"); });
    backend.PushKey(kbEsc);
    EXPECT_EQ(Run(), cmCancel);
    // The process stays in its working folder.
    char cwd[4096];
    // SetUp made the scratch folder the working folder; walking in the dialog must change only the
    // dialog's own folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir);
}

TEST_F(FileDialogTest, ATypedNameIsTheChoiceWhetherOrNotItExists) {
    struct Case {
        const char* typed;
        std::string path;
    };
    // The cases cover a plain name, blanks around a name that are trimmed, a name that does not
    // exist, a ".." inside a path that is folded away, and letters outside ASCII.
    const Case cases[] = {
        {"alpha.bin", dir + "/alpha.bin"},   {"  sub/inner.bin ", dir + "/sub/inner.bin"},
        {"nosuch.bin", dir + "/nosuch.bin"}, {"sub/../beta.hex", dir + "/beta.hex"},
        {"данные.bin", dir + "/данные.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Open();
        backend.PushText(c.typed);
        backend.PushKey(kbEnter);
        EXPECT_EQ(Run(), cmFileOpen);
        EXPECT_EQ(dialog->GetFilePath(), c.path);
        // GetFilePath gives the bytes the file system knows, GetFileName the same path in CP866
        // for showing.
        EXPECT_EQ(dialog->GetFileName(), Cp866(c.path));
    }
    // An absolute name too.
    Open();
    backend.PushText(dir + "/notes.txt");
    backend.PushKey(kbEnter);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/notes.txt");
}

TEST_F(FileDialogTest, TheFocusedEntryFillsTheInputLineAndEnterOpensIt) {
    Open();
    backend.PushKey(kbTab);
    backend.PushKey(kbDown);
    backend.PushKey(kbDown);
    // The third Down from "../" passes "sub/" and "alpha.bin" and lands on "beta.hex".
    backend.PushKey(kbDown);
    Look([&] {
        EXPECT_EQ(Input(), "beta.hex");
        EXPECT_EQ(backend.Text(kInputX, kInputY, 8), "beta.hex");
        EXPECT_NE(backend.RowText(kInfoY + 1).find("beta.hex"), std::string::npos);
        EXPECT_NE(backend.RowText(kInfoY + 1).find("8  "), std::string::npos);  // its size
    });
    // A typed letter moves to the next entry that begins with it.
    backend.PushText("n");
    Look([&] { EXPECT_EQ(Input(), "notes.txt"); });
    // One entry up from "notes.txt" is "Gamma.BIN".
    backend.PushKey(kbUp);
    backend.PushKey(kbEnter);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/Gamma.BIN");
}

TEST_F(FileDialogTest, ANameThatIsNotUtf8OpensByItsBytes) {
    // From the list.
    Open();
    backend.PushKey(kbTab);
    // Four steps down from "../" reach entry 4, the same row that ListRow(4) reads.
    for (int i = 0; i < 4; ++i) backend.PushKey(kbDown);
    Look([&] {
        EXPECT_EQ(Input(), "caf?.bin");
        EXPECT_EQ(ListRow(4).substr(0, 8), "caf?.bin");
    });
    backend.PushKey(kbEnter);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/caf\xE9.bin");
    EXPECT_EQ(dialog->GetFileName(), Cp866(dir) + "/caf?.bin");

    // Typed as it is shown: the entry, not a mask.
    Open();
    // The "?" would also make this a mask, so an entry whose shown name equals the typed text has
    // to be tried before the mask.
    backend.PushText("caf?.bin");
    backend.PushKey(kbEnter);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/caf\xE9.bin");
    // Opening the path proves that it carries the real byte E9 and not the shown "?"; the content
    // is the name that SetUp wrote.
    std::ifstream in(dialog->GetFilePath());
    std::string content;
    in >> content;
    EXPECT_EQ(content, "caf\xE9.bin");
}

TEST_F(FileDialogTest, ShownNamesAreCp866WithQuestionMarksForTheRest) {
    EXPECT_EQ(FileNameForDisplay("plain.bin"), "plain.bin");
    EXPECT_EQ(FileNameForDisplay("данные"), "данные"_cp);
    EXPECT_EQ(FileNameForDisplay("caf\xE9"), "caf?");
    EXPECT_EQ(FileNameForDisplay("\xD0"), "?");  // cut short
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. Each of the two invalid bytes gives its own mark.
    EXPECT_EQ(FileNameForDisplay("a\xC0\xAF"
                                 "b"),
              "a??b");                                   // overlong "/"
    EXPECT_EQ(FileNameForDisplay("\xE2\x82\xAC"), "?");  // euro sign, no CP866 form
    EXPECT_EQ(FileNameForDisplay("tab\there"), "tab?here");
    // Each byte of an invalid sequence gives a mark, three here, while the valid but unmappable
    // euro sign above gives one for its three bytes.
    EXPECT_EQ(FileNameForDisplay("\xED\xA0\x80"), "???");  // a surrogate half
}

TEST_F(FileDialogTest, TabMovesThroughInputListAndButtons) {
    Open();
    std::vector<std::string> order;
    auto note = [&] {
        TView* v = dialog->Current();
        if (v == dialog->fileName)
            order.push_back("input");
        else if (v == dialog->fileList)
            order.push_back("list");
        else if (auto* b = dynamic_cast<TButton*>(v))
            order.push_back(b->title);
        else
            order.push_back("?");
    };
    Look(note);
    // Five Tabs after the first note give six entries, the last of which shows the focus wrapping
    // round to the input line.
    for (int i = 0; i < 5; ++i) {
        backend.PushKey(kbTab);
        Look(note);
    }
    backend.PushKey(kbEsc);
    Run();
    EXPECT_EQ(order, (std::vector<std::string>{"input", "list", "~O~pen", "Cancel", "~H~elp", "input"}));
}

TEST_F(FileDialogTest, MouseClickFocusesDoubleClickOpens) {
    Open();
    // Row 2 of the list is the third entry, after "../" and "sub/".
    backend.PushMouse(evMouseDown, kListX + 2, kListY + 2);  // "alpha.bin"
    backend.PushMouse(evMouseUp, kListX + 2, kListY + 2);
    Look([&] {
        EXPECT_EQ(dialog->Current(), dialog->fileList);
        EXPECT_EQ(Input(), "alpha.bin");
    });
    // A double click on a folder walks in, on a file opens it.
    backend.PushMouse(evMouseDown, kListX + 2, kListY + 1, mbLeftButton, true);  // "sub/"
    backend.PushMouse(evMouseUp, kListX + 2, kListY + 1);
    Look([&] { EXPECT_EQ(Folder(), dir + "/sub/"); });
    // The same row as the click before, but the list now holds "../" and "inner.bin", so it hits
    // the file.
    backend.PushMouse(evMouseDown, kListX + 2, kListY + 1, mbLeftButton, true);  // "inner.bin"
    backend.PushMouse(evMouseUp, kListX + 2, kListY + 1);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/sub/inner.bin");

    // The Open button takes what the input line holds; Cancel cancels.
    Open();
    backend.PushText("beta.hex");
    backend.PushMouse(evMouseDown, kButtonX, kOpenY);
    backend.PushMouse(evMouseUp, kButtonX, kOpenY);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/beta.hex");
    Open();
    backend.PushMouse(evMouseDown, kButtonX, kCancelY);
    backend.PushMouse(evMouseUp, kButtonX, kCancelY);
    EXPECT_EQ(Run(), cmCancel);
}

TEST_F(FileDialogTest, HelpButtonIssuesTheHelpCommand) {
    Open();
    backend.PushMouse(evMouseDown, kButtonX, kHelpY);
    backend.PushMouse(evMouseUp, kButtonX, kHelpY);
    // The hot key is the second way to the same command. Neither closes the dialog, so the count
    // reaches 2 and Esc is still needed.
    backend.PushKey(kbAltH);
    backend.PushKey(kbEsc);
    EXPECT_EQ(Run(), cmCancel);
    EXPECT_EQ(app->helpCommands, 2);

    // Without the option there is no Help button.
    Open(fdOpenButton);
    Look([&] { EXPECT_EQ(backend.Dump().find("Help"), std::string::npos); });
    backend.PushKey(kbEsc);
    Run();
}

TEST_F(FileDialogTest, DownInTheInputLineOffersTheNamesOpenedBefore) {
    Open();
    backend.PushText("alpha.bin");
    backend.PushKey(kbEnter);
    ASSERT_EQ(Run(), cmFileOpen);
    ASSERT_FALSE(HistoryOf(100).empty());
    // The history keeps the full path in CP866, not the short name that was typed.
    EXPECT_EQ(HistoryOf(100).front(), Cp866(dir) + "/alpha.bin");

    // A new dialog object, so the name it offers must come from the history kept outside the
    // dialog.
    Open();
    backend.PushKey(kbDown);
    Look([&] { EXPECT_NE(backend.Dump().find(dir + "/alpha.bin"), std::string::npos); });
    backend.PushKey(kbEnter);  // takes it into the input line
    Look([&] { EXPECT_EQ(Input(), Cp866(dir) + "/alpha.bin"); });
    // The first Enter only closed the history list; this one accepts the input line.
    backend.PushKey(kbEnter);
    EXPECT_EQ(Run(), cmFileOpen);
    EXPECT_EQ(dialog->GetFilePath(), dir + "/alpha.bin");
}

}  // namespace
