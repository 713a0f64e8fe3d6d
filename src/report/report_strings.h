// SPDX-License-Identifier: GPL-3.0-or-later
// The strings of a report: texts of the record made safe for each format,
// columns fitted, times and figures written.
//
// The record's texts (job names, stations, ports, users, messages) come from
// outside and are taken as UTF-8; a byte that is not well-formed UTF-8, and
// any control character, is shown as U+FFFD, so that no report can carry a
// terminal's escape sequence or an invalid character into a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What becomes of a line break, a carriage return or a tab.
enum class Breaks { kKeep, kAsSpace };

// Well-formed UTF-8 without control characters (see above).
std::string CleanText(std::string_view s, Breaks breaks);

// Text for an HTML element or attribute: cleaned, and & < > " ' escaped.
std::string HtmlEscaped(std::string_view s);

// One CSV field (RFC 4180): cleaned (line breaks kept), and quoted, with its
// quotes doubled, when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view s);

// Cleaned text (breaks as spaces) cut to `width` characters ("..." at the
// end of what was cut) and padded with blanks to `width`.
std::string FitLeft(std::string_view s, std::size_t width);
std::string FitRight(std::string_view s, std::size_t width);
// The same cut without padding.
std::string Cut(std::string_view s, std::size_t width);

// "2026-12-25 14:03:07" (UTC); the bare milliseconds when the calendar cannot hold them.
std::string UtcTime(std::int64_t ms);
// "2026-12-25T14:03:07.250Z" (UTC, ISO 8601).
std::string IsoTime(std::int64_t ms);
// "2026-12-25 14:00": the clock hour that starts at `ms`.
std::string UtcHour(std::int64_t ms);

// A figure with `decimals` places; "-" when it is unset.
std::string Fixed(std::optional<double> value, int decimals);
// "83.3 %": part of whole with one decimal; "-" when whole is not above 0.
std::string PercentOf(int part, int whole);
