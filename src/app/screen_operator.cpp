// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/screen_operator.h"

#include "app/file_messages.h"
#include "app/messages.h"
#include "core/session_log.h"
#include "core/stop_signal.h"
#include "core/unit.h"
#include "link/port_list.h"
#include "link/serial_line.h"
#include "ops/operation.h"
#include "text/cp866.h"
#include "text/hex_digits.h"
#include "tv/event.h"
#include "tv/screen.h"

namespace {

// The name of an operation inside "Операция \"...\" не поддерживается";
// null for the operations the chip list has no flag for.
const char* RefusedName(Operation op) {
    // ReadChipToFile and ProgramFromFile fall to the default too, and ScreenText then uses the
    // sentence without a name. The names are UTF-8 here; the caller converts them.
    switch (op) {
    case Operation::ReadChip: return "чтение";
    case Operation::Program: return "программирование";
    case Operation::Compare: return "сравнение";
    case Operation::BlankCheck: return "проверка чистоты";
    case Operation::RamTest: return "тестирование";
    case Operation::Erase: return "стирание";
    case Operation::SecurityBit: return "установка битов защиты";
    case Operation::ReadId: return "чтение идентификатора";
    default: return nullptr;
    }
}

// " Записано : WW Должно быть : DD" after an address of five digits.
std::string MismatchText(const char* leadUtf8, const ByteMismatch& m) {
    // Address 0x12 with 0x00 found and 0x55 expected gives "00012 Записано : 00 Должно быть : 55"
    // after the lead. The lead arrives as UTF-8 and is converted here.
    return Cp866(leadUtf8) + HexDigits(m.Address, 5) + " Записано : "_cp + HexDigits(m.Written, 2) +
           " Должно быть : "_cp + HexDigits(m.Due, 2);
}

}  // namespace

// Only the text for FileNoMemory needs the unit; the others come from the report alone. The switch
// has no default, so a compiler that warns about unhandled enumerators can point at a new Outcome
// without a text.
std::string ScreenText(UnitContext& u, const Report& r) {
    switch (r.What) {
    case Outcome::NotSupported:
        if (const char* name = RefusedName(r.Op))
            return "Операция \""_cp + Cp866(name) + "\" не поддерживается"_cp + kNbsp;
        return "Операция не поддерживается"_cp + kNbsp;
    case Outcome::NotSupportedWide: return "Операция не поддерживается"_cp + kNbsp;
    case Outcome::BufferEmpty: return "Ошибка ! Буфер пуст"_cp;
    case Outcome::ExchangeFailed: return "Ошибка обмена данными"_cp;
    case Outcome::PortUnavailable: return PortProblemText(r.Port, r.Device, r.Path);
    case Outcome::Blank: return "ПЗУ чистое"_cp;
    case Outcome::NotBlank: return "В ПЗУ есть информация"_cp;
    case Outcome::RamTestPassed: return "Тест ОЗУ выполнен успешно"_cp;
    case Outcome::RamTestFailed: return "Тест ОЗУ не прошел"_cp;
    case Outcome::Erased: return "Стирание завершено"_cp;
    case Outcome::EraseFailed: return "Ошибка стирания"_cp;
    case Outcome::SecurityBitSet: return "Бит секретности установлен"_cp;
    case Outcome::SecurityBitFailed: return "Ошибка программирования"_cp;
    // The empty text blanks the message line when told; the panel itself shows the ids.
    case Outcome::IdRead: return {};
    case Outcome::ChipRead: return "ПЗУ считано в буфер"_cp;
    case Outcome::ReadNoMemory: return "Недостаточно памяти"_cp;
    case Outcome::ChipSaved: return "Содержимое ПЗУ сохранено в файле"_cp;
    case Outcome::Programmed: return "ПЗУ запрограммировано"_cp;
    case Outcome::ProgrammingFailed: return "Ошибка программирования"_cp;
    case Outcome::VerifyEqual: return "ПЗУ запрограммировано верно"_cp;
    case Outcome::VerifyDiffers: return "ПЗУ содержит отличия от оригинала"_cp;
    case Outcome::FileNotFound: return "   Файл  "_cp + r.Name + "  не найден"_cp;
    case Outcome::FileNoAccess: return NoAccessText(r);
    case Outcome::FileNotRegular: return NotRegularText(r);
    case Outcome::FileOpenFailed: return "Ошибка при открытии файла "_cp;
    case Outcome::FileLoaded: return "Файл считан в буфер успешно"_cp;
    case Outcome::FileNoMemory: return TooBigText(u);
    case Outcome::FileNoData: return "В файле нет данных"_cp;
    case Outcome::FileReadFailed: return "Ошибка при чтении файла"_cp;
    case Outcome::FileFormatBad: return FormatBadText(r);
    case Outcome::FileSaved: return "Файл сохранен успешно"_cp;
    case Outcome::FileWriteFailed: return "Ошибка при записи файла"_cp;
    }
    return {};
}

