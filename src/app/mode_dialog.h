// SPDX-License-Identifier: GPL-3.0-or-later
// The programming-mode dialog "Режим программирования": the Vpp voltage,
// the Vcc voltage and the algorithm of the current chip, as three radio
// clusters over the fixed text tables.
//
// Each cluster copies every change of its value (an item pressed, or the
// cursor moved onto one) into its working selection at once; OK takes the
// three selections into the current chip's indexes and texts, Cancel drops
// them. Nothing goes to the programmer: the next command packet carries the
// new indexes.
#pragma once

#include <cstdint>

#include "tv/dialog.h"
#include "tv/radio_buttons.h"

struct UnitContext;

// The working selections while the dialog is open are the unit's ModeVpp,
// ModeVcc and ModeAlgorithm: 0-based items, equal to the indexes into
// VppTexts, VccTexts and AlgorithmTexts.

// The three clusters: Press and MovedTo make the item the Value, then copy
// it into the selection they are given (the unit's ModeVpp, ModeVcc or
// ModeAlgorithm).
class VppButtons : public TRadioButtons {
public:
    using TRadioButtons::TRadioButtons;
    void Press(int item) override;
    void MovedTo(int item) override;

    uint16_t* selection = nullptr;
};

class VccButtons : public TRadioButtons {
public:
    using TRadioButtons::TRadioButtons;
    void Press(int item) override;
    void MovedTo(int item) override;

    uint16_t* selection = nullptr;
};

class AlgorithmButtons : public TRadioButtons {
public:
    using TRadioButtons::TRadioButtons;
    void Press(int item) override;
    void MovedTo(int item) override;

    uint16_t* selection = nullptr;
};

// 54 x 14, centred. The working selections start from the three indexes and
// each cluster's Value is loaded from its selection; an index beyond a
// cluster's items marks none of them. The labels focus nothing.
class ModeDialog : public TDialog {
public:
    ModeDialog(UnitContext& u, uint8_t vpp, uint8_t vcc, uint8_t algorithm);

    VppButtons* vppButtons = nullptr;
    VccButtons* vccButtons = nullptr;
    AlgorithmButtons* algorithmButtons = nullptr;
};

// The routine of cmProgramMode. A chip that allows no mode change gets
// "Изменение режимов программирования не предусмотрено" on the message line
// and no dialog. OK sets VppIndex, VccIndex, AlgorithmIndex and their texts
// (whatever the family); the panel is redrawn after OK and Cancel alike.
void ChangeProgrammingMode(UnitContext& u);
