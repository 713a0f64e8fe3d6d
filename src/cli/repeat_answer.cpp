// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/repeat_answer.h"

#include <cctype>

namespace {

// The answer without the blanks around it.
std::string Trimmed(const std::string& line) {
    // Both ends move inward and stop where they meet, so a line of blanks only, such as two spaces
    // and a CR, ends with both at 3 and gives an empty string.
    std::size_t from = 0, to = line.size();
    while (from < to && std::isspace(static_cast<unsigned char>(line[from]))) ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(line[to - 1]))) --to;
    return line.substr(from, to - from);
}

std::string Lower(std::string word) {
    // std::tolower is undefined for negative values, so bytes above 0x7F go through unsigned char
    // first.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

RepeatAnswer AskForNextChip(std::istream& in, std::ostream& prompt, const std::string& again) {
    for (std::string line; std::getline(in, line);) {
        const std::string answer = Trimmed(line);
        const std::string word = Lower(answer);
        if (word.empty()) return RepeatAnswer::Next;
        if (word == "q" || word == "quit" || word == "n" || word == "no") return RepeatAnswer::Stop;
        // The answer is echoed trimmed but in its original case, and flushed before getline blocks
        // again.
        prompt << "\"" << answer << "\" is not an answer. " << again << std::flush;
    }
    return RepeatAnswer::EndOfInput;
}
