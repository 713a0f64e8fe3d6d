// SPDX-License-Identifier: GPL-3.0-or-later
// The report's formats: the shape of each, texts from outside made harmless
// in each (markup, quotes, commas, line breaks, escape sequences, bytes that
// are no UTF-8), and the edges: no rows, a job with only interrupted chips,
// one hour, many hours, long names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/report.h"
#include "report/report_strings.h"
#include "report/svg_charts.h"
#include "report_rows.h"
#include "text/utf8.h"

namespace {

using namespace report_rows;

// Has something to upset each format: markup, both kinds of quotes, commas, a bare line feed, a
// CRLF, an escape sequence and a byte that is no UTF-8. That byte must stay last, because the JSON
// test replaces the final byte to build the text it wants.
const std::string kHostile = "<script>alert(\"x\")</script>, 'q' & \"quoted\",\nnext line\r\n\x1b[31mred\xff";

// Writes a report into memory and returns it whole. With devices set, the single chips are listed
// after the figures; an exception from WriteReport passes through to the caller.
std::string Report(const std::vector<ChipRecord>& rows, const std::string& format, bool devices = false) {
    std::ostringstream out;
    WriteReport(rows, ReportOptions{format, devices}, out);
    return out.str();
}

// A day on a line: two stations of two units, three hours, failures,
// serial numbers in every state, one chip whose outcome never came back.
std::vector<ChipRecord> ALine() {
    std::vector<ChipRecord> rows;
    std::uint64_t serial = 1000;
    // One chip starts every 20 minutes from 08:00, so three fall into each clock hour from 08 to
    // 11, and the last ends at 11:40:13. Odd chips go to bench-2, and the port changes every two
    // chips, which gives four units with three chips each. Both failures, 5 and 9, are odd and
    // land on bench-2's ttyUSB0. The expected figures in the tests below depend on these numbers.
    for (int i = 0; i < 12; ++i) {
        const std::string station = i % 2 ? "bench-2" : "bench-1";
        const std::string port = i % 4 < 2 ? "/dev/ttyUSB0" : "/dev/ttyUSB1";
        const std::string result = i == 5 ? "differs" : i == 9 ? "write-error" : "ok";
        rows.push_back(Chip("27C512 firmware 2.1", result, i * 20 * 60 * kSecond, (11 + i % 3) * kSecond, station, port,
                            serial++, result == "ok" ? "used" : "discarded"));
        rows.back().Index = i + 1;
    }
    // The loop marked this failed chip, number 1009, as discarded. Changing it gives the line one
    // discarded and one released number.
    rows[9].SerialState = "released";
    rows.push_back(
        Chip("27C512 firmware 2.1", "ok", 4 * kHour, std::nullopt, "bench-1", "/dev/ttyUSB0", serial, "interrupted"));
    rows.back().Index = 13;
    rows.back().Message = "the station stopped before the outcome was recorded";
    return rows;
}

// Splits at each line end and leaves the line end out. Text after the last one is not returned,
// but it makes the expectation below fail, so a report cut short is noticed.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    EXPECT_EQ(at, text.size()) << "the last line has no line end";
    return lines;
}

// RFC 4180: records of fields; a quoted field may hold commas, doubled
// quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // The first flag says the current character lies inside quotes; the second remembers that the
    // field had quotes at all and is reset at each field's end.
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote must be looked for before the closing one. Otherwise the first
            // quote of a pair would end the field: "say ""hi""" has to read as say "hi".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // Quotes may open a field only at its start. The expectations in this parser do not
            // stop it, so it reads on and still returns the records.
            EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside an unquoted field";
            quoted = wasQuoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A CRLF outside quotes ends both the field and the record. The comma branch adds only
            // the fields before it, so the last field of a line is added here.
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            wasQuoted = false;
            // Steps over the line feed, which would otherwise be reported as a bare line break on
            // the next turn.
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "a bare line break outside quotes";
            EXPECT_NE(c, '\r') << "a bare carriage return outside quotes";
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "a quote left open";
    // A complete CRLF leaves both empty, so anything left over is a record that was not ended and
    // is missing from the result.
    EXPECT_TRUE(record.empty() && field.empty()) << "the last record has no CRLF";
    return records;
}

// The format is checked even when there are no rows, and for each of the four known formats a
// report without rows is valid.
TEST(Report, AnUnknownFormatIsRefused) {
    EXPECT_THROW(Report(ALine(), "xml"), std::invalid_argument);
    EXPECT_THROW(Report({}, ""), std::invalid_argument);
    for (const char* f : {"text", "csv", "json", "html"}) EXPECT_NO_THROW(Report({}, f)) << f;
}

