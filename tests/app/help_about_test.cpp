// SPDX-License-Identifier: GPL-3.0-or-later
// Context help from every place the operator can press F1, the missing or
// broken help file, the shipped help file, and the about box.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/chip_select_dialog.h"
#include "app/help_about.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"
#include "tv/help.h"
#include "tv/program.h"

namespace {

// Has to be an absolute path, because HelpTest changes the working directory before it copies from
// here.
const std::string kShippedHelp = std::string(VERTAN_SOURCE_DIR) + "/data/prghelp.HLP";

// The help windows among the application's views.
int HelpWindows() {
    // The cast gives null for views of other types, so the comparison adds 1 for a help window and
    // 0 for the rest.
    int n = 0;
    for (TView* v : TProgram::application->Children()) n += dynamic_cast<THelpWindow*>(v) != nullptr;
    return n;
}

THelpWindow* OpenHelp() { return dynamic_cast<THelpWindow*>(TProgram::application->Current()); }

// A running application in a working directory of its own, which holds the
// shipped help file unless a test says otherwise.
class HelpTest : public AppFixture {
protected:
    // The directory is entered and filled before the application starts. mkdtemp writes the final
    // name into its argument, so tmpl must be a writable array. The working directory belongs to
    // the whole process, which is why the old one is kept for TearDown.
    void SetUp() override {
        char tmpl[] = "/tmp/vertan-help-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::filesystem::copy_file(kShippedHelp, dir / kHelpFileName);
        TestUnit.HelpInUse = 0;
        AppFixture::SetUp();
    }
    // Undoes SetUp in reverse: the application goes first, and the temporary directory is left
    // before it is removed.
    void TearDown() override {
        AppFixture::TearDown();
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }
    void WriteHelp(const std::string& text) {
        std::ofstream out(dir / kHelpFileName, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Pushes an action that records the context of the open help window
    // (-1: none open) and then closes it.
    void RecordAndClose(int& context) {
        // The action runs later, when the events are pumped, so the caller's variable must still
        // exist then. Callers start it at -2, which tells an action that never ran from -1, no
        // help window, and from 0, a real topic.
        backend.PushAction([&context] {
            THelpWindow* w = OpenHelp();
            context = w ? w->viewer->Context() : -1;
        });
        backend.PushKey(kbEsc);
    }

    std::filesystem::path dir, oldDir;
};

// Help opens over the open menu and returns to it, so Down afterwards moves from the item with
// context 25 to the next one, with context 29. The last two Esc presses close the box and then the
// bar.
TEST_F(HelpTest, F1OnAHighlightedMenuItemShowsItsTopic) {
    int context = -2;
    std::string heading;
    backend.PushKey(kbF10);
    backend.PushText("з");  // "~З~аписать  ": its first item is highlighted
    backend.PushKey(kbF1);
    backend.PushAction([&] { heading = backend.Text(16, 4, 30); });
    RecordAndClose(context);
    backend.PushKey(kbDown);  // "~С~тирание" next
    backend.PushKey(kbF1);
    int second = -2;
    RecordAndClose(second);
    backend.PushKey(kbEsc);
    backend.PushKey(kbEsc);
    Pump();
    EXPECT_EQ(context, 25);
    EXPECT_EQ(heading, "  Программирование ПЗУ        ");
    EXPECT_EQ(second, 29);
    EXPECT_EQ(TestUnit.HelpInUse, 0);
}

TEST_F(HelpTest, F1WithoutAMenuShowsTheSelectedWindowsContext) {
    int context = -2;
    backend.PushKey(kbF1);
    RecordAndClose(context);
    Pump();
    EXPECT_EQ(context, 0);
}

// Two Esc presses are needed: the one in RecordAndClose closes the help window, and the next ends
// the dialog so that SelectChipByType can return.
TEST_F(HelpTest, F1InTheChipDialogShowsTheDialogsTopic) {
    int context = -2;
    backend.PushKey(kbF1);
    RecordAndClose(context);
    backend.PushKey(kbEsc);  // the dialog
    SelectChipByType(TestUnit);
    EXPECT_EQ(context, 2);
}

TEST_F(HelpTest, TheMenuItemOfHelpOpensHelpToo) {
    int context = -2;
    backend.PushKey(kbF10);
    backend.PushKey(kbLeft);   // from the first menu round to "~П~омощь"
    backend.PushKey(kbEnter);  // drops it down: "~А~ннотация" highlighted
    backend.PushKey(kbEnter);  // cmHelp, once the menu has closed
    RecordAndClose(context);
    Pump();
    EXPECT_EQ(context, 0);
}

// HelpInUse is 1 while the window is open and falls back to 0 when it closes. A single Esc is
// enough to leave no help window, however often F1 was pressed.
TEST_F(HelpTest, F1InsideHelpOpensNoSecondWindow) {
    int windows = 0, inUse = 0, context = -2;
    backend.PushKey(kbF1);
    backend.PushKey(kbF1);
    backend.PushKey(kbF1);
    backend.PushAction([&] {
        windows = HelpWindows();
        inUse = TestUnit.HelpInUse;
    });
    RecordAndClose(context);
    Pump();
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(inUse, 1);
    EXPECT_EQ(context, 0);
    EXPECT_EQ(HelpWindows(), 0);
    EXPECT_EQ(TestUnit.HelpInUse, 0);
}

TEST_F(HelpTest, CrossReferencesLeadToOtherTopics) {
    int context = -2;
    backend.PushKey(kbF1);  // topic 0: its first reference is "Выбор микросхемы"
    backend.PushKey(kbEnter);
    RecordAndClose(context);
    Pump();
    EXPECT_EQ(context, 2);
}

TEST_F(HelpTest, AMissingOrBrokenHelpFileSaysSoAndLeavesAnEmptyMessageLine) {
    struct Case {
        const char* name;
        bool present;
        std::string text;
    };
    const Case cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"another format", true, "\x46\x42\x48\x66 not ours"},
        {"broken reference", true, "VERTAN HELP 1\n.topic 0\nsee {this:4}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first makes the "missing" case true and clears away the file of the case
        // before; remove does not fail when there is nothing to delete.
        std::filesystem::remove(dir / kHelpFileName);
        if (c.present) WriteHelp(c.text);
        TestUnit.MessageText = "old";
        std::string box;
        int windows = -1;
        backend.PushKey(kbF1);
        // The box is copied from the screen before Enter closes it. MessageText starts as "old" so
        // that its emptying can be seen.
        backend.PushAction([&] {
            box = backend.Dump();
            windows = HelpWindows();
        });
        backend.PushKey(kbEnter);
        Pump();
        EXPECT_NE(box.find(" Error "), std::string::npos) << box;
        EXPECT_NE(box.find("Could not open help file."), std::string::npos) << box;
        EXPECT_EQ(windows, 0);
        EXPECT_EQ(TestUnit.MessageText, "");
        EXPECT_EQ(TestUnit.HelpInUse, 0);
    }
}

TEST_F(HelpTest, TheShippedFileHasATopicForEveryContextAndFitsTheWindow) {
    THelpFile file(std::make_unique<std::ifstream>(kShippedHelp, std::ios::binary));
    ASSERT_EQ(file.Status(), stOk) << file.ErrorText();
    for (uint16_t ctx = 0; ctx <= 35; ++ctx) {
        SCOPED_TRACE(ctx);
        EXPECT_TRUE(file.HasTopic(ctx));
        // The help window's initial text width.
        const THelpLayout l = file.GetTopic(ctx)->Layout(46);
        // GetTopic's text is in CP866, one byte per character, so the byte size of a line is its
        // width in screen columns.
        ASSERT_FALSE(l.lines.empty());
        for (const auto& line : l.lines) EXPECT_LE(line.size(), 46u) << Utf8FromCp866(line);
    }
}

TEST_F(HelpTest, TheAboutBoxIsCentredWithItsSevenLines) {
    std::string dump, top, bottom;
    std::vector<std::string> lines;
    backend.PushAction([&] {
        dump = backend.Dump();
        // 50 x 12 at desktop (15, 5): screen columns 15..64, rows 6..17.
        top = backend.Text(15, 6, 50);
        bottom = backend.Text(15, 17, 50);
        for (int y = 8; y < 15; ++y) lines.push_back(backend.Text(18, y, 46));
    });
    backend.PushKey(kbEnter);
    ShowAbout();
    // The frame character takes three bytes in UTF-8, hence substr(0, 3) for one screen cell.
    EXPECT_EQ(top.substr(0, 3), "╔") << dump;
    EXPECT_NE(top.find(" Confirm "), std::string::npos) << dump;
    EXPECT_EQ(bottom.substr(0, 3), "╚") << dump;
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].find("Дельвиранс. Версия 4.1"), 12u) << dump;
    EXPECT_NE(lines[2].find("vertan"), std::string::npos) << dump;
    EXPECT_EQ(lines[3], std::string(46, ' '));
    EXPECT_NE(lines[5].find("трекер"), std::string::npos) << dump;

    const std::string text = AboutText();
    std::vector<std::string> parts;
    // Text after the last line break is not collected, so a count of seven also means that the
    // seventh line ends with \r\n. Adding 2 to q steps over both characters of the break.
    for (std::size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
        parts.push_back(text.substr(p, q - p));
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[0].size(), 46u);
    EXPECT_EQ(parts[3], std::string(38, ' '));
}

}  // namespace
