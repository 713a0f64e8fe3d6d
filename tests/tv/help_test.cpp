// SPDX-License-Identifier: GPL-3.0-or-later
// The help file format, topic layout, and the help window with its
// cross-references.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "term/memory_backend.h"
#include "tv/help.h"
#include "tv/tv.h"

namespace {

// Checks the help text format, its word wrapping and the window that shows it, on texts held in
// memory. FileOf turns a text into a THelpFile, whose topics are found by context number and laid
// out for a width into lines and cross-references. The window tests first queue keys, clicks and
// checks on the memory backend; ExecView then plays them in order, so a queued check sees the
// viewer as the inputs before it left it. Each script ends with Esc, which makes ExecView return.
std::unique_ptr<THelpFile> FileOf(const std::string& text) {
    return std::make_unique<THelpFile>(std::make_unique<std::istringstream>(text));
}

// A bar follows each line, so that breaks and empty lines show in a comparison: an empty line
// appears as two bars in a row.
std::string TopicLines(THelpFile& f, uint16_t ctx, int width) {
    const THelpLayout l = f.GetTopic(ctx)->Layout(width);
    std::string out;
    for (const auto& line : l.lines) out += line + "|";
    return out;
}

// Topic 0 has an indented title, a paragraph over two source lines, two references and a doubled
// brace that yields a single one. The last topic serves contexts 5 and 6 alike.
const char kSample[] =
    "VERTAN HELP 1\r\n"
    "; comment\r\n"
    ".topic 0\r\n"
    " Title\r\n"
    "\r\n"
    "one two three four five\r\n"
    "six {seven eight:5}, nine.\r\n"
    "\r\n"
    "a {{brace} and {back:0}\r\n"
    ".topic 5,6\r\n"
    "Five.\r\n"
    "\r\n"
    "\r\n";

TEST(HelpFile, ReadsTopicsByContext) {
    auto f = FileOf(kSample);
    ASSERT_EQ(f->Status(), stOk) << f->ErrorText();
    EXPECT_TRUE(f->HasTopic(0));
    EXPECT_TRUE(f->HasTopic(5));
    EXPECT_TRUE(f->HasTopic(6));
    EXPECT_FALSE(f->HasTopic(1));
    EXPECT_EQ(TopicLines(*f, 6, 40), "Five.|");  // trailing empty lines show nothing
    // The two source lines run together: up to "five" they take 23 columns, " six" makes 27 and "
    // seven eight," exactly 40, so "nine." wraps.
    EXPECT_EQ(TopicLines(*f, 0, 40), " Title||one two three four five six seven eight,|nine.||a {brace} and back|");
    // GetTopic gives a topic that can be laid out even for a context the file lacks.
    EXPECT_EQ(TopicLines(*f, 1, 40), " No help available in this context.|");
    // Topics can be read again and in any order.
    EXPECT_EQ(TopicLines(*f, 6, 40), "Five.|");
}

TEST(HelpFile, WrapsAtWordsAndKeepsReferencesWhole) {
    auto f = FileOf(kSample);
    const THelpLayout l = f->GetTopic(0)->Layout(12);
    std::string lines;
    for (const auto& line : l.lines) lines += line + "|";
    // "seven eight," fills the 12 columns exactly, while "a {brace} and" would need 13 and breaks
    // before "and".
    EXPECT_EQ(lines, " Title||one two|three four|five six|seven eight,|nine.||a {brace}|and back|");
    ASSERT_EQ(l.refs.size(), 2u);
    EXPECT_EQ(l.refs[0].line, 5);
    EXPECT_EQ(l.refs[0].x, 0);
    EXPECT_EQ(l.refs[0].len, 11);
    EXPECT_EQ(l.refs[0].target, 5);
    EXPECT_EQ(l.refs[1].line, 9);
    EXPECT_EQ(l.refs[1].x, 4);
    EXPECT_EQ(l.refs[1].target, 0);
    // A plain word longer than a line is cut.
    auto g = FileOf("VERTAN HELP 1\n.topic 1\nabcdefghij\n");
    EXPECT_EQ(TopicLines(*g, 1, 4), "abcd|efgh|ij|");
}

TEST(HelpFile, RefusesFilesNotInTheFormat) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The binary text is given its length because its first byte is zero and would otherwise end
    // the string at once. 65536 is one more than a 16-bit context can hold.
    const Case cases[] = {
        {"empty", ""},
        {"no signature", ".topic 0\nText\n"},
        {"other signature", "VERTAN HELP 2\n.topic 0\nx\n"},
        {"binary", std::string("\x00\x01\x02TPH", 6)},
        {"no topic", "VERTAN HELP 1\n; nothing\n"},
        {"text before a topic", "VERTAN HELP 1\nText\n.topic 0\nx\n"},
        {"unknown directive", "VERTAN HELP 1\n.topic 0\n.topc 1\n"},
        {"bad number", "VERTAN HELP 1\n.topic x\nx\n"},
        {"number too big", "VERTAN HELP 1\n.topic 65536\nx\n"},
        {"two topics for a context", "VERTAN HELP 1\n.topic 3\nx\n.topic 4,3\ny\n"},
        {"open reference", "VERTAN HELP 1\n.topic 0\nsee {this:0\n"},
        {"reference without number", "VERTAN HELP 1\n.topic 0\nsee {this}\n"},
        {"reference to nowhere", "VERTAN HELP 1\n.topic 0\nsee {this:9}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = FileOf(c.text);
        // No topic has been asked for yet: even a reference to a context that is not there is
        // reported on loading, not when it is followed.
        EXPECT_EQ(f->Status(), stError);
        EXPECT_FALSE(f->ErrorText().empty());
    }
    THelpFile none(nullptr);
    EXPECT_EQ(none.Status(), stError);
}

// An application with the help entries 64..71 of the colour palette.
class HelpApp : public TApplication {
public:
    // The eight bytes added here are entries 64 to 71; the last three are the colours the window
    // test looks for on the screen.
    TPalette GetPalette() const override {
        static const std::string p = StandardAppPalette(smColor) + "\x37\x3F\x3A\x13\x13\x30\x3E\x1E";
        return p;
    }
};

// The backend must be in place before the application starts, and the application goes before the
// backend is taken away. The screen buffer is shared, so it is reset for each test.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen() = TScreenBuffer{};
        SetBackend(&backend);
        app = std::make_unique<HelpApp>();
        app->Init();
    }
    void TearDown() override {
        app.reset();
        SetBackend(nullptr);
    }
    std::string Screenful() const { return backend.Dump(); }

    MemoryBackend backend;
    std::unique_ptr<HelpApp> app;
};