// Each bad byte or control character becomes one U+FFFD, the bytes EF BF BD. Taking the ESC away
// is enough to disarm a colour sequence, so its remaining "[31m" stays as plain text.
TEST(Report, CleanTextShowsBadBytesAndControlsAsReplacementCharacters) {
    struct Case {
        std::string in;
        Breaks breaks;
        std::string want;
    };
    // kKeep leaves line feeds, tabs and carriage returns alone, and kAsSpace turns each into one
    // space. The NUL case gives its length, since a plain literal would end at the NUL. The bytes
    // C2 9B form one valid character, so they give one replacement, while FF and the cut-off C3
    // give two.
    const Case cases[] = {
        {"plain", Breaks::kKeep, "plain"},
        {"a\nb\tc\r", Breaks::kKeep, "a\nb\tc\r"},
        {"a\nb\tc\r", Breaks::kAsSpace, "a b c "},
        {"\x1b[31m", Breaks::kKeep, "\xEF\xBF\xBD[31m"},
        {std::string("nul\0", 4), Breaks::kKeep, "nul\xEF\xBF\xBD"},
        {"\xff\xc3", Breaks::kKeep, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a bad byte, a character cut short
        {"\xc2\x9b", Breaks::kKeep, "\xEF\xBF\xBD"},              // C1 control (CSI)
        {"\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3", Breaks::kKeep, "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3"},  // Russian stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(CleanText(c.in, c.breaks), c.want);
    }
    // Both kinds of quotes are escaped as well, so the text can also stand inside an attribute
    // value.
    EXPECT_EQ(HtmlEscaped("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
    // A field gets quotes only if it holds a comma, a quote or a line break, and quotes within it
    // are doubled.
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    // The three dots count towards the width: 6 leaves room for three letters. Shorter texts are
    // filled up with spaces, on the right by FitLeft and on the left by FitRight.
    EXPECT_EQ(FitLeft("abcdefgh", 6), "abc...");
    EXPECT_EQ(FitLeft("ab", 4), "ab  ");
    EXPECT_EQ(FitRight("ab", 4), "  ab");
    // Widths count characters, not bytes. These are seven characters of two bytes each, and a
    // width of 5 keeps two of them, four bytes, before the dots. Cutting by bytes could split a
    // character.
    EXPECT_EQ(FitLeft("\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc", 5), "\xd0\x9f\xd1\x80...");
}

TEST(TextReport, TheFiguresOfAJobAndItsTablesWithin80Columns) {
    const std::string text = Report(ALine(), "text", true);
    const std::vector<std::string> lines = Lines(text);
    for (const std::string& l : lines) EXPECT_LE(Utf8Length(l), 80u) << l;
    // Whole lines, so the spacing of the columns is checked too. The yield is 10 of 12, and the
    // rate is 12 chips in 3 h 40 min 13 s, about 3.3 per hour. The interrupted chip adds to the
    // chips of bench-1 but not to its yield, which stays at 100 %. In the hour from 11:00, chip 9
    // failed and two passed, hence 66.7 %.
    const char* want[] = {
        "Job 27C512 firmware 2.1",
        "  chips            13: 10 passed, 2 failed, 1 interrupted",
        "  failed           differs 1, write-error 1",
        "  yield            83.3 % of 12 finished",
        "  time             2026-12-25 08:00:00 to 2026-12-25 11:40:13 UTC",
        "  chips per hour   3.3",
        "  seconds per chip mean 12.0, 95th percentile 13.0 (nearest rank, of 12)",
        "  serial numbers   used 10: 1000-1004, 1006-1008, 1010, 1011",
        "                   discarded 1: 1005",
        "                   released for reuse 1: 1009 (0 given again)",
        "                   interrupted 1: 1012",
        "  station                           chips  passed  failed  interrupted    yield",
        "  bench-1                               7       6       0            1  100.0 %",
        "  bench-2                               6       4       2            0   66.7 %",
        "  station         port              chips  passed  failed  interrupted    yield",
        "  bench-1         /dev/ttyUSB0          4       3       0            1  100.0 %",
        "  bench-2         /dev/ttyUSB0          3       1       2            0   33.3 %",
        "  hour (UTC)                        chips  passed  failed                 yield",
        "  2026-12-25 08:00                      3       3       0               100.0 %",
        "  2026-12-25 11:00                      3       2       1                66.7 %",
        "   chip serial started        seconds result       station, port",
        "      6   1005 12-25 09:40:00    13.0 differs      bench-2, /dev/ttyUSB0",
        "     13   1012 12-25 12:00:00       - interrupted  bench-1, /dev/ttyUSB0",
        "        the station stopped before the outcome was recorded",
    };
    // On a failure the whole report is printed after the missing line, so a shift in a column can
    // be seen.
    for (const char* w : want) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w << "\n" << text;
    EXPECT_EQ(Report(ALine(), "text").find("station, port"), std::string::npos) << "chips listed without devices";
    EXPECT_EQ(Report({}, "text"), "No chips in the record for this report.\n");
}

// Names in table columns are cut to fit, but the job's name is wrapped, so that it can still be
// read in full.
TEST(TextReport, LongNamesAreCutAndHostileTextsCannotReachTheTerminal) {
    const std::string longName(200, 'N');
    std::vector<ChipRecord> rows{Chip(longName, "ok", 0, 1000, "station-" + std::string(100, 'S'),
                                      "/dev/serial/by-id/" + std::string(100, 'P'), 1, "used")};
    rows.push_back(Chip(kHostile, kHostile, 0, 1000, kHostile, kHostile));
    rows.back().Message = kHostile;
    const std::string text = Report(rows, "text", true);
    for (const std::string& l : Lines(text)) EXPECT_LE(Utf8Length(l), 80u) << l;
    // Carriage returns matter as much as escapes, since they let later text overwrite the start of
    // a line. The byte FF does not occur in valid UTF-8, so finding it would mean that raw input
    // got through.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    // 200 letters wrap into 79 + 79 + 42, below a heading line that holds the word Job alone.
    const std::string n79(79, 'N');
    EXPECT_NE(text.find("Job\n" + n79 + "\n" + n79 + "\n" + std::string(42, 'N') + "\n"), std::string::npos)
        << "a long job name is wrapped whole";
    EXPECT_NE(text.find("station-SSSSSSSSSSSSSSSSSSSSS..."), std::string::npos) << text;
}

// With no finished chip the figures show a dash instead of 0, so that missing data is not read as
// a bad result.
TEST(TextReport, AJobWithOnlyInterruptedChips) {
    const std::string text = Report(
        {Chip("J", "ok", 0, std::nullopt, "a", "p", 7, "interrupted"), Chip("J", "ok", 5, std::nullopt)}, "text");
    EXPECT_NE(text.find("  chips            2: 0 passed, 0 failed, 2 interrupted\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  yield            - (no chip finished)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  chips per hour   -\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  seconds per chip -\n"), std::string::npos) << text;
    // There is no end, and the two starts, 5 ms apart, fall into the same second, so one time is
    // shown instead of a range.
    EXPECT_NE(text.find("  time             2026-12-25 08:00:00 UTC\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hour (UTC)"), std::string::npos) << "no hour holds a finished chip";
}

// Jobs, results, groups, hours and devices share one header, so a line leaves the columns that do
// not concern it empty instead of being shorter.
TEST(CsvReport, OneTableOneHeaderEveryLineAsWide) {
    const std::string csv = Report(ALine(), "csv", true);
    const auto records = ParseCsv(csv);
    ASSERT_GE(records.size(), 2u);
    const std::vector<std::string>& header = records[0];
    EXPECT_EQ(header[0], "record");
    for (const auto& r : records) EXPECT_EQ(r.size(), header.size()) << r[0];
    // Columns are looked up by name, so a new column in the middle does not break the checks
    // below.
    auto col = [&](const char* name) {
        const auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(it, header.end()) << name;
        return static_cast<std::size_t>(it - header.begin());
    };
    // Repeats in a row are folded into one entry. A kind that came back later would appear twice,
    // so the comparison checks both the order of the kinds and that each stands in one block.
    std::vector<std::string> kinds;
    for (std::size_t i = 1; i < records.size(); ++i)
        if (kinds.empty() || kinds.back() != records[i][0]) kinds.push_back(records[i][0]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"job", "result", "station", "port", "hour", "device"}));
    const auto& job = records[1];
    EXPECT_EQ(job[col("job")], "27C512 firmware 2.1");
    EXPECT_EQ(job[col("chips")], "13");
    EXPECT_EQ(job[col("passed")], "10");
    EXPECT_EQ(job[col("failed")], "2");
    EXPECT_EQ(job[col("interrupted")], "1");
    EXPECT_EQ(job[col("yield_percent")], "83.33");
    EXPECT_EQ(job[col("p95_seconds")], "13.000");
    EXPECT_EQ(job[col("serials_used")], "10");
    EXPECT_EQ(job[col("first_start")], "2026-12-25T08:00:00.000Z");
    EXPECT_EQ(job[col("index")], "") << "a device's column stays empty on a job's line";
    // The last line is the interrupted chip, which shows how a missing end is written: as an empty
    // field.
    const auto& device = records.back();
    EXPECT_EQ(device[col("index")], "13");
    EXPECT_EQ(device[col("serial")], "1012");
    EXPECT_EQ(device[col("serial_state")], "interrupted");
    EXPECT_EQ(device[col("ended")], "");
    EXPECT_EQ(device[col("sum")], "3FC0");
    EXPECT_EQ(device[col("sha256")], std::string(64, 'a'));
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r[0] == "device"; }), 13);
    EXPECT_EQ(Report(ALine(), "csv").find("device,"), std::string::npos);
    EXPECT_EQ(ParseCsv(Report({}, "csv")).size(), 1u) << "no rows: the header alone";
}

