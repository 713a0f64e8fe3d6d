// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mode_dialog.h"

#include <memory>
#include <string>
#include <vector>

#include "app/messages.h"
#include "chips/catalogue.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "tv/program.h"

namespace {

// Builds a cluster's item texts, one string per table entry so that item numbers stay equal to
// table indexes. An entry with nothing beyond `from` becomes an empty item instead of being
// skipped; the size test also keeps substr from throwing on a short one.
std::vector<std::string> Items(const std::string_view* table, int count, std::size_t from, std::size_t maxLen) {
    std::vector<std::string> items;
    // kTextSlots bounds the reads whatever count says.
    for (int i = 0; i < count && i < kTextSlots; ++i)
        items.push_back(table[i].size() > from ? std::string(table[i].substr(from, maxLen)) : std::string());
    return items;
}

}  // namespace

// The base call comes first because value still holds the previous item until it returns. A null
// selection means nobody listens and only value changes.
void VppButtons::Press(int item) {
    TRadioButtons::Press(item);
    if (selection) *selection = value;
}

void VppButtons::MovedTo(int item) {
    TRadioButtons::MovedTo(item);
    if (selection) *selection = value;
}

void VccButtons::Press(int item) {
    TRadioButtons::Press(item);
    if (selection) *selection = value;
}

void VccButtons::MovedTo(int item) {
    TRadioButtons::MovedTo(item);
    if (selection) *selection = value;
}

void AlgorithmButtons::Press(int item) {
    TRadioButtons::Press(item);
    if (selection) *selection = value;
}

void AlgorithmButtons::MovedTo(int item) {
    TRadioButtons::MovedTo(item);
    if (selection) *selection = value;
}

ModeDialog::ModeDialog(UnitContext& u, uint8_t vpp, uint8_t vcc, uint8_t algorithm)
    : TDialog(TRect(0, 0, 54, 14), "Режим программирования"_cp) {
    options |= ofCentered;
    // These must be set before the clusters load from them below. A cluster the operator never
    // touches leaves its starting value here, and OK stores that one.
    u.ModeVpp = vpp;
    u.ModeVcc = vcc;
    u.ModeAlgorithm = algorithm;

    Insert(new TLabel(TRect(4, 2, 20, 3), "~Н~апряжение Vpp"_cp, nullptr));
    vppButtons = new VppButtons(TRect(4, 3, 20, 3 + VppCount), Items(VppTexts, VppCount, 0, 255));
    vppButtons->selection = &u.ModeVpp;
    vppButtons->SetValue(u.ModeVpp);
    Insert(vppButtons);

    Insert(new TLabel(TRect(4, 9, 20, 10), "~Н~апряжение Vcc"_cp, nullptr));
    // The Vcc texts begin with ", " for the status panel's line.
    vccButtons = new VccButtons(TRect(4, 10, 20, 10 + VccCount), Items(VccTexts, VccCount, 2, 10));
    vccButtons->selection = &u.ModeVcc;
    vccButtons->SetValue(u.ModeVcc);
    Insert(vccButtons);

    Insert(new TLabel(TRect(26, 2, 50, 3), "~А~лгоритм"_cp, nullptr));
    algorithmButtons =
        new AlgorithmButtons(TRect(26, 3, 50, 3 + AlgorithmCount), Items(AlgorithmTexts, AlgorithmCount, 0, 255));
    algorithmButtons->selection = &u.ModeAlgorithm;
    algorithmButtons->SetValue(u.ModeAlgorithm);
    Insert(algorithmButtons);

    Insert(new TButton(TRect(25, 11, 34, 13), "O~K~", cmOK, bfDefault));
    Insert(new TButton(TRect(40, 11, 49, 13), "Cancel", cmCancel, bfNormal));
    // The button inserted last would otherwise be current; this moves on round the dialog to its
    // first selectable control, the Vpp cluster.
    SelectNext(false);
}

// The dialog edits only the working selections in the unit, so Cancel needs no undo: the next
// opening overwrites them from the chip's indexes.
void ChangeProgrammingMode(UnitContext& u) {
    if (u.OpSupportedModeChange == 0) {
        ShowStatusMessage(u, "Изменение режимов программирования не предусмотрено"_cp + kNbsp);
        return;
    }
    if (TProgram::application && TProgram::deskTop) {
        auto d =
            TProgram::application->ValidView(std::make_unique<ModeDialog>(u, u.VppIndex, u.VccIndex, u.AlgorithmIndex));
        if (d) {
            // Every closing command except cmCancel is taken as OK. The selections live in the
            // unit, not in the dialog, so they can be read after it has closed.
            if (TProgram::deskTop->ExecView(d.get()) != cmCancel) {
                // Index and text change in pairs, as the panel shows the text while the index goes
                // into the command packet.
                u.VppIndex = static_cast<uint8_t>(u.ModeVpp);
                SetText(u.VppText, TableText(VppTexts, static_cast<uint8_t>(u.ModeVpp)));
                u.VccIndex = static_cast<uint8_t>(u.ModeVcc);
                SetText(u.VccText, TableText(VccTexts, static_cast<uint8_t>(u.ModeVcc)));
                u.AlgorithmIndex = static_cast<uint8_t>(u.ModeAlgorithm);
                SetText(u.AlgorithmText, TableText(AlgorithmTexts, static_cast<uint8_t>(u.ModeAlgorithm)));
            }
        }
    }
    RefreshStatusPanel(u);
}