TEST_F(HelpWindowTest, ShowsTheTopicCentredAndFollowsReferences) {
    auto* w = new THelpWindow(FileOf(kSample), 0);
    THelpViewer* v = w->viewer;
    std::string frameTop, firstLine;
    uint8_t textAttr = 0, refAttr = 0, selAttr = 0;
    backend.PushAction([&] {
        // 50 x 18 centred on the 80 x 25 screen: columns 15..64, rows 3..20.
        frameTop = backend.Text(15, 3, 50);
        firstLine = backend.Text(16, 4, 20);
        // Text starts one column inside the viewer, so this is the first letter of "one two". The
        // position is worked out inside the action because the window gets its place on the screen
        // through ExecView.
        const TPoint text = v->MakeGlobal({1, 2});
        textAttr = backend.Attr(text.x, text.y);
        const auto& r0 = v->Layout().refs[0];
        const auto& r1 = v->Layout().refs[1];
        const TPoint a = v->MakeGlobal({1 + r0.x, r0.line}), b = v->MakeGlobal({1 + r1.x, r1.line});
        selAttr = backend.Attr(a.x, a.y);
        refAttr = backend.Attr(b.x, b.y);
    });
    // Reference 0 is selected at the start. Tab goes to 1, two Shift+Tabs go to 0 and wrap to 1,
    // and the third returns to 0, which Enter then follows.
    backend.PushKey(kbTab);
    backend.PushAction([&] { EXPECT_EQ(v->selected, 1); });
    backend.PushKey(kbShiftTab);
    backend.PushKey(kbShiftTab);
    backend.PushAction([&] { EXPECT_EQ(v->selected, 1); });
    backend.PushKey(kbShiftTab);
    backend.PushKey(kbEnter);  // follows {seven eight:5}
    backend.PushAction([&] {
        EXPECT_EQ(v->Context(), 5);
        EXPECT_EQ(v->Layout().lines.at(0), "Five.");
        EXPECT_EQ(v->selected, -1);
    });
    backend.PushKey(kbEnter);  // no reference: nothing happens
    backend.PushAction([&] { EXPECT_EQ(v->Context(), 5); });
    backend.PushKey(kbEsc);
    EXPECT_EQ(app->ExecView(w), cmCancel);
    delete w;
    EXPECT_NE(frameTop.find(" Help "), std::string::npos) << frameTop;
    // One blank is the viewer's margin, the other the title's own indent.
    EXPECT_EQ(firstLine, "  Title             ");
    EXPECT_EQ(textAttr, 0x30);  // entry 69: text
    EXPECT_EQ(selAttr, 0x1E);   // entry 71: selected cross-reference
    EXPECT_EQ(refAttr, 0x3E);   // entry 70: cross-reference
}

