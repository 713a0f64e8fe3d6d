// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/file_messages.h"

#include <algorithm>

#include "buffer/page_buffer.h"
#include "text/cp866.h"
#include "text/hex_digits.h"

namespace {

// `name` cut from its left with "..." so that it takes at most `room` characters.
std::string NameWithin(const std::string& name, std::size_t room) {
    if (name.size() <= room) return name;
    // The dots take three places: a 30-character name in a room of 20 keeps its last 17. The test
    // keeps the unsigned subtraction from wrapping when the room is under 3.
    const std::size_t keep = room > 3 ? room - 3 : 0;
    return "..." + name.substr(name.size() - keep);
}

// Short texts: with the line number they must fit the message line.
std::string FaultText(HexFault fault, uint8_t type) {
    // There is no default case: a fault outside the list leaves the switch and gives the empty
    // text below it.
    switch (fault) {
    case HexFault::NoColon: return "нет \":\" в начале"_cp;
    case HexFault::DigitCount: return "не цифра в длине"_cp;
    case HexFault::DigitAddress: return "не цифра в адресе"_cp;
    case HexFault::DigitType: return "не цифра в типе"_cp;
    case HexFault::DigitData: return "не цифра в данных"_cp;
    case HexFault::DigitSum: return "не цифра в сумме"_cp;
    case HexFault::Short: return "строка обрезана"_cp;
    case HexFault::Long: return "лишние символы"_cp;
    case HexFault::Sum: return "контр. сумма"_cp;
    case HexFault::Length: return "длина записи"_cp;
    case HexFault::Type: return "тип записи "_cp + HexDigits(type, 2);
    case HexFault::BelowBase: return "ниже начала"_cp;
    }
    return {};
}

}  // namespace

std::string NoAccessText(const Report& r) {
    const std::string head = "Нет доступа к файлу "_cp;
    // CP866 holds one byte per character, so size() counts screen places: the head takes 20 and
    // leaves 38 for the name.
    return head + NameWithin(r.Name, kMessageLineWidth - head.size());
}

std::string NotRegularText(const Report& r) {
    const std::string tail = " не является обычным файлом"_cp;
    return NameWithin(r.Name, kMessageLineWidth - tail.size()) + tail;
}

std::string TooBigText(UnitContext& u) {
    // Widened to 64 bits before the multiplication, so that the product cannot overflow a narrower
    // type.
    const int64_t bytes = int64_t{PageLimit(u)} * kPageSize;
    // Only whole mebibytes are shown as such: 16777216 bytes give 16, while 1572864 bytes (one and
    // a half) give 1536 with the smaller unit.
    const bool mebibytes = bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0;
    const std::string amount = std::to_string(mebibytes ? bytes / (1024 * 1024) : bytes / 1024);
    return "Файл больше "_cp + amount + (mebibytes ? " МБ"_cp : " КБ"_cp);
}

std::string FormatBadText(const Report& r) {
    // The digits of the line number lengthen the head, so the room for the reason is known only
    // now. A five-digit number makes it 41 characters and leaves 17, just enough for the longest
    // reason.
    const std::string head = "Некорректный формат файла, строка "_cp + std::to_string(r.Line) + ": ";
    std::string reason = FaultText(r.Fault, r.RecordType);
    // The min keeps resize from padding a short reason with zero bytes; the inner test gives 0
    // instead of a wrapped difference.
    reason.resize(std::min(reason.size(), kMessageLineWidth > head.size() ? kMessageLineWidth - head.size() : 0));
    return head + reason;
}
