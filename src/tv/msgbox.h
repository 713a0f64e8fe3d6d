// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes and the one-line input box.
#pragma once

#include <string>
#include <string_view>

#include "tv/geometry.h"

// Box types (low bits) and buttons (high bits) for MessageBox.
enum : uint16_t {
    mfWarning = 0x0000,
    mfError = 0x0001,
    mfInformation = 0x0002,
    mfConfirmation = 0x0003,
    mfYesButton = 0x0100,
    mfNoButton = 0x0200,
    mfOKButton = 0x0400,
    mfCancelButton = 0x0800,
    mfYesNoCancel = mfYesButton | mfNoButton | mfCancelButton,
    mfOKCancel = mfOKButton | mfCancelButton,
};

// A modal box centred on the desktop (40 x 9) with the text and the buttons;
// its title is "Warning", "Error", "Information" or "Confirm" by type.
// Returns the command of the button that closed it (Esc gives cmCancel).
uint16_t MessageBox(std::string_view text, uint16_t options);
// The same on a given rectangle of the desktop.
uint16_t MessageBoxRect(const TRect& r, std::string_view text, uint16_t options);

// A modal dialog with a labelled input line of at most limit characters;
// text is its start value and receives the result on OK. Returns cmOK or cmCancel.
uint16_t InputBox(std::string_view title, std::string_view label, std::string& text, int limit);