// The text is built around '@', the place of the device path, which goes in last and gets the
// columns the rest leaves. For "нет устройства @" that is 58 - 11 - 15 = 32, so a path of 40
// characters becomes "..." and its last 29. Lengths are measured after conversion to CP866, where
// a Cyrillic letter is one byte and so one column.
std::string PortProblemText(int portIndex, PortFault fault, const std::string& path) {
    const char* pattern;
    switch (fault) {
    case PortFault::None: return {};
    case PortFault::Missing: pattern = "нет устройства @"; break;
    case PortFault::NoPermission: pattern = "нет доступа к @"; break;
    case PortFault::InUse: pattern = "@ занят другой программой"; break;
    case PortFault::NotSerial: pattern = "@ не последовательный порт"; break;
    default: pattern = "ошибка устройства @"; break;
    }
    const std::string head = Cp866(std::string(portIndex == 0 ? "Порт COM1: " : "Порт COM2: "));
    std::string text = Cp866(pattern);
    // Refused for permission: the device's own group and mode, as the node has them.
    std::string group, mode;
    // A path keeps at least a few characters of its end, else the owner gives way.
    if (fault == PortFault::NoPermission && DeviceOwnerOf(path, &group, &mode)) {
        const std::string owner = Cp866(" (" + group + " " + mode + ")");
        // The 12 columns held back for the path also keep room - 3 below from wrapping, as the
        // sizes are unsigned. With head 11 and pattern 14 without its '@', an owner text of up to
        // 21 characters fits.
        if (head.size() + text.size() - 1 + owner.size() + 12 <= kMessageLineWidth) text += owner;
    }
    // The search runs before the path is inserted, and the owner text stands behind the pattern's
    // '@', so an '@' in a path or group name cannot be mistaken for the mark.
    const std::size_t at = text.find('@');
    const std::size_t room = kMessageLineWidth - head.size() - (text.size() - 1);
    std::string device = Cp866(path);
    // A long path keeps its end, which names the device.
    if (device.size() > room) device = "..." + device.substr(device.size() - (room - 3));
    return head + text.substr(0, at) + device + text.substr(at + 1);
}

// Going through ScreenText gives the same wording that Tell would show for this report. RunProgram
// relies on the empty string to mean that there is nothing to say.
std::string PortProblemMessage(UnitContext& u) {
    Report problem;
    return PortProblem(u, problem) ? ScreenText(u, problem) : std::string();
}

// The quotes belong to the text, and the file variants share the title of the plain operation.
// Operations not listed get an empty title.
std::string ProgressTitle(Operation op) {
    switch (op) {
    case Operation::ReadChip:
    case Operation::ReadChipToFile: return "\"Чтение\""_cp;
    case Operation::Program:
    case Operation::ProgramFromFile: return "\"Запись\""_cp;
    case Operation::Compare: return "\"Сравнение\""_cp;
    case Operation::BlankCheck: return "\"Вх. контроль\""_cp;
    case Operation::RamTest: return "\"Тестирование\""_cp;
    default: return {};
    }
}

// Progress writes at the cursor without positioning it, so this must leave the cursor right behind
// the last cell shown for the next call to continue there.
void RedrawProgressBar(UnitContext& u) {
    ConsoleGotoXY(kBarColumn, kBarRow);
    for (int i = 0; i < u.ProgressShown; ++i) ConsoleWrite(u.ProgressChar);
}