// The line breaks in the text must survive inside quotes. If quoting failed, the parser would
// split the fields differently or report a bare line break.
TEST(CsvReport, HostileTextsComeBackWhole) {
    std::vector<ChipRecord> rows{Chip(kHostile, kHostile, 0, 1000, kHostile, kHostile)};
    rows[0].Message = rows[0].User = kHostile;
    const auto records = ParseCsv(Report(rows, "csv", true));
    const std::string clean = CleanText(kHostile, Breaks::kKeep);  // the escape and the bad byte shown as U+FFFD
    ASSERT_EQ(records.back()[0], "device");
    int found = 0;
    // Each comparison adds 1 when it holds, so this counts the fields that carry the text
    // unchanged.
    for (const std::string& field : records.back()) found += field == clean;
    EXPECT_EQ(found, 6) << "job, station, port, result, user, message";
    // Record 0 is the header, record 1 the job's line, and its second column is the job's name.
    EXPECT_EQ(records[1][1], clean);
}

// Numbers stay numbers here: the sum that CSV writes as 3FC0 is compared with the value 0x3FC0.
TEST(JsonReport, OneObjectWithTheJobsAndEveryFieldOfEveryRow) {
    const nlohmann::json j = nlohmann::json::parse(Report(ALine(), "json", true));
    ASSERT_EQ(j["jobs"].size(), 1u);
    const auto& job = j["jobs"][0];
    EXPECT_EQ(job["job"], "27C512 firmware 2.1");
    EXPECT_EQ(job["chips"], 13);
    // nlohmann::json reads a braced list of pairs that begin with strings as an object, while the
    // lists of plain numbers further down become arrays.
    EXPECT_EQ(job["failed_by_result"], (nlohmann::json{{"differs", 1}, {"write-error", 1}}));
    EXPECT_NEAR(job["yield_percent"].get<double>(), 100.0 * 10 / 12, 1e-9);
    EXPECT_EQ(job["seconds_per_chip"]["p95"], 13.0);
    EXPECT_EQ(job["seconds_per_chip"]["percentile"], "nearest-rank");
    EXPECT_EQ(job["serials"]["released"], (nlohmann::json{1009}));
    EXPECT_EQ(job["serials"]["interrupted"], (nlohmann::json{1012}));
    EXPECT_EQ(job["stations"].size(), 2u);
    EXPECT_EQ(job["ports"].size(), 4u);
    EXPECT_EQ(job["ports"][0]["port"], "/dev/ttyUSB0");
    // The interrupted chip started at 12:00 but has no end, so it opens no fifth hour.
    EXPECT_EQ(job["hours"].size(), 4u);
    EXPECT_EQ(job["hours"][0]["hour"], "2026-12-25T08:00:00.000Z");
    // Fatal, because the next line takes element 12.
    ASSERT_EQ(j["devices"].size(), 13u);
    const auto& last = j["devices"][12];
    // The keys must be there even for a chip whose outcome is unknown. A reader then finds null,
    // as for the end below, instead of a missing key.
    for (const char* key : {"job", "station", "port", "serial", "serial_state", "index", "started_ms", "ended_ms",
                            "result", "status", "bytes", "sum", "crc32", "sha256", "user", "version", "message"})
        EXPECT_TRUE(last.contains(key)) << key;
    EXPECT_TRUE(last["ended_ms"].is_null());
    EXPECT_EQ(last["serial"], 1012);
    EXPECT_EQ(last["sum"], 0x3FC0);
    EXPECT_FALSE(nlohmann::json::parse(Report(ALine(), "json")).contains("devices"));
    // Without rows the list of jobs is still there and empty; the comparison of the whole object
    // also shows that no devices key appears.
    EXPECT_EQ(nlohmann::json::parse(Report({}, "json")), (nlohmann::json{{"jobs", nlohmann::json::array()}}));
}

