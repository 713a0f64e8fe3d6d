// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help_format.h"

#include <sstream>

namespace {

// The last column stays free: a terminal that wraps at its edge would
// otherwise add an empty line after every full one.
constexpr std::size_t kHelpWidth = 79;

}  // namespace

std::string WrapWords(const std::string& text, std::size_t width) {
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

std::string WrappingFormatter::make_option_desc(const CLI::Option* opt) const {
    return WrapWords(CLI::Formatter::make_option_desc(opt), kHelpWidth - get_column_width());
}

std::string WrappingFormatter::make_subcommand(const CLI::App* sub) const {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             WrapWords(sub->get_description(), kHelpWidth - get_column_width()), get_column_width());
    return out.str();
}
