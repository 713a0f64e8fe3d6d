// SPDX-License-Identifier: GPL-3.0-or-later
// The screen program's words for the operations' outcomes: each outcome told
// to the screen operator puts its Russian text on the message line, and each
// progress opens the operation window under its title. The operations' own
// tests speak in outcomes; these tests fix what the screen makes of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/screen_operator.h"
#include "core/operator.h"
#include "core/unit.h"
#include "support/app_fixture.h"
#include "support/test_unit.h"
#include "text/cp866.h"

namespace {

// Characters of a UTF-8 text.
size_t Utf8Length(const char* s) {
    // Counts the bytes that do not have the form 10xxxxxx, since those only continue a character.
    // "Чт" is the four bytes D0 A7 D1 82, and D0 and D1 are counted, which gives 2.
    size_t n = 0;
    for (; *s != 0; ++s) n += (static_cast<unsigned char>(*s) & 0xC0) != 0x80;
    return n;
}

// Adds nothing to AppFixture and only gives these tests a suite name of their own.
class OperationTextsTest : public AppFixture {};

}  // namespace

// Tells the operator one report per row and compares the whole message, so a stray or missing
// space fails too. The operation changes the wording only in the NotSupported rows, which is why
// that outcome is listed for eight operations.
TEST_F(OperationTextsTest, EachOutcomeOfTheDeviceOperationsHasItsMessageLine) {
    struct Case {
        Outcome what;
        Operation op;
        const char* text;  // without the closing no-break space
        // Kept apart from the text because kNbsp is already a CP866 character and must be appended
        // after the conversion.
        bool nbsp;
    };
    // The texts are UTF-8 here and CP866 in the unit. The space at the end of the FileOpenFailed
    // text is part of what is expected.
    const Case cases[] = {
        {Outcome::NotSupported, Operation::ReadChip, "Операция \"чтение\" не поддерживается", true},
        {Outcome::NotSupported, Operation::Program, "Операция \"программирование\" не поддерживается", true},
        {Outcome::NotSupported, Operation::Compare, "Операция \"сравнение\" не поддерживается", true},
        {Outcome::NotSupported, Operation::BlankCheck, "Операция \"проверка чистоты\" не поддерживается", true},
        {Outcome::NotSupported, Operation::RamTest, "Операция \"тестирование\" не поддерживается", true},
        {Outcome::NotSupported, Operation::Erase, "Операция \"стирание\" не поддерживается", true},
        {Outcome::NotSupported, Operation::SecurityBit, "Операция \"установка битов защиты\" не поддерживается", true},
        {Outcome::NotSupported, Operation::ReadId, "Операция \"чтение идентификатора\" не поддерживается", true},
        {Outcome::NotSupportedWide, Operation::ReadChipToFile, "Операция не поддерживается", true},
        {Outcome::BufferEmpty, Operation::Program, "Ошибка ! Буфер пуст", false},
        {Outcome::ExchangeFailed, Operation::ReadChip, "Ошибка обмена данными", false},
        {Outcome::Blank, Operation::BlankCheck, "ПЗУ чистое", false},
        {Outcome::NotBlank, Operation::BlankCheck, "В ПЗУ есть информация", false},
        {Outcome::RamTestPassed, Operation::RamTest, "Тест ОЗУ выполнен успешно", false},
        {Outcome::RamTestFailed, Operation::RamTest, "Тест ОЗУ не прошел", false},
        {Outcome::Erased, Operation::Erase, "Стирание завершено", false},
        {Outcome::EraseFailed, Operation::Erase, "Ошибка стирания", false},
        {Outcome::SecurityBitSet, Operation::SecurityBit, "Бит секретности установлен", false},
        {Outcome::SecurityBitFailed, Operation::SecurityBit, "Ошибка программирования", false},
        {Outcome::IdRead, Operation::ReadId, "", false},
        {Outcome::ChipRead, Operation::ReadChip, "ПЗУ считано в буфер", false},
        {Outcome::ReadNoMemory, Operation::ReadChip, "Недостаточно памяти", false},
        {Outcome::ChipSaved, Operation::ReadChipToFile, "Содержимое ПЗУ сохранено в файле", false},
        {Outcome::Programmed, Operation::Program, "ПЗУ запрограммировано", false},
        {Outcome::ProgrammingFailed, Operation::ProgramFromFile, "Ошибка программирования", false},
        {Outcome::VerifyEqual, Operation::Compare, "ПЗУ запрограммировано верно", false},
        {Outcome::VerifyDiffers, Operation::Compare, "ПЗУ содержит отличия от оригинала", false},
        {Outcome::FileOpenFailed, Operation::ProgramFromFile, "Ошибка при открытии файла ", false},
        {Outcome::FileReadFailed, Operation::ProgramFromFile, "Ошибка при чтении файла", false},
        {Outcome::FileWriteFailed, Operation::ReadChipToFile, "Ошибка при записи файла", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A leftover that every row must overwrite. It matters most for IdRead, whose expected
        // text is empty: without the "x", a Tell that did nothing could pass.
        TestUnit.MessageText = "x";
        TheScreenOperator().Tell(Report(c.what, c.op));
        EXPECT_EQ(TestUnit.MessageText, Cp866(c.text) + (c.nbsp ? std::string(1, kNbsp) : std::string()));
    }
}

// Waits nest: an operation waits for its verdict and the link inside it
// for a quiet line. Each step is a call on the screen operator (w: a wait
// begins, o: a wait is over, t: an outcome is told) and the message line it
// leaves; "before" is the line as it stood before the first wait.
TEST_F(OperationTextsTest, AWaitShowsUntilTheOutermostEndsAndAnOutcomeToldStands) {
    struct Step {
        char call;
        const char* line;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const char* const wait = "Ждите ...";
    const char* const before = "ПЗУ считано в буфер";
    const char* const told = "Ошибка обмена данными";
    const Case cases[] = {
        {"one wait", {{'w', wait}, {'o', before}}},
        {"the link's wait inside an operation's", {{'w', wait}, {'w', wait}, {'o', wait}, {'o', before}}},
        {"the verdict after the link's wait", {{'w', wait}, {'w', wait}, {'o', wait}, {'t', told}, {'o', told}}},
        {"an outcome inside the inner wait", {{'w', wait}, {'w', wait}, {'t', told}, {'o', told}, {'o', told}}},
        {"a wait after an outcome", {{'w', wait}, {'t', told}, {'w', wait}, {'o', wait}, {'o', told}}},
        {"a wait's end without a wait", {{'o', before}}},
        {"two waits in turn", {{'w', wait}, {'o', before}, {'w', wait}, {'o', before}}},
    };
    ScreenOperator& screen = TheScreenOperator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.Tell(Report(Outcome::ChipRead, Operation::ReadChip));
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string("step ") + std::to_string(++n) + " " + step.call);
            if (step.call == 'w') screen.PleaseWait();
            if (step.call == 'o') screen.WaitOver();
            if (step.call == 't') screen.Tell(Report(Outcome::ExchangeFailed, Operation::BlankCheck));
            EXPECT_EQ(Utf8FromCp866(TestUnit.MessageText), step.line);
        }
    }
}

