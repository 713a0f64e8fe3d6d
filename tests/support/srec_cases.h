// SPDX-License-Identifier: GPL-3.0-or-later
// S-record files, good, odd and damaged, with what reading each must give.
// The buffer tests check vertan's reader against the table; the
// interoperability tests check that srec_cat agrees with every row.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "buffer/srec_file.h"

// One record "S<type>" of the given bytes (address and data) with its length
// and checksum; `length` and `sumFix` spoil them on purpose.
inline std::string SrecLine(char type, const std::vector<uint8_t>& bytes, int length = -1, int sumFix = 0) {
    static const char kHex[] = "0123456789ABCDEF";
    // The length byte counts the address, the data and the checksum, so five bytes give 06. A
    // length passed in changes this figure alone; the bytes written stay the same. With 5 instead
    // of 6 for 00 00 41 42 43, a reader takes 43 for the checksum, and with 7 it runs past the
    // last digit.
    const int n = length >= 0 ? length : static_cast<int>(bytes.size()) + 1;
    // The sum starts with the length as written, so a spoiled length still gets a checksum that
    // matches it over all the bytes.
    unsigned sum = static_cast<unsigned>(n);
    std::string out = "S";
    out += type;
    auto put = [&](unsigned b) {
        out += kHex[(b >> 4) & 0xF];
        out += kHex[b & 0xF];
    };
    put(static_cast<unsigned>(n));
    for (uint8_t b : bytes) {
        put(b);
        sum += b;
    }
    // The checksum is the ones' complement of the sum's low byte. For "ABC" at address 0 the sum
    // is 06+41+42+43 = CC hex, so 33 is written; a sumFix of 1 makes it 34, which no longer fits.
    put((~sum + static_cast<unsigned>(sumFix)) & 0xFF);
    return out;
}

// One file text and its expected result. Rows that expect a problem leave Bytes empty, and
// StricterThanSrecCat is set just on the rows that expect NotRecord.
struct SrecCase {
    const char* Name;
    std::string Text;
    SrecProblem Problem;                // None: the file reads
    // Keyed by absolute address, so the order of the records does not matter and a hole is simply
    // a missing key.
    std::map<uint32_t, uint8_t> Bytes;  // what it reads to (when it reads)
    // srec_cat passes the line over that vertan refuses: no line of a file
    // is ever dropped without a word.
    bool StricterThanSrecCat = false;
};

