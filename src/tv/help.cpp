// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/help.h"

#include <algorithm>

#include "text/trim.h"
#include "tv/scroll_bar.h"

namespace {

// Reads a help stream, lays its topics out as text lines and shows them in a window. Check() scans
// the stream once, validating each line and recording where each topic body starts; GetTopic()
// later seeks there and parses the body again into paragraphs. Layout() turns those into lines
// plus reference positions, which the viewer uses for drawing, mouse hits and keyboard selection.
// The scroll bar and the viewer's topLine are kept in step: the viewer sets the bar, and the bar's
// broadcast sets topLine. The window owns the file and the viewer only borrows it, so the viewer
// has to be destroyed first.
constexpr char kSignature[] = "VERTAN HELP 1";
constexpr char kTopicDirective[] = ".topic";

// One line of the stream without its line end (LF or CR LF).
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A line without the blanks and tabs at its end.
std::string RightTrimmed(std::string_view line) { return TrimmedRight(line, " \t"); }

// Only the first column counts, so a body line that begins with a blank may have a dot or
// semicolon as its first visible character.
bool IsDirective(const std::string& line) { return !line.empty() && line[0] == '.'; }
bool IsComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

// ".topic 25" or ".topic 2,3": the contexts, false when malformed.
bool ParseTopicLine(const std::string& line, std::vector<uint16_t>& contexts, std::string* why) {
    const std::string s = RightTrimmed(line);
    const std::size_t n = sizeof kTopicDirective - 1;
    // A blank must follow the directive: ".topic" alone and ".topic25" are both refused here. The
    // size test comes before s[n] is read.
    if (s.compare(0, n, kTopicDirective) != 0 || s.size() <= n || s[n] != ' ') {
        *why = "unknown directive";
        return false;
    }
    std::size_t p = n;
    while (p < s.size() && s[p] == ' ') ++p;
    contexts.clear();
    for (;;) {
        // Takes at most six digits, so v cannot exceed 999999 before the range test. A seventh
        // digit is then refused because it is not a comma. For ".topic 2,3" the first round stores
        // 2 and stops at the comma, and the second stores 3 and ends the line. A blank after a
        // comma, or a comma at the end, leaves q at p and fails.
        std::size_t q = p;
        long v = 0;
        while (q < s.size() && s[q] >= '0' && s[q] <= '9' && q - p < 6) v = v * 10 + (s[q++] - '0');
        if (q == p || v > 65535) {
            *why = "bad context number";
            return false;
        }
        contexts.push_back(static_cast<uint16_t>(v));
        if (q == s.size()) return true;
        if (s[q] != ',') {
            *why = "bad context number";
            return false;
        }
        p = q + 1;
    }
}

// Words of a paragraph for wrapping: each a run of text pieces, or one
// whole cross-reference.
struct Word {
    std::vector<THelpPiece> parts;
    // The text is CP866, one byte to a character, so byte counts serve as screen columns.
    int Len() const {
        int n = 0;
        for (const auto& p : parts) n += static_cast<int>(p.text.size());
        return n;
    }
};

}  // namespace

// ---------------------------------------------------------------- THelpTopic

int THelpTopic::RefCount() const {
    // Layout() places each reference piece exactly once, so this equals the size of its refs at
    // any width.
    int n = 0;
    for (const auto& para : paragraphs)
        for (const auto& p : para.pieces) n += p.isRef ? 1 : 0;
    return n;
}