TEST_F(HelpWindowTest, AMissingTopicSaysSo) {
    auto* w = new THelpWindow(FileOf(kSample), 77);
    std::string line;
    backend.PushAction([&] { line = backend.Text(16, 4, 36); });
    backend.PushKey(kbEsc);
    app->ExecView(w);
    delete w;
    EXPECT_EQ(line, "  No help available in this context.");
}

TEST_F(HelpWindowTest, ScrollsLongTopicsAndKeepsTheSelectionInView) {
    std::string text = "VERTAN HELP 1\n.topic 0\n";
    // The indent keeps each line on its own; unindented lines would run together like the sample's
    // paragraph and upset the line counts below.
    for (int i = 0; i < 30; ++i) text += " line " + std::to_string(i) + "\n";
    text += " {last:0}\n";
    auto* w = new THelpWindow(FileOf(text), 0);
    THelpViewer* v = w->viewer;
    backend.PushAction([&] { EXPECT_EQ(v->topLine, 0); });
    backend.PushKey(kbTab);  // the only reference, on line 30: brought into view
    backend.PushAction([&] { EXPECT_EQ(v->topLine, 31 - 16); });
    backend.PushKey(kbHome);
    backend.PushAction([&] { EXPECT_EQ(v->topLine, 0); });
    backend.PushKey(kbDown);  // the window's scroll bar takes the scrolling keys
    backend.PushAction([&] { EXPECT_EQ(v->topLine, 1); });
    backend.PushKey(kbPgDn);
    backend.PushAction([&] { EXPECT_EQ(v->topLine, 15); });
    backend.PushKey(kbHome);
    backend.PushKey(kbEnd);
    backend.PushAction([&] { EXPECT_EQ(v->topLine, 15); });
    backend.PushKey(kbEsc);
    app->ExecView(w);
    delete w;
}

TEST_F(HelpWindowTest, AClickSelectsAReferenceAndADoubleClickFollowsIt) {
    auto* w = new THelpWindow(FileOf(kSample), 0);
    app->Insert(w);  // centred now, so that the clicks can be aimed
    THelpViewer* v = w->viewer;
    const auto r0 = v->Layout().refs[0], r1 = v->Layout().refs[1];
    const TPoint back = v->MakeGlobal({1 + r1.x, r1.line});
    const TPoint seven = v->MakeGlobal({1 + r0.x + 2, r0.line});
    backend.PushMouse(evMouseDown, back.x, back.y);
    backend.PushMouse(evMouseUp, back.x, back.y, 0);
    backend.PushAction([&] { EXPECT_EQ(v->selected, 1); });
    // Reference 1 is still selected and leads to topic 0, so ending in context 5 shows that a
    // double click takes the reference under the mouse.
    backend.PushMouse(evMouseDown, seven.x, seven.y, mbLeftButton, true);
    backend.PushMouse(evMouseUp, seven.x, seven.y, 0);
    backend.PushAction([&] { EXPECT_EQ(v->Context(), 5); });
    backend.PushKey(kbEsc);
    app->ExecView(w);
    delete w;
}

}  // namespace
