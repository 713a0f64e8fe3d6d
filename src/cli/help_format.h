// SPDX-License-Identifier: GPL-3.0-or-later
// The help's layout: option and subcommand descriptions wrapped so that every
// line of `vertan --help` fits an 80-column terminal.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

class WrappingFormatter : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* opt) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
};

// Breaks text at blanks into lines of at most width characters, joined by
// '\n' (CLI11 indents each continuation to the description column). A word
// longer than width stands alone on its line.
std::string WrapWords(const std::string& text, std::size_t width);