// Clearing showingWait_ tells WaitOver that an outcome now stands and must not be replaced. Saving
// the outcome in before_ covers the case where another wait starts and hides it again.
void ScreenOperator::Tell(const Report& report) {
    showingWait_ = false;
    ShowStatusMessage(u, ScreenText(u, report));
    // Said during a wait, the outcome is what the wait's end leaves standing.
    if (waits_ > 0) before_ = u.MessageText;
}

// With "A" on the line, two nested waits save "A" once, and the second end puts it back. If "B" is
// told in between and a further inner wait hides it, the outermost end restores "B".
void ScreenOperator::PleaseWait() {
    // Only the outermost start saves the line; an inner one would save "Ждите ..." itself.
    if (waits_++ == 0) before_ = u.MessageText;
    // A wait begun after an outcome inside an outer wait shows again.
    if (showingWait_) return;
    showingWait_ = true;
    ShowStatusMessage(u, "Ждите ..."_cp);
}

void ScreenOperator::WaitOver() {
    // The order of the tests matters: an unmatched call returns before the count can go negative,
    // an inner end only counts down, and the outermost end leaves the line alone when an outcome
    // already stands on it.
    if (waits_ == 0 || --waits_ > 0 || !showingWait_) return;
    showingWait_ = false;
    ShowStatusMessage(u, before_);
}

// The name and the zero count are set before the window opens, since its view draws from the unit.
// The cursor is placed last, as Progress starts writing wherever it stands. The total is not kept;
// each Progress call brings its own.
void ScreenOperator::BeginProgress(Operation op, int32_t) {
    u.ProgressShown = 0;
    SetText(u.OperationName, ProgressTitle(op));
    OpenProgressWindow(u);
    ConsoleGotoXY(kBarColumn, kBarRow);
}

// Writes only the cells added since the last call. With done 1 of 4 the quotient gives 8 and the
// bar shows 9; done 0 already shows 1, and done equal to total gives 32. A total of zero or less
// fills the bar at once.
void ScreenOperator::Progress(int32_t done, int32_t total) {
    UnitContext& s = u;
    int cells = kBarCells;
    if (total > 0) {
        // In floating point, as the count may exceed what 32 * done holds in
        // 32 bits; done / total * 32 is exact wherever the result is a whole
        // number (a multiple of 1/32).
        cells = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kBarCells);
        // Without the test a finished operation would get a 33rd cell, outside the track.
        if (cells < kBarCells) ++cells;
    }
    s.ProgressCells = static_cast<int16_t>(cells);
    for (int i = s.ProgressShown; i < s.ProgressCells; ++i) ConsoleWrite(s.ProgressChar);
    s.ProgressShown = s.ProgressCells;
}

void ScreenOperator::EndProgress() { CloseProgressWindow(u); }

// Any answer but OK returns false, and the bar is then not rewritten. After OK the redraw also
// brings the cursor back behind the bar, where the next Progress call expects it.
bool ScreenOperator::ConfirmDifference(const ByteMismatch& m) {
    AskConfirmation(u, MismatchText("Не сравнение по адресу  : ", m));
    if (u.AskAnswer != cmOK) return false;
    RedrawProgressBar(u);
    return true;
}

// Both buttons mean the same here: AskAnswer is not read and nothing goes back to the caller.
void ScreenOperator::ReportWriteError(const ByteMismatch& m) {
    AskConfirmation(u, MismatchText("Ошибка записи по адресу : ", m));
}

// A recorded signal is enough by itself; the keyboard is asked only without one.
bool ScreenOperator::StopRequested() { return StopSignalRecorded() || KeyPressWaiting(); }

void ScreenOperator::Refresh() { RefreshStatusPanel(u); }

// Speaker is a plain pointer that owns nothing, so op and logged must both live as long as the
// unit may speak through it. RunProgram keeps them as locals and puts the earlier Speaker back
// when it returns.
void UseScreenOperator(UnitContext& u, ScreenOperator& op, LoggingOperator& logged) {
    u.Speaker = LoggedOperator(u.Log, &op, logged);
}
