// SPDX-License-Identifier: GPL-3.0-or-later
// The operator: the one way the operations, the link, the buffer files and
// the catalogue tell the person (or the script) in front of the program what
// happens, ask what to do, and learn that they should stop.
//
// It carries outcomes with their figures, never finished sentences. The
// screen program (src/app) turns each outcome into its exact Russian text on
// the message line, its progress into the "Сообщение" window and bar, its
// confirmations and reports into boxes; the command line (src/cli) turns
// them into English lines, JSON fields and its exit status.
//
// Each unit speaks through the operator of its context (core/unit.h). Every
// method of the base class does nothing (confirms, never asks to stop), so an
// implementation overrides only what it shows, and a unit with no operator
// set runs silently.
//
// Addresses and counts are in chip address units (one byte for chips of up
// to 8 data bits, one 16-bit word above) unless a field says bytes. Names
// for the screen are code-page-866 bytes, as the program holds every
// string; file-system names and system texts (Reason) are as the system
// takes and gives them (UTF-8).
#pragma once

#include <cstdint>
#include <string>

// The operation an outcome ends or a progress belongs to.
enum class Operation : uint8_t {
    None,
    ReadChip,         // the chip into the buffer
    ReadChipToFile,   // the chip straight into a file
    Program,          // the buffer into the chip
    ProgramFromFile,  // a file straight into the chip
    Compare,          // the chip against the buffer (also after programming)
    BlankCheck,
    Erase,
    SecurityBit,
    ReadId,  // the identification bytes (left in the unit's IdBytes)
    RamTest,
    SelectChip,   // the select-chip packet for a new current chip
    SelectSpeed,  // the speed-toggle packet
    SelectPort,   // the link reset on another port
    LoadFile,     // a binary or Intel HEX file into the buffer
    SaveFile,     // the buffer into a binary or Intel HEX file
};

// What happened. The comment after each value is the screen's message-line
// text for it (CP866 there, "\xFF" its closing no-break space) and the
// figures of Report that the outcome fills.
// clang-format off
enum class Outcome : uint8_t {
    // Refusals: nothing was sent or read.
    NotSupported,        // "Операция \"<name of Op>\" не поддерживается\xFF": the chip list forbids Op
    NotSupportedWide,    // "Операция не поддерживается\xFF": Op (a file variant) on a chip wider than 8 bits
    BufferEmpty,         // "Ошибка ! Буфер пуст": nothing in the buffer for Op

    // The link.
    ExchangeFailed,      // "Ошибка обмена данными": an exchange failed after its retries (the link is reset)
    PortUnavailable,     // "Порт COM<Port+1>: " and Device in Russian with Path, within the
                         //   message line: Port, Device, Path; Reason (the system's text) for logs

    // The checks and service operations.
    Blank,               // "ПЗУ чистое"
    NotBlank,            // "В ПЗУ есть информация"
    RamTestPassed,       // "Тест ОЗУ выполнен успешно"
    RamTestFailed,       // "Тест ОЗУ не прошел"
    Erased,              // "Стирание завершено"
    EraseFailed,         // "Ошибка стирания"
    SecurityBitSet,      // "Бит секретности установлен"
    SecurityBitFailed,   // "Ошибка программирования"
    IdRead,              // "" (the message line is emptied; the bytes show on the status panel)

    // Reading the chip.
    ChipRead,            // "ПЗУ считано в буфер": Bytes (buffer length), Sum
    ReadNoMemory,        // "Недостаточно памяти": the pages read stay; Bytes, Sum
    ChipSaved,           // "Содержимое ПЗУ сохранено в файле": Path, Bytes, Sum

    // Programming and verifying.
    Programmed,          // "ПЗУ запрограммировано": Bytes
    ProgrammingFailed,   // "Ошибка программирования": after a write-error report (from a file)
    VerifyEqual,         // "ПЗУ запрограммировано верно": Bytes compared
    VerifyDiffers,       // "ПЗУ содержит отличия от оригинала": Count (differences confirmed), Bytes

    // Files.
    // Every file outcome fills Path; Name where the file has a shown name.
    FileNotFound,        // "   Файл  <Name>  не найден" (the name cut to 79 characters)
    FileNoAccess,        // "Нет доступа к файлу <Name>": it is there, the user may not read it; Reason
    FileNotRegular,      // "<Name> не является обычным файлом": a folder, FIFO, device or socket
    FileOpenFailed,      // "Ошибка при открытии файла " (programming from a file)
    FileLoaded,          // "Файл считан в буфер успешно": Bytes, Sum
    FileNoMemory,        // "Файл больше 16 МБ" (the page limit in force): a binary file's
                         //   pages read stay (Bytes, Sum); an Intel HEX file leaves none
    FileNoData,          // "В файле нет данных"
    FileReadFailed,      // "Ошибка при чтении файла"
    FileFormatBad,       // "Некорректный формат файла, строка <Line>: <Fault>": Line (the
                         //   first bad line), Fault, RecordType
    FileSaved,           // "Файл сохранен успешно": Bytes
    FileWriteFailed,     // "Ошибка при записи файла" (saving, or reading the chip to a file)
};
// clang-format on

