// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/data_format.h"

#include <cctype>
#include <string>

namespace {

// Tells Binary, Intel HEX and S-record apart by a file's first bytes, by a name's extension or by
// a format word. The functions keep no state and read no file themselves. Content and names that
// match nothing count as Binary, while an unknown word is refused.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::size_t ByteOrderMarkLength(std::string_view head) { return head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

DataFormat FormatOfContent(std::string_view head) {
    head.remove_prefix(ByteOrderMarkLength(head));
    // Without a line end this is npos, and the whole head is taken as the line.
    const std::size_t end = head.find_first_of("\r\n");
    const std::string_view line = head.substr(0, end);
    if (!line.empty() && line[0] == ':') {
        std::size_t digits = 1;
        while (digits < line.size() && IsHexDigit(line[digits])) ++digits;
        // Ten digits are the shortest record: count 2, address 4, type 2, checksum 2, as in
        // ":00000001FF".
        if (digits - 1 >= 10) return DataFormat::IntelHex;
    }
    if (line.size() >= 2 && line[0] == 'S' && IsHexDigit(line[1])) return DataFormat::Srecord;
    return DataFormat::Binary;
}

DataFormat FormatOfName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // A leading dot starts no extension, so ".hex" is Binary; so is "a.hex/data", as only the base
    // name is searched.
    if (dot == std::string_view::npos || dot == 0) return DataFormat::Binary;
    const std::string ext = Lower(base.substr(dot + 1));
    if (ext == "hex" || ext == "ihx" || ext == "ihex") return DataFormat::IntelHex;
    if (ext == "s19" || ext == "s28" || ext == "s37" || ext == "srec") return DataFormat::Srecord;
    return DataFormat::Binary;
}

const char* FormatWord(DataFormat format) {
    switch (format) {
    case DataFormat::Binary: return "bin";
    case DataFormat::IntelHex: return "hex";
    case DataFormat::Srecord: return "srec";
    }
    return "bin";
}

bool FormatFromWord(std::string_view word, DataFormat* format) {
    const std::string w = Lower(word);
    for (DataFormat f : {DataFormat::Binary, DataFormat::IntelHex, DataFormat::Srecord}) {
        // FormatWord gives lower case, hence the lowered word; *format is written only on a match.
        if (w == FormatWord(f)) {
            *format = f;
            return true;
        }
    }
    return false;
}
