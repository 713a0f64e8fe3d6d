// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input to framework events.
//
// The decoder takes the raw bytes a terminal sends and turns them into key
// and mouse events with the BIOS key codes of tv/event.h. It knows the
// sequences of xterm and its kin (VT220 function keys, the modifier forms
// "ESC [ 1 ; 5 P", application cursor keys "ESC O A"), of the Linux console
// ("ESC [ [ A") and of rxvt ("ESC [ 11 ^"), UTF-8 text (converted to CP866,
// with the scan code of the key the character sits on), Alt as an ESC prefix
// or as the meta bit, and xterm mouse reports (SGR "ESC [ < b ; x ; y M" and
// the older X10 form).
//
// It holds no clock and reads nothing itself: the caller feeds bytes with the
// time they arrived and, when nothing follows an unfinished sequence within a
// short delay (a lone ESC), calls Expire() to take the bytes as they stand.
// So it can be tested by feeding it strings.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tv/event.h"

class KeyDecoder {
public:
    // A second press of the same button at the same cell within this time is
    // a double click.
    static constexpr int kDoubleClickMs = 400;

    // Takes bytes that arrived at nowMs (any steady clock in milliseconds).
    void Feed(std::string_view bytes, int64_t nowMs);
    // True when the bytes fed so far end in an unfinished sequence.
    bool Pending() const { return !pending_.empty(); }
    // True when the unfinished tail is an ESC alone (or two): a key press,
    // whichever key it turns out to be once the rest arrives or the delay ends.
    bool EscPending() const { return pending_ == "\x1b" || pending_ == "\x1b\x1b"; }
    // Decodes the unfinished tail as it stands: a lone ESC becomes Esc, ESC
    // followed by "[" or "O" becomes Alt of that key, anything else unfinished
    // is dropped.
    void Expire(int64_t nowMs);
    // Takes the next decoded event; false when there is none.
    bool Next(TEvent& event);
    // True when a decoded key event is waiting.
    bool KeyQueued() const;

    // Mouse buttons held down now and where the mouse was last reported.
    uint8_t ButtonsHeld() const { return held_; }
    TPoint MousePosition() const { return mouse_; }

private:
    enum class Step { kDone, kIncomplete };
    Step ParseOne(std::string_view s, bool force, std::size_t* used);
    Step ParseEscape(std::string_view s, bool force, std::size_t* used);
    Step ParseCsi(std::string_view s, std::size_t start, bool alt, bool force, std::size_t* used);
    Step ParseSs3(std::string_view s, std::size_t start, bool alt, bool force, std::size_t* used);
    void Decode(bool force);
    void DispatchCsi(std::string_view params, char final, bool alt);
    void Mouse(int code, int x, int y, bool release);
    void PushKey(uint16_t keyCode);
    void PushChar(uint8_t ch);
    void PushAlt(char32_t ch);
    void PushUnicode(char32_t ch);

    std::string pending_;
    std::deque<TEvent> events_;
    int64_t now_ = 0;
    uint8_t held_ = 0;
    TPoint mouse_;
    // The last press, for double clicks.
    uint8_t lastButton_ = 0;
    TPoint lastPress_;
    int64_t lastPressMs_ = 0;
    bool lastWasDouble_ = false;
};

// Decodes a whole string at once (Feed, then Expire) into its events; for
// tests and tools.
std::vector<TEvent> DecodeKeys(std::string_view bytes, int64_t nowMs = 0);