// What is wrong with the first bad line of an Intel HEX file (FileFormatBad).
enum class HexFault : uint8_t {
    NoColon,       // the line does not begin with ":"
    DigitCount,    // a character that is not a hex digit, in the byte count,
    DigitAddress,  // ... the address,
    DigitType,     // ... the record type,
    DigitData,     // ... the data,
    DigitSum,      // ... the checksum
    Short,         // the line ends before the record its byte count gives
    Long,          // characters after the checksum
    Sum,           // the record's bytes do not add up to 0
    Length,        // an address or start record of the wrong length
    Type,          // a record type Intel HEX does not have (RecordType)
    BelowBase,     // data below the first address record of the file
};

// Why a port could not be opened or used (PortUnavailable).
enum class PortFault : uint8_t {
    None,
    Missing,       // no such device (or no hardware behind it)
    NoPermission,  // the user may not open it
    InUse,         // another program holds it
    NotSerial,     // not a terminal device
    DeviceError,   // it could not be set up, or failed while in use
};

// An outcome and its figures; fields an outcome does not name stay as below.
struct Report {
    Report() = default;
    Report(Outcome what, Operation op) : What(what), Op(op) {}

    Outcome What = Outcome::ExchangeFailed;
    Operation Op = Operation::None;
    int32_t Bytes = 0;                   // bytes read, loaded, written or compared
    uint16_t Sum = 0;                    // the buffer sum (the unit's RunningSum) after the operation
    int32_t Count = 0;                   // differences, for VerifyDiffers
    int32_t Line = 0;                    // a line of a file, 1-based
    HexFault Fault = HexFault::NoColon;  // what is wrong with that line
    uint8_t RecordType = 0;              // the record type of that line
    int16_t Port = 0;                    // 0 = COM1, 1 = COM2
    PortFault Device = PortFault::None;  // what is wrong with that port's device
    std::string Name;                    // a file name as the screen shows it (CP866), where there is one
    std::string Path;                    // a file's file-system name, as it was opened (UTF-8 or raw bytes)
    std::string Reason;                  // the system's reason (UTF-8)
};

// One byte where the chip and what it should hold disagree.
struct ByteMismatch {
    uint32_t Address = 0;  // the address unit that holds the byte
    uint8_t Written = 0;   // what the chip holds ("Записано")
    uint8_t Due = 0;       // what it should hold ("Должно быть")
    // The byte's offset in the buffer (from the range's first address on):
    // the two bytes of a word-wide chip's address are told apart by it.
    uint32_t Offset = 0;
};

class Operator {
public:
    Operator() = default;
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;
    virtual ~Operator() = default;

    // The outcome of an operation, or of a step the operator should hear of
    // (the screen: the message line).
    virtual void Tell(const Report&) {}

    // Work without a progress bar has begun and may take a while (the
    // screen: "Ждите ..." on the message line). Every PleaseWait is ended by
    // one WaitOver (WaitingNotice pairs them), and waits nest: an operation
    // waits for its verdict, and the link inside it waits for the line to
    // fall quiet. Only the end of the outermost wait puts back the message
    // line as it stood before that wait began, and only when no outcome has
    // been told since: the screen keeps "Ждите ..." while any wait lasts.
    virtual void PleaseWait() {}
    virtual void WaitOver() {}

    // A transfer or a range walk over `total` units begins, ends, and has
    // done `done` of them (the screen: the "Сообщение" window named after
    // Op, and its bar). Progress comes after each chunk; done never shrinks
    // and ends at most at total. EndProgress comes once for every
    // BeginProgress, before the outcome is told.
    virtual void BeginProgress(Operation, int32_t /*total*/) {}
    virtual void Progress(int32_t /*done*/, int32_t /*total*/) {}
    virtual void EndProgress() {}

    // The chip differs from the buffer at one byte, during a comparison.
    // True goes on with the comparison, false cancels it (the screen: a box
    // with OK and Cancel). The base goes on.
    virtual bool ConfirmDifference(const ByteMismatch&) { return true; }

    // The programmer reported a byte it could not write; programming has
    // stopped (the screen: a box).
    virtual void ReportWriteError(const ByteMismatch&) {}

    // True when the operator asks the running operation to stop: the screen
    // looks for a waiting key press and leaves it queued; the command line
    // answers an interrupt. Asked between chunks, never waits.
    virtual bool StopRequested() { return false; }

    // The unit has changed in what the operator may be shown of it
    // (chip, range, buffer, sum, port, speed, identification bytes): the
    // screen redraws its status panel.
    virtual void Refresh() {}
};

// PleaseWait for as long as it lives, then WaitOver, on one operator. An
// operation holds one over the work and the telling of its outcome.
class WaitingNotice {
public:
    explicit WaitingNotice(Operator& op);
    ~WaitingNotice();
    WaitingNotice(const WaitingNotice&) = delete;
    WaitingNotice& operator=(const WaitingNotice&) = delete;

private:
    Operator& op_;
};

// Tells `to` the outcome `what` of `op`, with no figures.
void TellOutcome(Operator& to, Outcome what, Operation op = Operation::None);
