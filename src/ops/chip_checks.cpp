#include "ops/chip_checks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "buffer/file_common.h"
#include "link/block_transfer.h"
#include "link/command_packet.h"
#include "ops/operation.h"
#include "tv/cp866.h"

namespace {

constexpr uint8_t kYes = 0x55;
// A range walk sends one command per this many addresses, whatever the
// chip's data width.
constexpr int32_t kWalkStep = 4096;

struct CheckTexts {
    const char* NotSupported;  // the operation's name inside the refusal text
    const char* Name;          // the name in the operation window, or null
    const char* Yes;
    const char* No;
};

// The blank check and the RAM test: one command and one verdict per step of
// 4096 addresses over the working range.
void RangeWalk(int16_t supported, uint8_t operation, const CheckTexts& t, ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    if (supported == 0) {
        ShowStatusMessage(NotSupportedText(t.NotSupported), App);
        return;
    }
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.StartAddress + kWalkStep - 1;
    s.ProgressShown = 0;
    s.DoneCount = 0;
    s.TotalCount = s.RangeEnd - s.RangeStart + 1;
    SetText(s.OperationName, Cp866(t.Name));
    OpenOperationWindow(App);
    s.OperationCode = operation;
    s.OpStatus = osDone;
    while (s.DoneCount < s.TotalCount && s.OpStatus == osDone) {
        if (s.EndAddress > s.RangeEnd) s.EndAddress = s.RangeEnd;
        s.DoneCount = std::min(s.DoneCount + kWalkStep, s.TotalCount);
        ProgressBarStep();
        if (SendCommand() != 0)
            s.OpStatus = osExchangeFailed;
        else if (ReceiveStatus(s.StatusBuf, s.StatusLen) != 0)
            s.OpStatus = osCancelled;
        else if (s.StatusBuf[0] != kYes)
            s.OpStatus = osNegative;
        // A key ends the walk whatever this step gave; it stays for the
        // application.
        if (KeyAbortWaiting()) s.OpStatus = osAborted;
        s.StartAddress += kWalkStep;
        s.EndAddress += kWalkStep;
    }
    CloseProgressWindow();
    switch (s.OpStatus) {
    case osDone: ShowStatusMessage(Cp866(t.Yes), App); break;
    case osNegative: ShowStatusMessage(Cp866(t.No), App); break;
    case osAborted: break;
    default: ReportExchangeError(App); break;
    }
}

// Erase and the security bit: one command for the whole range; the
// programmer's work is covered by the wait for its verdict.
void SingleCommand(int16_t supported, uint8_t operation, const CheckTexts& t, ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    if (supported == 0) {
        ShowStatusMessage(NotSupportedText(t.NotSupported), App);
        return;
    }
    ShowStatusMessage(MsgPleaseWait(), App);
    s.OperationCode = operation;
    s.StartAddress = s.RangeStart;
    s.EndAddress = s.RangeEnd;
    s.OpStatus = osExchangeFailed;
    if (SendCommand() == 0 && ReceiveStatus(s.StatusBuf, s.StatusLen) == 0) s.OpStatus = osDone;
    if (s.OpStatus != osDone)
        ReportExchangeError(App);
    else
        ShowStatusMessage(Cp866(s.StatusBuf[0] == kYes ? t.Yes : t.No), App);
}

}  // namespace

void BlankCheck(ProgrammerApp* App) {
    RangeWalk(AppState.OpSupportedBlankCheck, opBlankCheck,
              {"проверка чистоты", "\"Вх. контроль\"", "ПЗУ чистое", "В ПЗУ есть информация"}, App);
}

void RamTest(ProgrammerApp* App) {
    RangeWalk(AppState.OpSupportedRamTest, opRamTest,
              {"тестирование", "\"Тестирование\"", "Тест ОЗУ выполнен успешно", "Тест ОЗУ не прошел"}, App);
}

void EraseChip(ProgrammerApp* App) {
    SingleCommand(AppState.OpSupportedErase, opErase, {"стирание", nullptr, "Стирание завершено", "Ошибка стирания"},
                  App);
}

void SetSecurityBit(ProgrammerApp* App) {
    SingleCommand(AppState.OpSupportedSecurityBit, opSecurityBit,
                  {"установка битов защиты", nullptr, "Бит секретности установлен", "Ошибка программирования"}, App);
}

void ReadIdentification(ProgrammerApp* App) {
    AppStateRecord& s = AppState;
    if (s.OpSupportedReadId == 0) {
        ShowStatusMessage(NotSupportedText("чтение идентификатора"), App);
        return;
    }
    ShowStatusMessage(MsgPleaseWait(), App);
    s.OperationCode = opReadId;
    static const std::vector<int32_t> kLowIds{0x00, 0x01};
    static const std::vector<int32_t> kHighIds{0x30, 0x31, 0x60};
    const auto& addresses = s.FamilyCode == 0 || s.FamilyCode == 2 ? kLowIds : kHighIds;
    s.OpStatus = osDone;
    size_t slot = 0;
    for (int32_t address : addresses) {
        if (s.OpStatus != osDone) break;
        s.StartAddress = s.EndAddress = address;
        // One address is one unit: one byte, two for a word-wide chip. Its
        // bytes go into the slot and the one behind it; the second byte of
        // the last reply lands in the spare byte behind the three. Only an
        // accepted reply reaches IdBytes.
        uint8_t reply[4] = {};
        uint16_t unusedSum = 0;
        if (SendCommand() != 0 || ReceiveBlock(reply, 0, unusedSum) != 0) {
            s.OpStatus = osExchangeFailed;
        } else {
            const size_t n = std::min<size_t>(static_cast<size_t>(DataBlockLength()), sizeof s.IdBytes - slot);
            std::memcpy(s.IdBytes + slot, reply, n);
        }
        ++slot;
    }
    if (s.OpStatus == osDone) {
        ShowStatusMessage("", App);
        RefreshStatusPanel(App);
    } else {
        ReportExchangeError(App);
    }
}
