// SPDX-License-Identifier: GPL-3.0-or-later
// The programming mode chosen on the command line (--vpp, --vcc,
// --algorithm): an entry of the lists the programming-mode dialog offers,
// named by its number or its first word, without regard to case. A number
// is an entry's voltage ("12.5" is "Vpp=12.50V", "5" is ", Vcc=5.00V"),
// else its place in the list from 1; a word is the entry's first word, or
// a beginning of it that only one entry has ("quick", "intel"). The
// catalogue's placeholder entries ("  . V", "**.**V"), which name no
// voltage, are never chosen.
#pragma once

#include <string>
#include <string_view>

// The index (from 0) of the entry of `table` (count entries, CP866) that
// `word` names; -1 when none or several do, or it names a placeholder.
int ChooseModeEntry(const std::string_view* table, int count, std::string_view word);

// Whether an entry is a placeholder: nothing but punctuation and a unit.
bool IsPlaceholderEntry(std::string_view text);

// The entries as the help and the error messages list them: "12.50V, 21.00V, ...".
std::string ModeEntryList(const std::string_view* table, int count);