// JSON can escape control characters, so the ESC and the line breaks return unchanged here, where
// the CSV report shows the ESC as U+FFFD.
TEST(JsonReport, UnknownFiguresAreNullAndHostileTextsComeBackWhole) {
    std::vector<ChipRecord> rows{Chip(kHostile, "ok", 0, std::nullopt, kHostile, kHostile)};
    rows[0].Message = kHostile;
    const nlohmann::json j = nlohmann::json::parse(Report(rows, "json", true));
    const auto& job = j["jobs"][0];
    for (const char* key : {"yield_percent", "last_end", "chips_per_hour"}) EXPECT_TRUE(job[key].is_null()) << key;
    EXPECT_TRUE(job["seconds_per_chip"]["mean"].is_null());
    EXPECT_TRUE(job["hours"].empty());
    // Everything but the byte that is no UTF-8 comes back as it was.
    std::string want = kHostile;
    // The last byte of the text is the FF; three bytes take the place of one.
    want.replace(want.size() - 1, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(job["job"], want);
    EXPECT_EQ(j["devices"][0]["message"], want);
    EXPECT_EQ(j["devices"][0]["port"], want);
}

TEST(HtmlReport, OnePageThatFetchesNothingAndRunsNoScript) {
    std::vector<ChipRecord> rows = ALine();
    rows.push_back(Chip(kHostile, kHostile, 0, 1000, kHostile, kHostile, 5, "discarded"));
    rows.back().Message = rows.back().User = kHostile;
    const std::string html = Report(rows, "html", true);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the page begins with the doctype.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // The policy tells the browser to load nothing by default, a second barrier besides the
    // escaping.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("alert(\"x\")"), std::string::npos);
    // The absence of the raw markup would also hold if the text were dropped, so this checks that
    // it is there in escaped form.
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;, &#39;q&#39; &amp; &quot;quoted&quot;"),
              std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
    EXPECT_EQ(html.find('\xff'), std::string::npos);
    // Nothing to fetch: no source, no link, no address but the SVG namespace's name.
    for (const char* bad : {"src=", "href=", "<link", "@import", "url("})
        EXPECT_EQ(html.find(bad), std::string::npos) << bad;
    // The SVG namespace is a name that browsers do not fetch, so it is taken out before the search
    // for addresses.
    std::string rest = std::regex_replace(html, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "");
    EXPECT_EQ(rest.find("http:"), std::string::npos);
    EXPECT_EQ(rest.find("https:"), std::string::npos);
    // Also finds addresses without a scheme. The port names in the rows have single slashes only,
    // so they do not set it off.
    EXPECT_EQ(rest.find("//"), std::string::npos);
    // Per job: the three charts and the tables.
    const auto count = [&html](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<section class=\"job\">"), 2u);
    EXPECT_EQ(count("<svg class=\"chart hours\""), 2u);
    EXPECT_EQ(count("<svg class=\"chart groups\""), 4u);
    // The thirteen chips of the line and the one added above.
    EXPECT_EQ(count("<tr class=\"device\">"), 14u);
    EXPECT_EQ(count("<rect class=\"bar\""), 4u + 1u);  // four hours of the line, one of the other job
    EXPECT_EQ(count("</html>"), 1u);
    // An empty report is still a page, with the same sentence as the text report.
    EXPECT_NE(Report({}, "html").find("No chips in the record for this report."), std::string::npos);
}