THelpLayout THelpTopic::Layout(int width) const {
    THelpLayout out;
    // The viewer passes its own width less two, which is zero or negative for a very narrow view.
    width = std::max(1, width);
    // Records a reference at column x of the last line laid out so far. It must run after that
    // line exists and before the reference's text is appended, because x is the line's length at
    // that moment.
    auto place = [&](const THelpPiece& p, int x) {
        if (p.isRef)
            out.refs.push_back({static_cast<int>(out.lines.size()) - 1, x, static_cast<int>(p.text.size()), p.target});
    };
    for (const auto& para : paragraphs) {
        if (!para.wrap) {
            out.lines.emplace_back();
            for (const auto& p : para.pieces) {
                place(p, static_cast<int>(out.lines.back().size()));
                out.lines.back() += p.text;
            }
            continue;
        }
        // GetTopic() stores an empty source line as a wrapped paragraph without pieces; here it
        // becomes one blank line.
        if (para.pieces.empty()) {
            out.lines.emplace_back();
            continue;
        }
        // Split into words: blanks separate words of plain text; a
        // cross-reference is one word with whatever text touches it.
        std::vector<Word> words;
        bool glue = false;  // the next text continues the last word
        // Piece borders are not word borders, only blanks are. "see {Keys:26}, or" arrives as "see
        // ", the reference "Keys" and ", or", and gives the words "see", "Keys," and "or": the
        // comma touches the reference, so it joins its word and cannot wrap away from it.
        for (const auto& p : para.pieces) {
            if (p.isRef) {
                if (!glue || words.empty()) words.emplace_back();
                words.back().parts.push_back(p);
                glue = true;
                continue;
            }
            std::size_t i = 0;
            while (i < p.text.size()) {
                if (p.text[i] == ' ') {
                    glue = false;
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < p.text.size() && p.text[j] != ' ') ++j;
                if (!glue || words.empty()) words.emplace_back();
                words.back().parts.push_back({p.text.substr(i, j - i), false, 0});
                glue = j == p.text.size();
                i = j;
            }
        }
        out.lines.emplace_back();
        for (const Word& w : words) {
            std::string& line = out.lines.back();
            // The extra one is the blank before the word. At width 10, a line of 6 takes a word of
            // 3 (6 + 4 = 10), but a word of 4 starts a new line.
            const int need = w.Len() + (line.empty() ? 0 : 1);
            if (!line.empty() && static_cast<int>(line.size()) + need > width) out.lines.emplace_back();
            // Adding a line may move the strings of the vector and leave the reference named line
            // dangling, so from here on the code goes through out.lines.back().
            if (!out.lines.back().empty()) out.lines.back() += ' ';
            for (const auto& part : w.parts) {
                // A reference goes in whole even when it is wider than the line, since one Ref
                // entry describes a run on a single line.
                if (part.isRef) {
                    place(part, static_cast<int>(out.lines.back().size()));
                    out.lines.back() += part.text;
                    continue;
                }
                // A plain word longer than a line is cut across lines.
                std::string rest = part.text;
                // Each round fills the current line and opens the next. At width 10, a plain word
                // of 25 characters on an empty line gives pieces of 10, 10 and 5, the last one
                // added after the loop.
                while (static_cast<int>(out.lines.back().size() + rest.size()) > width &&
                       static_cast<int>(out.lines.back().size()) < width) {
                    const std::size_t room = static_cast<std::size_t>(width) - out.lines.back().size();
                    if (room >= rest.size()) break;
                    out.lines.back() += rest.substr(0, room);
                    rest.erase(0, room);
                    out.lines.emplace_back();
                }
                out.lines.back() += rest;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- THelpFile

THelpFile::THelpFile(std::unique_ptr<std::istream> aStream) : stream(std::move(aStream)) {
    // There is no line to blame yet, so the error is set directly, without Fail(). The index stays
    // empty and GetTopic() tests status before it touches the stream, so a null stream is never
    // dereferenced.
    if (!stream || !*stream) {
        status = stError;
        errorText = "cannot read the file";
        return;
    }
    Check();
}

// Clearing the index makes HasTopic() false for every context, so a file that fails halfway offers
// none of the topics found before the error. The first failure ends Check(), so its message is the
// one kept.
bool THelpFile::Fail(int lineNo, const std::string& why) {
    status = stError;
    errorText = "line " + std::to_string(lineNo) + ": " + why;
    index.clear();
    return false;
}

// Appends to pieces without clearing them, and on failure leaves those already found. "See
// {Keys:26}." gives the text "See ", the reference "Keys" to 26 and the text ".". A "}" outside a
// reference is ordinary text.
bool THelpFile::ParseLine(const std::string& line, std::vector<THelpPiece>& pieces, std::string* why) {
    std::string text;
    auto flush = [&] {
        if (!text.empty()) pieces.push_back({text, false, 0});
        text.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Layout() splits words at blanks only, so a tab in plain text has to become one.
        if (c == '\t') {
            text += ' ';
            continue;
        }
        if (c != '{') {
            text += c;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '{') {
            text += '{';
            ++i;
            continue;
        }
        const std::size_t close = line.find('}', i);
        if (close == std::string::npos) {
            *why = "cross-reference without \"}\"";
            return false;
        }
        const std::string inner = line.substr(i + 1, close - i - 1);
        // The last colon separates the number, so the shown text may contain colons: "{Note:
        // keys:26}" shows "Note: keys" and refers to 26.
        const std::size_t colon = inner.rfind(':');
        // Both sides of the colon must be non-empty, and five digits at most keep v within 99999
        // before the range test. An inner "{" is refused because it means an earlier brace was
        // left open and has run into the next reference.
        if (colon == std::string::npos || colon == 0 || colon + 1 == inner.size() || inner.size() - colon - 1 > 5 ||
            inner.find('{') != std::string::npos) {
            *why = "cross-reference is not {text:context}";
            return false;
        }
        long v = 0;
        for (std::size_t k = colon + 1; k < inner.size(); ++k) {
            if (inner[k] < '0' || inner[k] > '9') {
                *why = "cross-reference is not {text:context}";
                return false;
            }
            v = v * 10 + (inner[k] - '0');
        }
        if (v > 65535) {
            *why = "bad context number";
            return false;
        }
        // Text collected before the reference must go out first, or the pieces would change order.
        flush();
        pieces.push_back({inner.substr(0, colon), true, static_cast<uint16_t>(v)});
        // Continues at the closing brace; the loop's own step then passes it.
        i = close;
    }
    flush();
    return true;
}

// Leaves either status untouched with a filled index, or an error with an empty one. Every failure
// goes through Fail() and ends the scan.
void THelpFile::Check() {
    std::istream& in = *stream;
    std::string line;
    int lineNo = 1;
    if (!ReadLine(in, line) || RightTrimmed(line) != kSignature) {
        Fail(1, "not a help file (no signature)");
        return;
    }
    bool inTopic = false;
    // References may point forward to topics not yet read, so they are collected with their line
    // numbers and checked only after the whole file is indexed.
    std::vector<std::pair<int, uint16_t>> targets;  // line, context referred to
    for (;;) {
        if (!ReadLine(in, line)) break;
        ++lineNo;
        if (IsComment(line)) continue;
        if (IsDirective(line)) {
            std::vector<uint16_t> contexts;
            std::string why;
            if (!ParseTopicLine(line, contexts, &why)) {
                Fail(lineNo, why);
                return;
            }
            // The directive line has been read, so this is the start of the line after it. All
            // contexts of ".topic 2,3" get the same position and share one body.
            const std::streampos body = in.tellg();
            for (uint16_t c : contexts) {
                // Also catches a context repeated within one directive, as in ".topic 2,2",
                // because each is entered before the next is tested.
                if (index.count(c)) {
                    Fail(lineNo, "context " + std::to_string(c) + " has two topics");
                    return;
                }
                index[c] = body;
            }
            inTopic = true;
            continue;
        }
        if (!inTopic) {
            if (RightTrimmed(line).empty()) continue;
            Fail(lineNo, "text before the first topic");
            return;
        }
        std::vector<THelpPiece> pieces;
        std::string why;
        if (!ParseLine(line, pieces, &why)) {
            Fail(lineNo, why);
            return;
        }
        for (const auto& p : pieces)
            if (p.isRef) targets.push_back({lineNo, p.target});
    }
    // The loop ends on any failed read; only the bad bit tells a real read error from the normal
    // end of the file.
    if (in.bad()) {
        Fail(lineNo, "read error");
        return;
    }
    if (index.empty()) {
        Fail(lineNo, "no topic");
        return;
    }
    for (const auto& [at, target] : targets) {
        if (!index.count(target)) {
            Fail(at, "cross-reference to context " + std::to_string(target) + ", which has no topic");
            return;
        }
    }
    in.clear();
}

std::unique_ptr<THelpTopic> THelpFile::InvalidTopic() {
    THelpParagraph p;
    // Standing as it is keeps the blank at the front of the text; wrapping would drop it.
    p.wrap = false;
    p.pieces.push_back({" No help available in this context.", false, 0});
    return std::make_unique<THelpTopic>(std::vector<THelpParagraph>{p});
}

// Reads from the indexed position to the next directive or the end of the stream and builds a new
// topic each time, which the caller owns. An unknown context, a failed seek or a malformed line
// gives InvalidTopic(), so the result is never null.
std::unique_ptr<THelpTopic> THelpFile::GetTopic(uint16_t context) {
    const auto it = index.find(context);
    if (status != stOk || it == index.end()) return InvalidTopic();
    std::istream& in = *stream;
    // An earlier read may have left the stream in a failed state, in which seekg would do nothing.
    in.clear();
    in.seekg(it->second);
    if (!in) return InvalidTopic();
    std::vector<THelpParagraph> paragraphs;
    bool open = false;  // a wrapped paragraph takes more lines
    std::string line;
    while (ReadLine(in, line)) {
        // Skipped without touching open, so a comment between two text lines does not break their
        // paragraph.
        if (IsComment(line)) continue;
        if (IsDirective(line)) break;
        const std::string trimmed = RightTrimmed(line);
        if (trimmed.empty()) {
            // An empty line ends a paragraph and shows as an empty line.
            paragraphs.push_back(THelpParagraph{true, {}});
            open = false;
            continue;
        }
        std::vector<THelpPiece> pieces;
        std::string why;
        if (!ParseLine(trimmed, pieces, &why)) return InvalidTopic();
        if (trimmed[0] == ' ') {
            paragraphs.push_back(THelpParagraph{false, std::move(pieces)});
            open = false;
            continue;
        }
        if (!open) {
            paragraphs.push_back(THelpParagraph{true, {}});
            open = true;
        } else {
            // The line end counts as a blank. Without this piece, "one" at the end of a line and
            // "two" at the start of the next would be glued into "onetwo".
            paragraphs.back().pieces.push_back({" ", false, 0});
        }
        for (auto& p : pieces) paragraphs.back().pieces.push_back(std::move(p));
    }
    in.clear();
    // Empty lines at the end of a topic show nothing.
    while (!paragraphs.empty() && paragraphs.back().wrap && paragraphs.back().pieces.empty()) paragraphs.pop_back();
    return std::make_unique<THelpTopic>(std::move(paragraphs));
}

// ---------------------------------------------------------------- THelpViewer

THelpViewer::THelpViewer(const TRect& bounds, TScrollBar* aVScrollBar, THelpFile* aFile, uint16_t aContext)
    : TView(bounds), vScrollBar(aVScrollBar), file(aFile), context(aContext) {
    options |= ofSelectable;
    // The scroll bar reports its changes by broadcast, and HandleEvent() needs them to move the
    // text.
    eventMask |= evBroadcast;
    growMode = gfGrowHiX | gfGrowHiY;
    // Comes last because it uses the file and the scroll bar. Neither is owned here, so both must
    // outlive their use by the viewer.
    SwitchToTopic(aContext);
}

void THelpViewer::SwitchToTopic(uint16_t aContext) {
    context = aContext;
    topic = file ? file->GetTopic(aContext) : THelpFile::InvalidTopic();
    topLine = 0;
    // The new layout must exist before a reference can be selected from it, and topLine is already
    // 0 so that the bar gets the top position.
    Relayout();
    selected = layout.refs.empty() ? -1 : 0;
    if (vScrollBar) vScrollBar->SetValue(0);
    DrawView();
}

// Run after a change of topic or size. With 30 lines in 16 rows, maxTop is 14, so the last line
// can reach the bottom row but not scroll above it. The bar gets the same range, which keeps its
// value usable as topLine.
void THelpViewer::Relayout() {
    // One blank column at either side.
    layout = topic ? topic->Layout(size.x - 2) : THelpLayout{};
    const int lines = static_cast<int>(layout.lines.size());
    const int maxTop = std::max(0, lines - size.y);
    topLine = std::clamp(topLine, 0, maxTop);
    if (selected >= static_cast<int>(layout.refs.size())) selected = layout.refs.empty() ? -1 : 0;
    if (vScrollBar) vScrollBar->SetParams(topLine, 0, maxTop, std::max(1, size.y - 1), 1);
}

void THelpViewer::ChangeBounds(const TRect& bounds) {
    // The base class must set the new size first, since Relayout() wraps to it.
    TView::ChangeBounds(bounds);
    Relayout();
    DrawView();
}

void THelpViewer::SetState(uint16_t aState, bool enable) {
    TView::SetState(aState, enable);
    if (aState & sfFocused) DrawView();
}

void THelpViewer::Draw() {
    for (int y = 0; y < size.y; ++y) {
        const int line = topLine + y;
        WriteChar(0, y, ' ', 1, size.x);
        if (line < 0 || line >= static_cast<int>(layout.lines.size())) continue;
        WriteStr(1, y, layout.lines[line], 1);
        // References are drawn over the plain line already written, one column to the right of
        // their layout position because of the blank margin.
        for (int r = 0; r < static_cast<int>(layout.refs.size()); ++r) {
            const auto& ref = layout.refs[r];
            if (ref.line != line) continue;
            WriteStr(1 + ref.x, y, std::string_view(layout.lines[line]).substr(ref.x, ref.len), r == selected ? 3 : 2);
        }
    }
}

void THelpViewer::MakeSelectedVisible() {
    if (selected < 0) return;
    const int line = layout.refs[selected].line;
    int top = topLine;
    if (line < top)
        top = line;
    else if (line >= top + size.y)
        top = line - size.y + 1;
    if (top != topLine) {
        // Set before the bar is told, so that the bar's broadcast brings back the value already in
        // place.
        topLine = top;
        if (vScrollBar) vScrollBar->SetValue(topLine);
    }
    // Needed even without scrolling, because the selection colour has moved.
    DrawView();
}

// Uses the same one-column margin as Draw(): a reference at x 4 with length 4 answers to view
// columns 5 to 8. Gives -1 when the point hits none.
int THelpViewer::RefAt(TPoint local) const {
    const int line = topLine + local.y;
    for (int r = 0; r < static_cast<int>(layout.refs.size()); ++r) {
        const auto& ref = layout.refs[r];
        if (ref.line == line && local.x >= 1 + ref.x && local.x < 1 + ref.x + ref.len) return r;
    }
    return -1;
}

void THelpViewer::HandleEvent(TEvent& event) {
    TView::HandleEvent(event);
    const int refs = static_cast<int>(layout.refs.size());
    switch (event.what) {
    case evKeyDown:
        switch (event.keyCode) {
        case kbTab:
            if (refs > 0) {
                selected = (selected + 1) % refs;
                MakeSelectedVisible();
            }
            ClearEvent(event);
            break;
        case kbShiftTab:
            if (refs > 0) {
                // Adding refs keeps the left side from going negative: with three references, 0
                // goes back to 2.
                selected = (selected + refs - 1) % refs;
                MakeSelectedVisible();
            }
            ClearEvent(event);
            break;
        case kbEnter:
            // The target is passed by value, so it survives SwitchToTopic() replacing the layout
            // it came from.
            if (selected >= 0) SwitchToTopic(layout.refs[selected].target);
            ClearEvent(event);
            break;
        // Only the bar is moved; topLine follows through the bar's broadcast below.
        case kbHome:
        case kbEnd:
            if (vScrollBar) vScrollBar->SetValue(event.keyCode == kbHome ? vScrollBar->minVal : vScrollBar->maxVal);
            ClearEvent(event);
            break;
        default: break;
        }
        break;
    case evMouseDown: {
        const int r = RefAt(MakeLocal(event.where));
        if (r >= 0) {
            selected = r;
            DrawView();
            if (event.doubleClick) SwitchToTopic(layout.refs[r].target);
        }
        ClearEvent(event);
        break;
    }
    case evBroadcast:
        // Other bars send the same command, so the sender is compared with this viewer's own.
        if (event.command == cmScrollBarChanged && vScrollBar && event.infoPtr == vScrollBar) {
            topLine = vScrollBar->value;
            DrawView();
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- THelpWindow

THelpWindow::THelpWindow(std::unique_ptr<THelpFile> aFile, uint16_t context)
    : TWindow(TRect(0, 0, 50, 18), "Help", wnNoNumber), file(std::move(aFile)) {
    options |= ofCentered;
    // The bar is made first because the viewer's constructor already sets its range.
    TScrollBar* bar = StandardScrollBar(this, sbVertical | sbHandleKeyboard);
    TRect r = GetExtent();
    r.Grow(-1, -1);
    viewer = new THelpViewer(r, bar, file.get(), context);
    Insert(viewer);
}

// The file member is destroyed after this body but before the base class destructor runs. A viewer
// left to the base class would still hold a pointer to a file that is gone.
THelpWindow::~THelpWindow() {
    // The viewer reads the file: it goes first.
    Destroy(viewer);
    viewer = nullptr;
}

void THelpWindow::HandleEvent(TEvent& event) {
    TWindow::HandleEvent(event);
    // Decides how Esc ends the window: a modal one has to end its modal state with a result, any
    // other closes itself.
    const bool modal = state & sfModal;
    if (event.what == evKeyDown && event.keyCode == kbEsc) {
        if (modal)
            EndModal(cmCancel);
        else
            Close();
        ClearEvent(event);
    } else if (event.what == evCommand && event.command == cmCancel && modal) {
        // The close icon of a modal window arrives as cmCancel.
        EndModal(cmCancel);
        ClearEvent(event);
    }
}
