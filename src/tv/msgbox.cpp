// SPDX-License-Identifier: GPL-3.0-or-later
#include "tv/msgbox.h"

#include <memory>
#include <vector>

#include "tv/dialog.h"
#include "tv/program.h"

namespace {

// Builds dialogs, runs them modally on the desktop and returns the command that closed them. The
// low two bits of the options choose the title, and bits 8 to 11 choose the buttons. Without a
// desktop nothing is shown and the result is cmCancel.
const char* const kTitles[4] = {"Warning", "Error", "Information", "Confirm"};
// Entry i belongs to option bit 0x0100 << i, so this table, kButtonCommands and the mf button
// flags must keep the same order.
const char* const kButtonTexts[4] = {"~Y~es", "~N~o", "O~K~", "Cancel"};
const uint16_t kButtonCommands[4] = {cmYes, cmNo, cmOK, cmCancel};

}  // namespace

uint16_t MessageBoxRect(const TRect& r, std::string_view text, uint16_t options) {
    if (!TProgram::deskTop) return cmCancel;
    const auto d = std::make_unique<TDialog>(r, kTitles[options & 3]);
    d->Insert(new TStaticText(TRect(3, 2, d->size.x - 2, d->size.y - 3), std::string(text)));
    // The row is centred, so its width must be known before any button is placed.
    std::vector<TButton*> buttons;
    int width = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(options & (0x0100 << i))) continue;
        auto* b = new TButton(TRect(0, 0, 10, 2), kButtonTexts[i], kButtonCommands[i],
                              buttons.empty() ? bfDefault : bfNormal);
        width += 10 + 2;
        buttons.push_back(b);
    }
    // The width counts a gap of 2 after the last button too, hence the + 2. Two buttons in a box
    // 40 wide give (40 - 24 + 2) / 2 = 9.
    int x = (d->size.x - width + 2) / 2;
    for (TButton* b : buttons) {
        b->Locate(TRect(x, d->size.y - 3, x + 10, d->size.y - 1));
        d->Insert(b);
        x += 12;
    }
    d->SelectNext(false);
    return TProgram::deskTop->ExecView(d.get());
}

uint16_t MessageBox(std::string_view text, uint16_t options) {
    TRect r(0, 0, 40, 9);
    if (TProgram::deskTop) r.Move((TProgram::deskTop->size.x - 40) / 2, (TProgram::deskTop->size.y - 9) / 2);
    return MessageBoxRect(r, text, options);
}

uint16_t InputBox(std::string_view title, std::string_view label, std::string& text, int limit) {
    if (!TProgram::deskTop) return cmCancel;
    TRect r(0, 0, 60, 8);
    const auto d = std::make_unique<TDialog>(r, std::string(title));
    d->options |= ofCentered;
    const int labelLen = CStrLen(label);
    auto* input = new TInputLine(TRect(4 + labelLen, 2, 57, 3), limit);
    d->Insert(input);
    d->Insert(new TLabel(TRect(2, 2, 3 + labelLen, 3), std::string(label), input));
    d->Insert(new TButton(TRect(18, 5, 28, 7), "O~K~", cmOK, bfDefault));
    d->Insert(new TButton(TRect(31, 5, 41, 7), "Cancel", cmCancel, bfNormal));
    d->SelectNext(false);
    input->SetText(text);
    const uint16_t result = TProgram::deskTop->ExecView(d.get());
    // On cancel the caller's string is left untouched.
    if (result != cmCancel) text = input->data;
    return result;
}
