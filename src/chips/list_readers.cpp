// SPDX-License-Identifier: GPL-3.0-or-later
// Readers of "prgplus.lst" (chip list) and "schf.lst" (part base).
//
// Both files are plain CP866 text whose lines end in CR LF, but files edited
// elsewhere end them in LF alone (or, rarely, CR alone). LineReader
// turns every one of these into a single '\n' and counts lines, so the rest of
// the code sees one kind of line end and can say on which line it stopped.
//
// Nothing here trusts the input: every byte value is allowed, lines and
// tokens are cut at fixed lengths, and both readers stop at their table limits,
// so no file can make them overrun a table, crash or loop.

#include "chips/list_readers.h"

#include <streambuf>

#include "text/cp866.h"

namespace {

// The longest line the readers keep; the rest of a longer line is dropped.
constexpr std::size_t kMaxLineText = 255;
// The longest token taken as a number.
constexpr std::size_t kMaxNumberToken = 32;
// How much of a bad token the error text quotes.
constexpr std::size_t kQuotedTokenLength = 20;

class LineReader {
public:
    explicit LineReader(std::istream& in) : buf_(in.rdbuf()) {}

    // Next character without taking it; -1 at the end of the input.
    int Peek() {
        if (buf_ == nullptr) return -1;
        const int c = buf_->sgetc();
        if (c == std::char_traits<char>::eof()) return -1;
        return c == '\r' ? '\n' : static_cast<unsigned char>(c);
    }

    // Takes one character; CR LF, CR and LF all come out as one '\n'.
    int Get() {
        if (buf_ == nullptr) return -1;
        const int c = buf_->sbumpc();
        if (c == std::char_traits<char>::eof()) return -1;
        if (c == '\r') {
            if (buf_->sgetc() == '\n') buf_->sbumpc();
            ++line_;
            return '\n';
        }
        if (c == '\n') {
            ++line_;
            return '\n';
        }
        return static_cast<unsigned char>(c);
    }

    bool AtEnd() { return Peek() < 0; }

    // Skips every character with a code of 32 or less (blanks, tabs, line
    // ends, control codes), as the number syntax does before a number.
    void SkipBlanks() {
        for (int c = Peek(); c >= 0 && c <= 32; c = Peek()) Get();
    }

    // The rest of the current line, at most kMaxLineText characters kept,
    // with the line end taken.
    std::string RestOfLine() {
        std::string text;
        for (int c = Get(); c >= 0 && c != '\n'; c = Get()) {
            if (text.size() < kMaxLineText) text.push_back(static_cast<char>(c));
        }
        return text;
    }

    // Current line number, from 1.
    int Line() const { return line_; }

private:
    std::streambuf* buf_;
    int line_ = 1;
};

// Reads one number of the list syntax. Characters of code 32 or less before
// it are skipped; the character that ends it stays unread. At the end of the
// input the number reads as 0. The token read goes into *token (empty at
// the end of the input); returns false for a token that is not a number.
bool ReadNumber(LineReader& r, int32_t* value, std::string* token) {
    token->clear();
    r.SkipBlanks();
    if (r.AtEnd()) {
        *value = 0;
        return true;
    }
    for (int c = r.Peek(); c > 32; c = r.Peek()) {
        r.Get();
        token->push_back(static_cast<char>(c));
        // Longer than any number: no need to take more of it.
        if (token->size() > kMaxNumberToken) break;
    }
    return ParseListNumber(*token, value);
}

std::string ListErrorText(int line, const std::string& what) {
    return Cp866("Ошибка в файле prgplus.lst, строка ") + std::to_string(line) + ": " + what;
}

std::string BadTokenText(int line, const std::string& token) {
    std::string quoted = token.substr(0, kQuotedTokenLength);
    if (token.size() > kQuotedTokenLength) quoted += "...";
    return ListErrorText(line, Cp866("не число \"") + quoted + "\"");
}

std::string BadSizeText(int line) {
    return ListErrorText(line, Cp866("размер вне 1-") + std::to_string(kMaxChipSizeK));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint8_t Low8(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFFu); }

// A line that holds nothing but characters of code 32 or less.
bool IsBlankLine(const std::string& line) {
    for (char c : line) {
        if (static_cast<unsigned char>(c) > 32) return false;
    }
    return true;
}

// Characters from..to (1-based, inclusive) of a line; shorter when the line
// ends before `to`, empty when it ends before `from`.
std::string Positions(const std::string& line, std::size_t from, std::size_t to) {
    if (line.size() < from) return {};
    return line.substr(from - 1, to - from + 1);
}

}  // namespace

