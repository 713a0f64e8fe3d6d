#include "ops/program_chip.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/messages.h"
#include "buffer/file_common.h"
#include "buffer/page_buffer.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "link/serial_line.h"
#include "ops/operation.h"
#include "ops/read_chip.h"
#include "tv/cp866.h"
#include "tv/event.h"
#include "tv/msgbox.h"
#include "tv/screen.h"

namespace {

constexpr uint8_t kFamilySerialEeprom = 4;
constexpr uint8_t kAccepted = 0x55;
// The status after a data block: one byte when it was written, else the
// write-error report.
constexpr int kBlockWrittenLen = 1;
constexpr int kWriteErrorLen = 5;
// The programmer needs a moment between the end of one chunk and the next
// command.
constexpr int kChunkPauseMs = 1;

// Bytes of the buffer that pages really hold: BufferLength, never more than
// the pages in the collection, so that no chunk reaches past the last page.
int32_t BufferBytesHeld() {
    const AppStateRecord& s = AppState;
    return std::min<int32_t>(s.BufferLength, s.BufferPages->Count() * kPageSize);
}

// Set-up of the skeleton for a run over `dataUnits` units of data from
// RangeStart on: the first chunk of chunkUnits units, TotalCount cut to the
// data, the bar at 0. Returns the last unit to work on.
int32_t BeginDataRun(int32_t chunkUnits, int32_t dataUnits, const char* nameUtf8) {
    AppStateRecord& s = AppState;
    s.OpStatus = osDone;
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.StartAddress + chunkUnits - 1;
    s.DoneCount = 0;
    s.TotalCount = s.RangeEnd - s.RangeStart + 1;
    s.ProgressShown = 0;
    SetText(s.OperationName, Cp866(nameUtf8));
    if (dataUnits < s.TotalCount) {
        s.TotalCount = dataUnits;
        return s.RangeStart + s.TotalCount - 1;
    }
    return s.RangeEnd;
}

// The speed-toggle packet at the speed the line is still set to, then the
// link reset that sets the new one.
void ToggleLineSpeed(int16_t newMode, ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    s.OperationCode = opSpeedToggle;
    s.TurboMode = newMode;
    SendCommand();  // a refused toggle shows in the exchanges that follow
    ResetLink();
    RefreshStatusPanel(App);
}

}  // namespace

void ChooseBlockSize() {
    AppStateRecord& s = AppState;
    if (s.FamilyCode == kFamilySerialEeprom) {
        static constexpr int16_t kBySerialAlgorithm[] = {80, 4, 8, 16, 32, 64};
        if (s.AlgorithmIndex < std::size(kBySerialAlgorithm))
            s.BlockSize = kBySerialAlgorithm[s.AlgorithmIndex];
        else if (s.BlockSize < 1 || s.BlockSize > 256)
            s.BlockSize = 80;  // no size chosen yet: a block size of 0 would never end a chunk
        return;
    }
    switch (s.DeviceCode) {
    case 16: s.BlockSize = 128; break;
    case 17: s.BlockSize = 256; break;
    case 30: s.BlockSize = 64; break;
    default: s.BlockSize = 80; break;
    }
}

