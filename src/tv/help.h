// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: a help file of topics found by context number, and a
// window that shows one topic and follows its cross-references.
//
// The help file is plain CP866 text in a format of our own (data/HELP-FORMAT.md):
//
//   VERTAN HELP 1                  first line, the signature
//   ; a comment line
//   .topic 25                      a topic for context 25 (".topic 2,3": two contexts)
//    Heading                       a line that begins with a blank stands as it is
//   Text that is joined into a paragraph and wrapped to the window;
//   an empty line ends the paragraph. {Shown text:26} refers to topic 26,
//   and "{{" is a literal "{".
//
// THelpFile checks the whole file when it is made; a file that is not in
// the format (or cannot be read) leaves Status() at stError, with the reason
// in ErrorText(). Topics are read from the stream when they are asked for,
// so the stream stays open as long as the help file object lives.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tv/window.h"

class TScrollBar;

enum : int { stOk = 0, stError = -1 };

// One piece of a paragraph: plain text, or the shown text of a cross-reference.
struct THelpPiece {
    std::string text;  // CP866
    bool isRef = false;
    uint16_t target = 0;  // context of the topic referred to
};

struct THelpParagraph {
    bool wrap = true;  // false: a line that stands as it is
    std::vector<THelpPiece> pieces;
};

// A topic laid out for a width: the lines of text and where each
// cross-reference stands on them.
struct THelpLayout {
    struct Ref {
        int line = 0, x = 0, len = 0;
        uint16_t target = 0;
    };
    std::vector<std::string> lines;
    std::vector<Ref> refs;
};

class THelpTopic {
public:
    THelpTopic() = default;
    explicit THelpTopic(std::vector<THelpParagraph> paragraphs) : paragraphs(std::move(paragraphs)) {}
    // Wraps the paragraphs at word boundaries to lines of at most width
    // characters; a cross-reference is never split unless it is longer than
    // a whole line. Lines that stand as they are keep their length.
    THelpLayout Layout(int width) const;
    int RefCount() const;

    std::vector<THelpParagraph> paragraphs;
};

class THelpFile {
public:
    // Takes the stream (nullptr or a failed stream: stError) and checks it.
    explicit THelpFile(std::unique_ptr<std::istream> stream);
    int Status() const { return status; }
    const std::string& ErrorText() const { return errorText; }
    bool HasTopic(uint16_t context) const { return index.count(context) != 0; }
    // The topic of a context; a context with no topic (or a stream that
    // fails now) gives InvalidTopic().
    std::unique_ptr<THelpTopic> GetTopic(uint16_t context);
    // The viewer's own text for a missing topic: " No help available in this context.".
    static std::unique_ptr<THelpTopic> InvalidTopic();

    // Parses one body line of a topic into pieces; false on a malformed
    // cross-reference (the reason in *why).
    static bool ParseLine(const std::string& line, std::vector<THelpPiece>& pieces, std::string* why);

private:
    void Check();
    bool Fail(int lineNo, const std::string& why);

    std::unique_ptr<std::istream> stream;
    int status = stOk;
    std::string errorText;
    std::map<uint16_t, std::streampos> index;  // where each topic's body starts
};

// Shows a topic. Tab and Shift+Tab move between its cross-references (the
// selected one is drawn in colour 3), Enter or a double click follows the
// selected one, a click on one selects it; Home and End go to the first and
// last line; the other scrolling keys belong to the window's scroll bar.
// Palette: 1 text, 2 cross-reference, 3 selected cross-reference (window
// entries 6, 7, 8).
class THelpViewer : public TView {
public:
    THelpViewer(const TRect& bounds, TScrollBar* vScrollBar, THelpFile* file, uint16_t context);
    void Draw() override;
    void HandleEvent(TEvent& event) override;
    void ChangeBounds(const TRect& bounds) override;
    void SetState(uint16_t aState, bool enable) override;
    TPalette GetPalette() const override { return "\x06\x07\x08"; }

    // Shows the topic of another context from its top, its first
    // cross-reference selected.
    void SwitchToTopic(uint16_t context);
    const THelpLayout& Layout() const { return layout; }
    uint16_t Context() const { return context; }

    int selected = -1;  // index into Layout().refs, -1 when the topic has none
    int topLine = 0;

private:
    void Relayout();
    void MakeSelectedVisible();
    int RefAt(TPoint local) const;

    TScrollBar* vScrollBar;
    THelpFile* file;
    uint16_t context;
    std::unique_ptr<THelpTopic> topic;
    THelpLayout layout;
};

// The help window: 50 x 18, centred, titled "Help", over a help file that
// it owns (and so closes with it). Esc (or the close icon) ends it.
// Palette: entries 64..71 of the application palette (frame passive, frame
// active, frame icon, scroll bar page, scroll bar controls, text,
// cross-reference, selected cross-reference).
class THelpWindow : public TWindow {
public:
    THelpWindow(std::unique_ptr<THelpFile> file, uint16_t context);
    ~THelpWindow() override;
    void HandleEvent(TEvent& event) override;
    TPalette GetPalette() const override { return "\x40\x41\x42\x43\x44\x45\x46\x47"; }
    THelpViewer* viewer = nullptr;

private:
    std::unique_ptr<THelpFile> file;
};