// Builds the table afresh on each call from a few shared records. The first block holds the files
// that read, odd ones included, along with the lines that srec_cat passes over and vertan refuses;
// the block after the empty line holds damaged files, each with the problem it must give.
inline std::vector<SrecCase> SrecCases() {
    // Comes out as S106000041424333. Rows also cut or extend this text to make damaged lines, so a
    // change here changes them too.
    const std::string d = SrecLine('1', {0x00, 0x00, 0x41, 0x42, 0x43});  // "ABC" at 0
    // Comes out as S9030000FC.
    const std::string end = SrecLine('9', {0x00, 0x00});
    const std::string hdr = SrecLine('0', {0x00, 0x00, 'H', 'D', 'R'});
    // What d alone reads to; rows with further data spell out their own map.
    const std::map<uint32_t, uint8_t> abc{{0, 0x41}, {1, 0x42}, {2, 0x43}};
    using P = SrecProblem;
    // The count rows fix what S5 and S6 are held against: the data records since the start of the
    // file, not since the last count. An S1 without data counts as well, so d, an empty record and
    // a late one make 3. Addresses may overlap when the values agree, as in same_value_twice, but
    // 99 at address 1, where d has 42, is a Conflict. An S1 at FFFF with two data bytes goes on to
    // 10000 and does not wrap to 0.
    return {
        {"plain", hdr + "\n" + d + "\n" + SrecLine('5', {0x00, 0x01}) + "\n" + end + "\n", P::None, abc},
        {"crlf", d + "\r\n" + end + "\r\n", P::None, abc},
        {"no_final_line_end", d + "\n" + end, P::None, abc},
        {"lower_case_digits",
         [] {
             std::string r = SrecLine('1', {0x00, 0x00, 0xAB, 0xCD, 0xEF});
             // Starts at index 2 to leave "S1" alone: lower-case hex digits are accepted, while a
             // lower-case "s" is refused in a row of its own.
             for (std::size_t i = 2; i < r.size(); ++i) r[i] = static_cast<char>(std::tolower(r[i]));
             return r + "\n";
         }(),
         P::None,
         {{0, 0xAB}, {1, 0xCD}, {2, 0xEF}}},
        {"no_header_no_termination", d + "\n", P::None, abc},
        {"empty_lines_and_ctrl_z_passed_over", "\n" + d + "\r\n\r\n\n" + end + "\n\x1A", P::None, abc},
        {"comment_line", "; made by hand\n" + d + "\n" + end + "\n", P::NotRecord, {}, true},
        {"blank_before_a_record", "  " + d + "\n" + end + "\n", P::NotRecord, {}, true},
        {"lower_case_s", d + "\n" + "s1" + d.substr(2) + "\n" + end + "\n", P::NotRecord, {}, true},
        {"blanks_only_line", d + "\n \n" + end + "\n", P::NotRecord, {}, true},
        {"text_after_ctrl_z", d + "\n\x1A" + "junk\n", P::NotRecord, {}, true},
        {"s2_and_s3",
         SrecLine('2', {0x01, 0x00, 0x00, 0x11}) + "\n" + SrecLine('3', {0x00, 0x01, 0x80, 0x00, 0x22}) + "\n" +
             SrecLine('7', {0, 0, 0, 0}) + "\n",
         P::None,
         {{0x10000, 0x11}, {0x18000, 0x22}}},
        {"s1_runs_past_ffff",
         SrecLine('1', {0xFF, 0xFF, 0x41, 0x42}) + "\n" + end + "\n",
         P::None,
         {{0xFFFF, 0x41}, {0x10000, 0x42}}},
        {"holes_and_descending",
         SrecLine('1', {0x00, 0x10, 0xAA}) + "\n" + d + "\n" + end + "\n",
         P::None,
         {{0, 0x41}, {1, 0x42}, {2, 0x43}, {0x10, 0xAA}}},
        {"same_value_twice", d + "\n" + d + "\n" + end + "\n", P::None, abc},
        {"data_after_termination",
         d + "\n" + end + "\n" + SrecLine('1', {0x00, 0x10, 0xAA}) + "\n",
         P::None,
         {{0, 0x41}, {1, 0x42}, {2, 0x43}, {0x10, 0xAA}}},
        {"count_includes_empty_and_late_records",
         d + "\n" + SrecLine('1', {0x00, 0x20}) + "\n" + end + "\n" + SrecLine('1', {0x00, 0x10, 0xAA}) + "\n" +
             SrecLine('5', {0x00, 0x03}) + "\n",
         P::None,
         {{0, 0x41}, {1, 0x42}, {2, 0x43}, {0x10, 0xAA}}},
        {"count_is_cumulative",
         d + "\n" + SrecLine('5', {0x00, 0x01}) + "\n" + d + "\n" + SrecLine('5', {0x00, 0x02}) + "\n" + end + "\n",
         P::None, abc},
        {"s6_count", d + "\n" + SrecLine('6', {0x00, 0x00, 0x01}) + "\n" + end + "\n", P::None, abc},
        {"count_of_four_bytes", d + "\n" + SrecLine('5', {0x00, 0x00, 0x00, 0x01}) + "\n" + end + "\n", P::None, abc},
        {"termination_with_start_and_extra", d + "\n" + SrecLine('9', {0x12, 0x34, 0xAA}) + "\n", P::None, abc},
        {"two_headers_and_terminations", hdr + "\n" + hdr + "\n" + d + "\n" + end + "\n" + end + "\n", P::None, abc},
        {"header_of_one_byte", "S001FE\n" + d + "\n" + end + "\n", P::None, abc},
        {"longest_record",
         SrecLine('1',
                  [] {
                      std::vector<uint8_t> b{0x00, 0x00};
                      // Two address bytes and 252 of data make 254; with the checksum the length
                      // is 255, or FF, the most two hex digits can state. resize keeps the two
                      // zeros already there and fills the rest.
                      b.resize(254, 0x5A);
                      return b;
                  }()) +
             "\n" + end + "\n",
         P::None,
         [] {
             std::map<uint32_t, uint8_t> m;
             // The 252 data bytes fill addresses 0 to 251.
             for (uint32_t a = 0; a < 252; ++a) m[a] = 0x5A;
             return m;
         }()},
        {"only_a_header", hdr + "\n" + end + "\n", P::None, {}},
        {"empty_file", "", P::None, {}},

        {"bad_checksum", SrecLine('1', {0x00, 0x00, 0x41}, -1, 1) + "\n" + end + "\n", P::Checksum, {}},
        {"length_too_small", SrecLine('1', {0x00, 0x00, 0x41, 0x42, 0x43}, 5) + "\n" + end + "\n", P::Checksum, {}},
        {"length_too_big", SrecLine('1', {0x00, 0x00, 0x41, 0x42, 0x43}, 7) + "\n" + end + "\n", P::NotHexDigit, {}},
        {"length_zero", "S100FF\n" + d + "\n", P::ZeroLength, {}},
        {"shorter_than_address", SrecLine('1', {0x00}) + "\n" + d + "\n", P::TooShort, {}},
        {"short_count", d + "\n" + SrecLine('5', {0x01}) + "\n", P::TooShort, {}},
        {"short_termination", d + "\n" + SrecLine('8', {0x00, 0x00}) + "\n", P::TooShort, {}},
        {"odd_digit", d.substr(0, d.size() - 1) + "\n" + end + "\n", P::NotHexDigit, {}},
        {"bad_digit", "S1060000414G43CC\n" + end + "\n", P::NotHexDigit, {}},
        {"type_not_a_digit", "SX060000414243CC\n", P::NotHexDigit, {}},
        {"s4", SrecLine('4', {0x00, 0x00, 0xAA}) + "\n" + d + "\n", P::UnknownType, {}},
        {"type_a", d + "\n" + SrecLine('A', {0x00, 0x00}) + "\n", P::UnknownType, {}},
        {"record_cut_at_end", d + "\nS1", P::NotHexDigit, {}},
        {"bare_s", "S\n" + d + "\n", P::NotHexDigit, {}},
        {"blank_after_checksum", d + " \n" + end + "\n", P::LineEnd, {}},
        {"tab_after_checksum", d + "\t\n" + end + "\n", P::LineEnd, {}},
        {"cr_only_line_ends", d + "\r" + end + "\r", P::LineEnd, {}},
        {"space_inside", "S106 0000414243CC\n", P::NotHexDigit, {}},
        {"count_wrong", d + "\n" + SrecLine('5', {0x00, 0x05}) + "\n" + end + "\n", P::CountMismatch, {}},
        {"count_of_five_bytes", d + "\n" + SrecLine('5', {0, 0, 0, 0, 1}) + "\n" + end + "\n", P::CountMismatch, {}},
        {"count_not_reset",
         d + "\n" + SrecLine('5', {0x00, 0x01}) + "\n" + SrecLine('1', {0x00, 0x10, 0xAA}) + "\n" +
             SrecLine('5', {0x00, 0x01}) + "\n",
         P::CountMismatch,
         {}},
        {"two_values_for_one_address",
         d + "\n" + SrecLine('2', {0x00, 0x00, 0x01, 0x99}) + "\n" + end + "\n",
         P::Conflict,
         {}},
    };
}