// The chart widens its step from hours to days to weeks as the span grows, so that the bars stay
// readable. Bars stand for steps with chips, while ticks label the axis and can also mark empty
// steps.
TEST(HoursChart, OneHourManyHoursDaysWeeksAndNone) {
    const auto hoursAt = [](const std::vector<std::int64_t>& offsets) {
        std::vector<HourFigures> hours;
        // The figures are the same for every hour, so the cases differ only in where the hours
        // lie.
        for (std::int64_t o : offsets) hours.push_back(HourFigures{kMorning + o * kHour, 4, 3, 1});
        return hours;
    };
    const auto count = [](const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> offsets;
        const char* heading;
        std::size_t bars, ticks;
    };
    // Offsets are in hours: every second week from 0 to 398, which makes 200 weeks with chips.
    std::vector<std::int64_t> manyWeeks;
    for (int w = 0; w < 400; w += 2) manyWeeks.push_back(w * 7 * 24);
    // The shift spans hours 0 to 7, so it has 8 ticks but only 6 bars. Hour 167 is the last of a
    // week of 168 and the chart still counts in hours; 24 * 9 + 3 = 219 lies in the tenth day and
    // the chart has changed to days.
    const Case cases[] = {
        {"one hour", {0}, "per hour", 1, 1},
        {"a shift with a gap", {0, 1, 2, 5, 6, 7}, "per hour", 6, 8},  // 8 hours, each labelled
        {"a week of hours", {0, 100, 167}, "per hour", 3, 8},
        {"ten days", {0, 24 * 9 + 3}, "per day", 2, 5},  // 10 days, every second one labelled
        {"four years of every other week: only the weeks with chips", manyWeeks, "per week", 200, 8},
        {"none", {}, "per hour", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = HoursChart(hoursAt(c.offsets));
        EXPECT_NE(svg.find(std::string("Chips and yield ") + c.heading), std::string::npos);
        EXPECT_EQ(count(svg, "<rect class=\"bar\""), c.bars);
        EXPECT_EQ(count(svg, "<circle class=\"point\""), c.bars);
        EXPECT_EQ(count(svg, "<line class=\"tick\""), c.ticks);
        EXPECT_EQ(count(svg, "<polyline class=\"yield\""), c.bars ? 1u : 0u);
        // Compares two conditions: the notice must be there without bars and must be missing as
        // soon as there is one.
        EXPECT_EQ(svg.find("no chip finished") != std::string::npos, c.bars == 0);
        // A division of zero by zero, as an empty chart or a span of a single hour might cause,
        // would be printed as nan and spoil the drawing.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
    }
}

}  // namespace

