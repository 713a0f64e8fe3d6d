// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help_format.h"

#include <sstream>
#include <vector>

#include "text/wrap.h"

namespace {

// The last column stays free: a terminal that wraps at its edge would
// otherwise add an empty line after every full one.
constexpr std::size_t kHelpWidth = 79;

// The lines of a description, joined by '\n': CLI11 indents each one after
// the first to the description column.
std::string WrapWords(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    WrapInto(lines, text, static_cast<int>(width));
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

}  // namespace

std::string WrappingFormatter::make_option_desc(const CLI::Option* opt) const {
    return WrapWords(CLI::Formatter::make_option_desc(opt), kHelpWidth - get_column_width());
}

std::string WrappingFormatter::make_subcommand(const CLI::App* sub) const {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             WrapWords(sub->get_description(), kHelpWidth - get_column_width()), get_column_width());
    return out.str();
}
