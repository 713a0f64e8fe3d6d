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
