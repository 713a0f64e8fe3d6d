// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mode_dialog.h"

#include <memory>
#include <string>
#include <vector>

#include "app/messages.h"
#include "chips/catalogue.h"
#include "core/app_state.h"
#include "text/cp866.h"
#include "tv/program.h"

uint16_t ModeVpp = 0;
uint16_t ModeVcc = 0;
uint16_t ModeAlgorithm = 0;

namespace {

std::vector<std::string> Items(const std::string* table, int count, std::size_t from, std::size_t maxLen) {
    std::vector<std::string> items;
    for (int i = 0; i < count && i < kTextSlots; ++i)
        items.push_back(table[i].size() > from ? table[i].substr(from, maxLen) : std::string());
    return items;
}

}  // namespace

void VppButtons::Press(int item) {
    TRadioButtons::Press(item);
    ModeVpp = value;
}

void VppButtons::MovedTo(int item) {
    TRadioButtons::MovedTo(item);
    ModeVpp = value;
}

void VccButtons::Press(int item) {
    TRadioButtons::Press(item);
    ModeVcc = value;
}

void VccButtons::MovedTo(int item) {
    TRadioButtons::MovedTo(item);
    ModeVcc = value;
}

void AlgorithmButtons::Press(int item) {
    TRadioButtons::Press(item);
    ModeAlgorithm = value;
}

void AlgorithmButtons::MovedTo(int item) {
    TRadioButtons::MovedTo(item);
    ModeAlgorithm = value;
}

ModeDialog::ModeDialog(uint8_t vpp, uint8_t vcc, uint8_t algorithm)
    : TDialog(TRect(0, 0, 54, 14), "Режим программирования"_cp) {
    options |= ofCentered;
    ModeVpp = vpp;
    ModeVcc = vcc;
    ModeAlgorithm = algorithm;

    Insert(new TLabel(TRect(4, 2, 20, 3), "~Н~апряжение Vpp"_cp, nullptr));
    vppButtons = new VppButtons(TRect(4, 3, 20, 3 + VppCount), Items(VppTexts, VppCount, 0, 255));
    vppButtons->SetValue(ModeVpp);
    Insert(vppButtons);

    Insert(new TLabel(TRect(4, 9, 20, 10), "~Н~апряжение Vcc"_cp, nullptr));
    // The Vcc texts begin with ", " for the status panel's line.
    vccButtons = new VccButtons(TRect(4, 10, 20, 10 + VccCount), Items(VccTexts, VccCount, 2, 10));
    vccButtons->SetValue(ModeVcc);
    Insert(vccButtons);

    Insert(new TLabel(TRect(26, 2, 50, 3), "~А~лгоритм"_cp, nullptr));
    algorithmButtons =
        new AlgorithmButtons(TRect(26, 3, 50, 3 + AlgorithmCount), Items(AlgorithmTexts, AlgorithmCount, 0, 255));
    algorithmButtons->SetValue(ModeAlgorithm);
    Insert(algorithmButtons);

    Insert(new TButton(TRect(25, 11, 34, 13), "O~K~", cmOK, bfDefault));
    Insert(new TButton(TRect(40, 11, 49, 13), "Cancel", cmCancel, bfNormal));
    SelectNext(false);
}

void ChangeProgrammingMode() {
    if (AppState.OpSupportedModeChange == 0) {
        ShowStatusMessage("Изменение режимов программирования не предусмотрено"_cp + kNbsp);
        return;
    }
    if (TProgram::application && TProgram::deskTop) {
        auto d = TProgram::application->ValidView(
            std::make_unique<ModeDialog>(AppState.VppIndex, AppState.VccIndex, AppState.AlgorithmIndex));
        if (d) {
            if (TProgram::deskTop->ExecView(d.get()) != cmCancel) {
                AppState.VppIndex = static_cast<uint8_t>(ModeVpp);
                SetText(AppState.VppText, TableText(VppTexts, static_cast<uint8_t>(ModeVpp)));
                AppState.VccIndex = static_cast<uint8_t>(ModeVcc);
                SetText(AppState.VccText, TableText(VccTexts, static_cast<uint8_t>(ModeVcc)));
                AppState.AlgorithmIndex = static_cast<uint8_t>(ModeAlgorithm);
                SetText(AppState.AlgorithmText, TableText(AlgorithmTexts, static_cast<uint8_t>(ModeAlgorithm)));
            }
        }
    }
    RefreshStatusPanel();
}
