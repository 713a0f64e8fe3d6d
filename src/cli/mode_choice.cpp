// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mode_choice.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "text/cp866.h"

namespace {

// Finds the entry of a programming-mode list that a typed word names, and lists the entries for
// messages. Entries are first stripped of their panel decoration, then compared as numbers or,
// without regard to case, by their first word. Placeholders are recognised by one shared test,
// which keeps them out of both the choice and the list.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The entry's text without the panel's ", " and "Vpp=" in front.
std::string Shown(std::string_view text) {
    // ", Vcc=5.00V" loses its comma and blank, then everything through the '=' at 3, leaving
    // "5.00V". An '=' at 4 or later belongs to the text and stays.
    std::string t(text);
    if (t.rfind(", ", 0) == 0) t.erase(0, 2);
    const std::size_t eq = t.find('=');
    if (eq != std::string::npos && eq < 4) t.erase(0, eq + 1);
    return t;
}

bool Number(std::string_view text, double* value) {
    const std::string s(text);
    char* end = nullptr;
    *value = std::strtod(s.c_str(), &end);
    return end != s.c_str() && (*end == '\0' || *end == 'V' || *end == 'v');
}

std::string FirstWord(std::string_view text) {
    const std::string t = Shown(text);
    std::size_t from = t.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    return Upper(t.substr(from, t.find(' ', from) - from));
}

}  // namespace

bool IsPlaceholderEntry(std::string_view text) {
    std::string t = Shown(text);
    // The unit is a letter and would make "**.**V" look like real text, so it goes first.
    if (!t.empty() && (t.back() == 'V' || t.back() == 'v')) t.pop_back();
    for (char c : t)
        if (std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

int ChooseModeEntry(const std::string_view* table, int count, std::string_view word) {
    double value = 0;
    if (Number(word, &value)) {
        for (int i = 0; i < count; ++i) {
            double v = 0;
            if (Number(Shown(table[i]), &v) && std::fabs(v - value) < 0.005) return i;
        }
        // Voltages come first: "5" picks a 5.00V entry wherever it stands, and means the fifth
        // place when no entry has that voltage.
        const double place = std::floor(value);
        if (place == value && place >= 1 && place <= count && !IsPlaceholderEntry(table[static_cast<int>(place) - 1]))
            return static_cast<int>(place) - 1;
        return -1;
    }
    const std::string w = Upper(word);
    if (w.empty()) return -1;
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (IsPlaceholderEntry(table[i])) continue;
        const std::string first = FirstWord(table[i]);
        if (first == w) return i;
        // -2 marks a beginning shared by several entries and stays, but a later exact match still
        // wins.
        if (first.rfind(w, 0) == 0) found = found == -1 ? i : -2;
    }
    return found >= 0 ? found : -1;
}

std::string ModeEntryList(const std::string_view* table, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // Skipped entries keep their number, so the numbers shown are the places ChooseModeEntry
        // accepts.
        if (IsPlaceholderEntry(table[i])) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(i + 1) + " \"" + Utf8FromCp866(Shown(table[i])) + "\"";
    }
    return out;
}
