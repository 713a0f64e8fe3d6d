// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_strings.h"

#include <time.h>

#include <cstdio>

#include "text/utf8.h"

namespace {

// Turns times, numbers and text from the record into the strings that the report writers put out.
// Text goes through CleanText first, which replaces control characters and broken UTF-8, and is
// then escaped, quoted or cut to a width. Times go through Stamp, which has Calendar split the
// milliseconds and falls back to the bare number if that fails.
constexpr char32_t kReplacement = 0xFFFD;

bool IsControl(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

// The broken-down UTC time of `ms`, or false when gmtime cannot give it.
bool Calendar(std::int64_t ms, struct tm* tm, int* millis) {
    std::int64_t secs = ms / 1000;
    std::int64_t rest = ms % 1000;
    // Keeps the milliseconds within 0 to 999 before 1970: -1 ms becomes second -1 and 999 ms.
    if (rest < 0) {
        --secs;
        rest += 1000;
    }
    const time_t t = static_cast<time_t>(secs);
    // The cast back finds a value that a narrower time_t could not hold.
    if (static_cast<std::int64_t>(t) != secs || gmtime_r(&t, tm) == nullptr) return false;
    if (tm->tm_year + 1900 < 0 || tm->tm_year + 1900 > 9999) return false;
    *millis = static_cast<int>(rest);
    return true;
}

std::string Stamp(std::int64_t ms, const char* layout) {
    struct tm tm {};
    int millis = 0;
    if (!Calendar(ms, &tm, &millis)) return std::to_string(ms) + " ms";
    char buf[64];
    // A layout may use fewer fields than are passed, as printf ignores surplus arguments, but it
    // must take them in this order.
    std::snprintf(buf, sizeof buf, layout, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, millis);
    return buf;
}

}  // namespace

std::string CleanText(std::string_view s, Breaks breaks) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t ch = 0;
        std::size_t len = 1;
        if (DecodeUtf8(s.substr(i), &ch, &len) != Utf8Result::kChar) {
            AppendUtf8(out, kReplacement);
            // Moves on by one byte, so that a good character right after a bad byte is still
            // found.
            i += 1;
            continue;
        }
        if (ch == U'\n' || ch == U'\r' || ch == U'\t') {
            out += breaks == Breaks::kKeep ? static_cast<char>(ch) : ' ';
        } else if (IsControl(ch)) {
            AppendUtf8(out, kReplacement);
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string HtmlEscaped(std::string_view s) {
    std::string out;
    // Works byte by byte, which suits UTF-8 because the bytes of longer characters never equal
    // these ASCII ones.
    for (char c : CleanText(s, Breaks::kKeep)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string CsvField(std::string_view s) {
    const std::string clean = CleanText(s, Breaks::kKeep);
    if (clean.find_first_of(",\"\r\n") == std::string::npos) return clean;
    std::string out = "\"";
    for (char c : clean) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string Cut(std::string_view s, std::size_t width) {
    const std::string clean = CleanText(s, Breaks::kAsSpace);
    if (Utf8Length(clean) <= width) return clean;
    // The dots are part of the width: at 16, 13 characters and three dots are left. At 3 or less,
    // dots alone remain.
    const std::size_t keep = width > 3 ? width - 3 : 0;
    std::string out;
    std::size_t i = 0;
    for (std::size_t n = 0; n < keep; ++n) {
        char32_t ch = 0;
        std::size_t len = 1;
        DecodeUtf8(std::string_view(clean).substr(i), &ch, &len);
        i += len;
    }
    out = clean.substr(0, i);
    out.append(std::string(width - keep, '.'));
    return out;
}

std::string FitLeft(std::string_view s, std::size_t width) {
    std::string out = Cut(s, width);
    // Cut keeps its result within width characters, so this subtraction does not wrap below zero.
    out.append(width - Utf8Length(out), ' ');
    return out;
}

std::string FitRight(std::string_view s, std::size_t width) {
    std::string out = Cut(s, width);
    return std::string(width - Utf8Length(out), ' ') + out;
}

std::string UtcTime(std::int64_t ms) { return Stamp(ms, "%04d-%02d-%02d %02d:%02d:%02d"); }
std::string IsoTime(std::int64_t ms) { return Stamp(ms, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"); }
std::string UtcHour(std::int64_t ms) { return Stamp(ms, "%04d-%02d-%02d %02d:%02d"); }

std::string Fixed(std::optional<double> value, int decimals) {
    if (!value) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, *value);
    return buf;
}

std::string PercentOf(int part, int whole) {
    if (whole <= 0) return "-";
    return Fixed(100.0 * part / whole, 1) + " %";
}
