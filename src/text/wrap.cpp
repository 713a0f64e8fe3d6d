// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/wrap.h"

#include "text/utf8.h"

// Collects characters into a word and moves each finished word to the current line, which goes out
// when the next word no longer fits. Runs of blanks collapse to one, and empty text adds no line.
void WrapInto(std::vector<std::string>& out, std::string_view text, int width) {
    std::string line, word;
    int lineLen = 0, wordLen = 0;
    auto flushWord = [&] {
        if (wordLen == 0) return;
        // The 1 is the joining blank: at width 5, "ab" and "cd" just fit.
        if (lineLen > 0 && lineLen + 1 + wordLen > width) {
            out.push_back(line);
            line.clear();
            lineLen = 0;
        }
        if (lineLen > 0) {
            line += ' ';
            ++lineLen;
        }
        line += word;
        lineLen += wordLen;
        word.clear();
        wordLen = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t ch = 0;
        std::size_t len = 1;
        DecodeUtf8(text.substr(i), &ch, &len);
        if (ch == U' ') {
            flushWord();
        } else {
            // The full piece fills a line alone, so the rest cannot join it.
            if (wordLen == width) {  // a word longer than the line
                flushWord();
            }
            word.append(text.substr(i, len));
            ++wordLen;
        }
        i += len;
    }
    flushWord();
    if (lineLen > 0) out.push_back(line);
}