void ProgramChunk(uint16_t pageNo) {
    AppStateRecord& s = AppState;
    s.OperationCode = opProgram;
    s.DoneCount += s.EndAddress - s.StartAddress + 1;
    ProgressBarStep();
    const uint8_t* page = pageNo == 0 ? s.TempPage : s.BufferPages->At(pageNo - 1);
    OperationPause(kChunkPauseMs);
    if (SendCommand() != 0) {
        s.OpStatus = osExchangeFailed;
        return;
    }
    if (ReceiveStatus(s.StatusBuf, s.StatusLen) != 0 || s.StatusBuf[0] != kAccepted) {
        // A unit that said "not ready" may wait for blocks all the same.
        MarkLinkOutOfStep();
        s.OpStatus = osNotReady;
        return;
    }
    // The key is only looked at between chunks: a chunk left half sent
    // would leave the unit waiting for blocks, and take the next command
    // for one. Seen within a chunk, it is said that the rest is awaited.
    std::optional<PleaseWaitLine> keySeen;
    for (int block = 0;; ++block) {
        const int offset = block * s.BlockSize;
        int count = s.BlockSize;
        bool last = false;
        if (s.ChunkBytes < offset + s.BlockSize) {
            count = s.ChunkBytes - offset;
            last = true;
        }
        // A chunk that is a whole number of blocks ends with an empty block,
        // which is not sent.
        if (count > 0) {
            if (SendBlock(page + offset, count) != 0) {
                s.OpStatus = osBlockRefused;
                return;
            }
            if (ReceiveStatus(s.StatusBuf, s.StatusLen) != 0) {
                s.OpStatus = osNoBlockStatus;
                return;
            }
            if (s.StatusLen != kBlockWrittenLen) {
                // A write-error report, left in StatusBuf: the unit ends the
                // exchange with it. A status of any other length makes no
                // sense, and the unit may still be inside the exchange.
                if (s.StatusLen != kWriteErrorLen) MarkLinkOutOfStep();
                s.OpStatus = osCancelled;
                return;
            }
        }
        if (last) break;
        if (!keySeen && KeyAbortWaiting()) keySeen.emplace();
    }
    s.OpStatus = keySeen || KeyAbortWaiting() ? osAborted : osDone;
}

void ProgramFromBuffer(int16_t quiet, ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    if (s.OpSupportedProgram == 0) {
        ShowStatusMessage(NotSupportedText("программирование"), App);
        return;
    }
    ChooseBlockSize();
    // Device codes 16 and 17 are programmed at 9600 baud only.
    if ((s.DeviceCode == 16 || s.DeviceCode == 17) && s.TurboMode == 1) {
        ToggleLineSpeed(0, App);
        s.SpeedDropped = 1;
    }
    s.ChunkSize = ChunkUnitsForChip();
    const int32_t dataUnits = BufferBytesHeld() / BytesPerUnitForChip();
    const int32_t lastUnit = BeginDataRun(s.ChunkSize, dataUnits, "\"Запись\"");
    // Also a word-wide chip's buffer of a single byte: it holds no unit to
    // program, and "programmed" would claim what never happened. A speed
    // drop stays until the next programming from the buffer raises it.
    if (s.BufferLength == 0 || dataUnits == 0) {
        ShowStatusMessage(MsgBufferEmpty(), App);
        return;
    }
    OpenOperationWindow(App);
    s.OpStatus = osDone;
    for (uint16_t k = 1; s.DoneCount < s.TotalCount && s.OpStatus == osDone; ++k) {
        if (s.EndAddress > lastUnit) s.EndAddress = lastUnit;
        s.ChunkBytes = static_cast<int16_t>((s.EndAddress - s.StartAddress + 1) * BytesPerUnitForChip());
        ProgramChunk(k);
        s.StartAddress += s.ChunkSize;
        s.EndAddress += s.ChunkSize;
    }
    CloseProgressWindow();
    if (s.SpeedDropped == 1) {
        // Raised only while the line is still down: should the operator have
        // switched to 57600 meanwhile, another toggle would take the
        // programmer down to 9600 with the line at 57600.
        if (s.TurboMode == 0) ToggleLineSpeed(1, App);
        s.SpeedDropped = 0;
    }
    if (quiet != 0) return;
    switch (s.OpStatus) {
    case osDone:
        if (s.AutoVerify == 2)
            ShowStatusMessage("ПЗУ запрограммировано"_cp, App);
        else
            CompareChipWithBuffer(App);
        break;
    case osCancelled: ReportWriteError(); break;
    case osAborted: break;
    default: ReportExchangeError(App); break;
    }
}