bool ParseListNumber(std::string_view token, int32_t* value) {
    if (token.empty() || token.size() > kMaxNumberToken) return false;
    std::size_t i = 0;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') {
        negative = token[i] == '-';
        ++i;
    }
    if (i < token.size() && token[i] == '$') {
        ++i;
        if (i == token.size()) return false;
        uint64_t v = 0;
        for (; i < token.size(); ++i) {
            const int d = HexDigit(token[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull) return false;
        }
        uint32_t bits = static_cast<uint32_t>(v);
        if (negative) bits = 0u - bits;
        *value = static_cast<int32_t>(bits);
        return true;
    }
    if (i == token.size()) return false;
    uint64_t v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(token[i] - '0');
        if (v > 2147483648ull) return false;
    }
    if (!negative && v > 2147483647ull) return false;
    *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
    return true;
}

int ReadChipList(std::istream& in, ChipEntry* entries, int max, ListError* err) {
    if (err != nullptr) *err = ListError{};
    LineReader r(in);
    int count = 0;
    std::string bad;
    // One pass per line that starts an entry or a skipped line.
    while (count < max) {
        // Only blanks and line ends left: the file is done. Without this a
        // file ending in an empty line would gain a chip of zeros.
        r.SkipBlanks();
        if (r.AtEnd()) break;

        int32_t cols[25] = {};
        int badLine = 0;
        int sizeLine = 0;
        std::string sizeToken;
        int n = 0;
        const int firstLine = r.Line();
        if (!ReadNumber(r, &cols[0], &bad)) badLine = firstLine;
        if (badLine == 0 && Low8(cols[0]) >= 10) {
            // Not a chip: a comment or a line kept for other programs.
            r.RestOfLine();
            continue;
        }
        for (n = 1; badLine == 0 && n < 25; ++n) {
            r.SkipBlanks();
            const int line = r.Line();
            if (!ReadNumber(r, &cols[n], &bad)) badLine = line;
            if (n == 2) {
                sizeLine = line;
                sizeToken = bad;
            }
        }
        // A size the address arithmetic cannot hold stops the reading like a
        // token that is not a number.
        const bool badSize = badLine == 0 && (cols[2] < 1 || cols[2] > kMaxChipSizeK);
        if (badLine != 0 || badSize) {
            // Stop at the bad line: the chips before it stay, this one and
            // everything after it are not loaded.
            if (err != nullptr) {
                err->line = badSize ? sizeLine : badLine;
                err->text = badSize ? BadSizeText(sizeLine) : BadTokenText(badLine, bad);
                err->token = badSize ? sizeToken : bad;
                err->badSize = badSize;
            }
            break;
        }

        ChipEntry& e = entries[count];
        e = ChipEntry{};
        e.Family = Low8(cols[0]);
        e.DeviceCode = Low8(cols[1]);
        e.SizeK = cols[2] * 1024;
        e.VppIndex = Low8(cols[3]);
        e.AlgorithmIndex = Low8(cols[4]);
        e.VccIndex = Low8(cols[5]);
        e.DataWidth = Low8(cols[6]);
        e.OpSupportedProgram = Low8(cols[7]);
        e.OpSupportedErase = Low8(cols[8]);
        e.OpSupportedCompare = Low8(cols[9]);
        e.OpSupportedSecurityBit = Low8(cols[10]);
        e.OpSupportedRamTest = Low8(cols[11]);
        e.OpSupportedModeChange = Low8(cols[12]);
        e.OpSupportedRead = Low8(cols[13]);
        e.OpSupportedBlankCheck = Low8(cols[14]);
        e.OpSupportedReadId = Low8(cols[15]);
        for (int k = 0; k < 8; ++k) e.Reserved[k] = Low8(cols[16 + k]);
        e.Option = Low8(cols[24]);
        // The first character of the rest is the separator that ended the
        // 25th number; the name follows it.
        const std::string rest = r.RestOfLine();
        e.Name = rest.size() > 1 ? rest.substr(1, 15) : std::string();
        e.Line = firstLine;
        ++count;
    }
    return count;
}

int ReadPartBase(std::istream& in, BaseEntry* entries, int max, std::string* makers, int maxMakers, int* makerCount) {
    LineReader r(in);
    int count = 0;
    int groups = 0;
    std::string previousMaker;
    while (count < max && !r.AtEnd()) {
        const int lineNo = r.Line();
        const std::string line = r.RestOfLine();
        if (!line.empty() && line[0] == '*') continue;  // comment
        if (IsBlankLine(line)) continue;                // spacing, no part
        std::string maker = Positions(line, 1, 29);
        if (groups == 0 || maker != previousMaker) {
            if (groups == maxMakers) break;  // no room for another maker
            ++groups;
            makers[groups] = maker;
            previousMaker = std::move(maker);
        }
        BaseEntry& e = entries[count];
        e.MakerIndex = static_cast<int16_t>(groups);
        e.PartName = Positions(line, 31, 42);
        e.ChipKey = Positions(line, 43, 50);
        e.Line = lineNo;
        ++count;
    }
    if (makerCount != nullptr) *makerCount = groups;
    return count;
}