namespace {

// The same four rows go through the four formats, so the formats have to agree on what counts as
// refused and what as failed.
TEST(Report, ChipsRefusedForTheirIdentityAndFailuresPerUnitInEveryFormat) {
    const std::vector<ChipRecord> rows{
        Chip("J", "ok", 0, 10 * kSecond, "a", "p0"), Chip("J", "wrong-id", 20 * kSecond, kSecond, "a", "p1"),
        Chip("J", "differs", 30 * kSecond, 10 * kSecond, "a", "p0"), Chip("J", "ok", 50 * kSecond, 10 * kSecond)};
    const std::string text = Report(rows, "text");
    // The word refused stands in the chips line here, while the reports above without such chips
    // leave it out. The yield is 2 of 3, although the job has four chips.
    for (const char* want : {"  chips            4: 2 passed, 1 failed, 1 refused, 0 interrupted\n",
                             "  refused          wrong-id 1 (never programmed, not in the yield)\n",
                             "  yield            66.7 % of 3 finished\n", "  failed per unit  a p0: differs 1\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << text;
    for (const std::string& l : Lines(text)) EXPECT_LE(Utf8Length(l), 80u) << l;

    // Copies the job out of the parsed document, which is a temporary and is gone after this line;
    // a reference into it would dangle.
    const nlohmann::json j = nlohmann::json::parse(Report(rows, "json"))["jobs"][0];
    EXPECT_EQ(j["refused"], 1);
    EXPECT_EQ(j["refused_by_result"], (nlohmann::json{{"wrong-id", 1}}));
    EXPECT_EQ(j["failed_by_result"], (nlohmann::json{{"differs", 1}}));
    EXPECT_EQ(j["ports"][0]["failed_by_result"], (nlohmann::json{{"differs", 1}}));
    EXPECT_EQ(j["ports"][1]["refused"], 1);

    const auto csv = ParseCsv(Report(rows, "csv"));
    const auto& header = csv[0];
    auto col = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    EXPECT_EQ(csv[1][col("refused")], "1");
    // A result line that names a port gives the failures of that unit. Exactly one is wanted for
    // p0, so the single failure is neither lost nor listed twice.
    int unitLines = 0;
    for (const auto& r : csv)
        if (r[0] == "result" && r[col("port")] == "p0" && r[col("result")] == "differs") ++unitLines;
    EXPECT_EQ(unitLines, 1);

    const std::string html = Report(rows, "html");
    EXPECT_NE(html.find("<table class=\"unit-results\">"), std::string::npos);
    EXPECT_NE(html.find("never programmed"), std::string::npos);
}

}  // namespace