// Runs a whole progress for each operation, in the order begin, progress, end, and reads the title
// from the screen while the window is still open.
TEST_F(OperationTextsTest, TheOperationWindowIsNamedAfterTheOperation) {
    struct Case {
        Operation op;
        const char* title;
    };
    // The titles have their own wording, separate from the messages: BlankCheck is "Вх. контроль"
    // here but "проверка чистоты" when it is not supported.
    const Case cases[] = {
        {Operation::ReadChip, " Выполняется операция \"Чтение\""},
        {Operation::BlankCheck, " Выполняется операция \"Вх. контроль\""},
        {Operation::RamTest, " Выполняется операция \"Тестирование\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScreenOperator& screen = TheScreenOperator();
        screen.BeginProgress(c.op, 100);
        // Text takes its length in screen cells, one per character. The title for "Чтение" has 30
        // characters but 55 bytes, so a byte count would read past the title.
        screen.Progress(50, 100);
        // The window's first line, one cell inside its frame.
        EXPECT_EQ(Text(23, 12, static_cast<int>(Utf8Length(c.title))), c.title) << backend.Dump();
        // Has to clear the unit's window pointer, so that the next row opens a window with its own
        // title.
        screen.EndProgress();
        EXPECT_EQ(TestUnit.ProgressWindow, nullptr);
    }
}
