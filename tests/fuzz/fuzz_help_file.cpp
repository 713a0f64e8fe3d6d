// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as "prghelp.HLP": the reader either refuses the file with a
// reason or gives topics whose every cross-reference leads to a topic and
// stands, laid out at any width, where its text is.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "tv/help.h"

namespace {

// The layout of a topic at a width: one placed reference per reference of
// the topic, in order, each on a line and spelling its own text there.
void CheckLayout(const THelpTopic& topic, int width) {
    const THelpLayout layout = topic.Layout(width);
    if (static_cast<int>(layout.refs.size()) != topic.RefCount()) __builtin_trap();
    std::size_t k = 0;
    for (const auto& para : topic.paragraphs) {
        for (const auto& piece : para.pieces) {
            if (!piece.isRef) continue;
            const auto& ref = layout.refs[k++];
            if (ref.line < 0 || ref.line >= static_cast<int>(layout.lines.size())) __builtin_trap();
            const std::string& line = layout.lines[static_cast<std::size_t>(ref.line)];
            if (ref.x < 0 || static_cast<std::size_t>(ref.x) + piece.text.size() > line.size()) __builtin_trap();
            if (line.compare(static_cast<std::size_t>(ref.x), piece.text.size(), piece.text) != 0) __builtin_trap();
            if (ref.len != static_cast<int>(piece.text.size()) || ref.target != piece.target) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    THelpFile file(std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size)));
    if (file.Status() != stOk) {
        if (file.ErrorText().empty()) __builtin_trap();
        for (uint16_t c = 0; c < 64; ++c)
            if (file.HasTopic(c)) __builtin_trap();
        return 0;
    }
    if (!file.ErrorText().empty()) __builtin_trap();
    // Follow every cross-reference from the topics of the low contexts; a
    // checked file has a topic behind each one.
    std::deque<uint16_t> todo;
    std::set<uint16_t> seen;
    for (uint16_t c = 0; c < 256; ++c)
        if (file.HasTopic(c)) todo.push_back(c);
    while (!todo.empty()) {
        const uint16_t c = todo.front();
        todo.pop_front();
        if (!seen.insert(c).second) continue;
        if (!file.HasTopic(c)) __builtin_trap();
        const std::unique_ptr<THelpTopic> topic = file.GetTopic(c);
        if (!topic) __builtin_trap();
        for (int width : {1, 7, 46, 78}) CheckLayout(*topic, width);
        for (const auto& para : topic->paragraphs)
            for (const auto& piece : para.pieces)
                if (piece.isRef) todo.push_back(piece.target);
    }
    return 0;
}