void ProgramFromFile(ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    if (s.DataWidth > 8) {
        ShowStatusMessage(MsgNotSupported(), App);
        return;
    }
    ChooseBlockSize();
    std::string name;
    if (InputBox("Введите :"_cp, "Имя файла "_cp, name, 15) != cmOK || name.empty()) return;
    std::ifstream file;
    if (!OpenDataFile(Utf8FromCp866(name), file)) {
        ShowStatusMessage("Ошибка при открытии файла "_cp, App);
        return;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // An empty file gives nothing to program: "programmed" would be untrue.
    if (size <= 0 || !file) {
        ShowStatusMessage(MsgReadError(), App);
        return;
    }
    const int32_t dataUnits = static_cast<int32_t>(std::min<std::streamoff>(size, 0x7FFFFFFF));
    const int32_t lastUnit = BeginDataRun(kPageSize, dataUnits, "\"Запись\"");
    OpenOperationWindow(App);
    s.OpStatus = osDone;
    bool shortRead = false;
    while (s.DoneCount < s.TotalCount && s.OpStatus == osDone) {
        if (s.EndAddress > lastUnit) s.EndAddress = lastUnit;
        s.ChunkBytes = static_cast<int16_t>(s.EndAddress - s.StartAddress + 1);
        file.read(reinterpret_cast<char*>(s.TempPage), s.ChunkBytes);
        if (file.gcount() < s.ChunkBytes) {
            s.OpStatus = osAborted;
            shortRead = true;
        } else {
            ProgramChunk(0);
        }
        s.StartAddress += kPageSize;
        s.EndAddress += kPageSize;
    }
    CloseProgressWindow();
    switch (s.OpStatus) {
    case osDone: ShowStatusMessage("ПЗУ запрограммировано"_cp, App); break;
    case osCancelled:
        ReportWriteError();
        ShowStatusMessage(MsgProgrammingError(), App);
        break;
    case osAborted:
        if (shortRead) ShowStatusMessage(MsgReadError(), App);
        break;
    default: ReportExchangeError(App); break;
    }
}

void CompareChipWithBuffer(ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    if (s.OpSupportedCompare == 0) {
        ShowStatusMessage(NotSupportedText("сравнение"), App);
        return;
    }
    s.ChunkSize = ChunkUnitsForChip();
    const int bytesPerUnit = BytesPerUnitForChip();
    const int32_t dataUnits = BufferBytesHeld() / bytesPerUnit;
    const int32_t lastUnit = BeginDataRun(s.ChunkSize, dataUnits, "\"Сравнение\"");
    if (s.BufferLength == 0 || dataUnits == 0) {
        ShowStatusMessage(MsgBufferEmpty(), App);
        return;
    }
    OpenOperationWindow(App);
    s.OpStatus = osDone;
    bool differs = false;
    for (int k = 1; s.DoneCount < s.TotalCount && s.OpStatus == osDone; ++k) {
        if (s.EndAddress > lastUnit) s.EndAddress = lastUnit;
        s.ChunkBytes = static_cast<int16_t>((s.EndAddress - s.StartAddress + 1) * bytesPerUnit);
        ReadChunk(s.TempPage);
        if (s.OpStatus != osDone) break;
        const uint8_t* page = s.BufferPages->At(k - 1);
        for (int i = 0; i < s.ChunkBytes && s.OpStatus == osDone; ++i) {
            const uint8_t chip = s.TempPage[i];
            const uint8_t due = page[i];
            if (chip == due) continue;
            // The address of the unit that holds the byte: for word-wide
            // chips two bytes make one unit.
            s.MismatchAddress = s.StartAddress + i / bytesPerUnit;
            AskConfirmation("Не сравнение по адресу  : "_cp + HexDigits(static_cast<uint32_t>(s.MismatchAddress), 5) +
                            " Записано : "_cp + HexDigits(chip, 2) + " Должно быть : "_cp + HexDigits(due, 2));
            if (s.AskAnswer == cmOK) {
                differs = true;
                RedrawProgressBar();
            } else {
                s.OpStatus = osCancelled;
            }
        }
        s.StartAddress += s.ChunkSize;
        s.EndAddress += s.ChunkSize;
        if (KeyAbortWaiting()) s.OpStatus = osAborted;
    }
    CloseProgressWindow();
    switch (s.OpStatus) {
    case osDone:
        ShowStatusMessage(differs ? "ПЗУ содержит отличия от оригинала"_cp : "ПЗУ запрограммировано верно"_cp, App);
        break;
    case osCancelled:
    case osAborted: break;
    default: ReportExchangeError(App); break;
    }
}

void ReportWriteError() {
    const uint8_t* b = AppState.StatusBuf;
    const uint32_t address = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    AskConfirmation("Ошибка записи по адресу : "_cp + HexDigits(address, 5) + " Записано : "_cp + HexDigits(b[4], 2) +
                    " Должно быть : "_cp + HexDigits(b[3], 2));
}
