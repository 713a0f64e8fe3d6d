// SPDX-License-Identifier: GPL-3.0-or-later
// The arguments looked over before the parser takes them, so that what is
// wrong with them is said in the words of the help rather than the
// parser's: an unknown subcommand or option (with the nearest known one),
// an option given twice, a value missing or outside what the option takes,
// a required option left out, a word where no argument goes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

struct ArgumentProblem {
    std::string Message;     // empty when the arguments are fine as far as this check goes
    std::string Subcommand;  // the subcommand the arguments name, empty before one is known
    std::string Topic;       // `vertan help TOPIC`: the subcommand asked about
};

// `args` are the arguments after the program's name, `app` the parser that
// will take them. Asking for help (-h, --help) anywhere stops the check with
// no problem: the help is what the user gets.
ArgumentProblem CheckArguments(const CLI::App& app, const std::vector<std::string>& args);

// The known name nearest to `word` (a small edit away, or one that begins
// with it), empty when none is near enough to suggest.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// The subcommand of `app` called `name`, nullptr when there is none.
const CLI::App* FindSubcommand(const CLI::App& app, const std::string& name);
