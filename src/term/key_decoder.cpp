// SPDX-License-Identifier: GPL-3.0-or-later
#include "term/key_decoder.h"

#include <algorithm>
#include <cctype>

#include "text/cp866.h"
#include "text/utf8.h"
#include "tv/screen.h"

namespace {

constexpr char kEscChar = '\x1B';
// Longest escape sequence taken; anything longer is noise and dropped.
constexpr std::size_t kMaxSequence = 32;

// Keys that come as escape sequences and can carry Shift, Ctrl and Alt.
enum class Named { kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn, kF };

// BIOS codes of the cursor block: plain (also with Shift), Ctrl, Alt.
struct CursorCodes {
    uint16_t plain, ctrl, alt;
};
constexpr CursorCodes kCursorCodes[] = {
    {kbUp, 0x8D00, 0x9800},       {kbDown, 0x9100, 0xA000},     {kbRight, kbCtrlRight, 0x9D00},
    {kbLeft, kbCtrlLeft, 0x9B00}, {kbHome, kbCtrlHome, 0x9700}, {kbEnd, kbCtrlEnd, 0x9F00},
    {kbIns, 0x9200, 0xA200},      {kbDel, 0x9300, 0xA300},      {kbPgUp, kbCtrlPgUp, 0x9900},
    {kbPgDn, kbCtrlPgDn, 0xA100},
};

// xterm's modifier parameter is 1 + a bit mask: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
struct Modifiers {
    bool shift, alt, ctrl;
};
Modifiers ModifiersOf(int param, bool altPrefix) {
    const int bits = param > 1 ? param - 1 : 0;
    return {(bits & 1) != 0, (bits & 2) != 0 || (bits & 8) != 0 || altPrefix, (bits & 4) != 0};
}

uint16_t NamedCode(Named key, int fn, Modifiers m) {
    if (key == Named::kF) {
        // F1..F10 in four runs of ten; F11 and F12 have codes of their own.
        if (fn >= 1 && fn <= 10) {
            const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
            return static_cast<uint16_t>((base + fn - 1) << 8);
        }
        if (fn == 11 || fn == 12) {
            const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
            return static_cast<uint16_t>((base + fn - 11) << 8);
        }
        return kbNoKey;
    }
    const CursorCodes& c = kCursorCodes[static_cast<int>(key)];
    return m.alt ? c.alt : m.ctrl ? c.ctrl : c.plain;
}

// Parses "a;b;c" into numbers; an empty field is 0.
std::vector<int> Numbers(std::string_view params) {
    std::vector<int> out(1, 0);
    for (char c : params) {
        if (c == ';')
            out.push_back(0);
        else if (c >= '0' && c <= '9')
            out.back() = std::min(out.back() * 10 + (c - '0'), 100000);
    }
    return out;
}

// Alt code of a key that produces this ASCII character, 0 when none. Letters
// and digits have their Alt codes; the other keys of the main block give
// their scan code (the enhanced keyboard's Alt codes), "-" and "=" have
// codes of their own.
uint16_t AltCodeOfAscii(uint8_t ch) {
    if (uint16_t code = AltCodeOfChar(ch)) return code;
    if (ch == '-' || ch == '_') return 0x8200;
    if (ch == '=' || ch == '+') return 0x8300;
    if (ch == 0x7F || ch == 0x08) return 0x0E00;  // Alt+Backspace
    if (ch == '\r' || ch == '\n') return 0x1C00;  // Alt+Enter
    if (ch == '\t') return 0xA500;                // Alt+Tab
    if (ch > ' ' && ch < 0x7F) return static_cast<uint16_t>(ScanCodeOfChar(ch) << 8);
    return 0;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
    now_ = nowMs;
    pending_.append(bytes);
    Decode(false);
}

void KeyDecoder::Expire(int64_t nowMs) {
    now_ = nowMs;
    Decode(true);
}

bool KeyDecoder::Next(TEvent& event) {
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

bool KeyDecoder::KeyQueued() const {
    return std::any_of(events_.begin(), events_.end(), [](const TEvent& e) { return e.what == evKeyDown; });
}

void KeyDecoder::Decode(bool force) {
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        std::size_t used = 0;
        if (ParseOne(std::string_view(pending_).substr(pos), force, &used) == Step::kIncomplete) break;
        pos += used;
    }
    pending_.erase(0, pos);
}

void KeyDecoder::PushKey(uint16_t keyCode) {
    if (keyCode != kbNoKey) events_.push_back(KeyEventForCode(keyCode));
}

void KeyDecoder::PushChar(uint8_t ch) { events_.push_back(KeyEventForChar(ch)); }

void KeyDecoder::PushAlt(char32_t ch) {
    if (ch < 0x80) {
        PushKey(AltCodeOfAscii(static_cast<uint8_t>(ch)));
        return;
    }
    // A Cyrillic letter gives the Alt code of the key it sits on.
    const int code = Cp866FromUnicode(ch);
    if (code >= 0x80) PushKey(AltCodeOfChar(static_cast<uint8_t>(code)));
}

void KeyDecoder::PushUnicode(char32_t ch) {
    const int code = Cp866FromUnicode(ch);
    if (code >= 0x20) {
        PushChar(static_cast<uint8_t>(code));
        return;
    }
    // A terminal that sets the meta bit in a UTF-8 locale sends Alt+x as the
    // character x + 0x80, which CP866 lacks (these are Latin-1 letters).
    if (code < 0 && ch >= 0xA0 && ch <= 0xFF) PushAlt(ch - 0x80);
}

KeyDecoder::Step KeyDecoder::ParseOne(std::string_view s, bool force, std::size_t* used) {
    const auto b = static_cast<unsigned char>(s[0]);
    *used = 1;
    if (b == 0x1B) return ParseEscape(s, force, used);
    if (b == 0x7F || b == 0x08) {
        PushKey(kbBack);
    } else if (b == '\r' || b == '\n') {
        PushKey(kbEnter);
    } else if (b == 0) {
        // Ctrl+Space: no key of the framework.
    } else if (b < 0x80) {
        PushChar(b);
    } else {
        char32_t ch = 0;
        std::size_t len = 1;
        switch (DecodeUtf8(s, &ch, &len)) {
        case Utf8Result::kChar:
            *used = len;
            PushUnicode(ch);
            break;
        case Utf8Result::kIncomplete:
            if (!force) return Step::kIncomplete;
            [[fallthrough]];
        case Utf8Result::kInvalid:
            // Not UTF-8: an 8-bit terminal's meta bit.
            if (b >= 0xA0 && b < 0xFF) PushAlt(b - 0x80);
            break;
        }
    }
    return Step::kDone;
}

KeyDecoder::Step KeyDecoder::ParseEscape(std::string_view s, bool force, std::size_t* used) {
    if (s.size() == 1) {
        if (!force) return Step::kIncomplete;
        PushKey(kbEsc);
        return Step::kDone;
    }
    const char c = s[1];
    if (c == '[') return ParseCsi(s, 2, false, force, used);
    if (c == 'O') return ParseSs3(s, 2, false, force, used);
    if (c == kEscChar) {
        // ESC ESC [ ... is Alt with a cursor or function key; otherwise the
        // first ESC is a key of its own.
        if (s.size() == 2 && !force) return Step::kIncomplete;
        if (s.size() > 2 && s[2] == '[') return ParseCsi(s, 3, true, force, used);
        if (s.size() > 2 && s[2] == 'O') return ParseSs3(s, 3, true, force, used);
        PushKey(kbEsc);
        return Step::kDone;
    }
    // ESC and a character: Alt with that key.
    char32_t ch = 0;
    std::size_t len = 1;
    switch (DecodeUtf8(s.substr(1), &ch, &len)) {
    case Utf8Result::kChar:
        if (ch < 0x20 && ch != '\r' && ch != '\n' && ch != '\t' && ch != 0x08) {
            PushKey(kbEsc);  // the control character is decoded on its own
            return Step::kDone;
        }
        PushAlt(ch);
        *used = 1 + len;
        return Step::kDone;
    case Utf8Result::kIncomplete:
        if (!force) return Step::kIncomplete;
        [[fallthrough]];
    case Utf8Result::kInvalid: PushKey(kbEsc); return Step::kDone;
    }
    return Step::kDone;
}

KeyDecoder::Step KeyDecoder::ParseCsi(std::string_view s, std::size_t start, bool alt, bool force, std::size_t* used) {
    auto unfinished = [&]() {
        if (!force) return Step::kIncomplete;
        *used = s.size();
        if (s.size() == start) {
            if (alt) {
                // ESC ESC [: the first ESC is a key, ESC [ is decoded next.
                PushKey(kbEsc);
                *used = 1;
            } else {
                PushKey(AltCodeOfAscii('['));  // ESC [ alone: Alt+[
            }
        }
        // Otherwise a sequence cut short: dropped.
        return Step::kDone;
    };
    if (s.size() <= start) return unfinished();
    // Linux console F1..F5: ESC [ [ A .. ESC [ [ E.
    if (s[start] == '[') {
        if (s.size() <= start + 1) return unfinished();
        const char k = s[start + 1];
        if (k >= 'A' && k <= 'E') PushKey(NamedCode(Named::kF, k - 'A' + 1, ModifiersOf(1, alt)));
        *used = start + 2;
        return Step::kDone;
    }
    // X10 mouse report: ESC [ M and three bytes, each value + 32.
    if (s[start] == 'M') {
        if (s.size() < start + 4) return unfinished();
        const int code = static_cast<unsigned char>(s[start + 1]) - 32;
        const int x = static_cast<unsigned char>(s[start + 2]) - 32;
        const int y = static_cast<unsigned char>(s[start + 3]) - 32;
        if ((code & 3) == 3 && !(code & 32))
            Mouse(code, x, y, true);
        else
            Mouse(code, x, y, false);
        *used = start + 4;
        return Step::kDone;
    }
    for (std::size_t i = start; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (i - start > kMaxSequence) {
            *used = i;
            return Step::kDone;
        }
        // rxvt ends its modified keys with "$" (Shift), "^" (Ctrl), "@" (both).
        const bool rxvtFinal = (b == '$' && i > start && std::isdigit(static_cast<unsigned char>(s[i - 1])));
        if ((b >= 0x40 && b <= 0x7E) || rxvtFinal) {
            DispatchCsi(s.substr(start, i - start), static_cast<char>(b), alt);
            *used = i + 1;
            return Step::kDone;
        }
        if (b < 0x20 || b > 0x7E) {
            // Broken off by a byte that cannot be in a sequence: drop what
            // came before and decode that byte afresh.
            *used = i;
            return Step::kDone;
        }
    }
    return unfinished();
}

KeyDecoder::Step KeyDecoder::ParseSs3(std::string_view s, std::size_t start, bool alt, bool force, std::size_t* used) {
    // ESC O, optional modifier digits, and a final letter.
    std::size_t i = start;
    while (i < s.size() && i - start < kMaxSequence && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i >= s.size()) {
        if (!force) return Step::kIncomplete;
        *used = s.size();
        if (s.size() == start) {
            if (alt) {
                PushKey(kbEsc);
                *used = 1;
            } else {
                PushKey(AltCodeOfChar('O'));  // ESC O alone: Alt+O
            }
        }
        return Step::kDone;
    }
    const std::vector<int> nums = Numbers(s.substr(start, i - start));
    const Modifiers m = ModifiersOf(nums.back(), alt);
    const char f = s[i];
    *used = i + 1;
    switch (f) {
    case 'A': PushKey(NamedCode(Named::kUp, 0, m)); break;
    case 'B': PushKey(NamedCode(Named::kDown, 0, m)); break;
    case 'C': PushKey(NamedCode(Named::kRight, 0, m)); break;
    case 'D': PushKey(NamedCode(Named::kLeft, 0, m)); break;
    case 'H': PushKey(NamedCode(Named::kHome, 0, m)); break;
    case 'F': PushKey(NamedCode(Named::kEnd, 0, m)); break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': PushKey(NamedCode(Named::kF, f - 'P' + 1, m)); break;
    case 'M': PushKey(kbEnter); break;  // keypad Enter
    default:
        // The application keypad: ESC O p..y are 0..9, and its operators.
        if (f >= 'p' && f <= 'y')
            PushChar(static_cast<uint8_t>('0' + f - 'p'));
        else if (f == 'j')
            PushChar('*');
        else if (f == 'k')
            PushChar('+');
        else if (f == 'm')
            PushChar('-');
        else if (f == 'n')
            PushChar('.');
        else if (f == 'o')
            PushChar('/');
        else if (f == 'X')
            PushChar('=');
        else if (static_cast<unsigned char>(f) < 0x20 || static_cast<unsigned char>(f) > 0x7E) {
            // ESC O and then a key of its own: Alt+O, then that key.
            if (i == start && !alt) PushKey(AltCodeOfChar('O'));
            *used = i;
        }
        break;
    }
    return Step::kDone;
}

void KeyDecoder::DispatchCsi(std::string_view params, char final, bool alt) {
    if (!params.empty() && params[0] == '<') {
        // SGR mouse: ESC [ < code ; x ; y M (press, motion) or m (release).
        if (final != 'M' && final != 'm') return;
        const std::vector<int> n = Numbers(params.substr(1));
        if (n.size() < 3) return;
        Mouse(n[0], n[1], n[2], final == 'm');
        return;
    }
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private replies
    const std::vector<int> n = Numbers(params);
    const int modParam = n.size() >= 2 ? n[1] : 1;
    Modifiers m = ModifiersOf(modParam, alt);
    switch (final) {
    case 'A': PushKey(NamedCode(Named::kUp, 0, m)); return;
    case 'B': PushKey(NamedCode(Named::kDown, 0, m)); return;
    case 'C': PushKey(NamedCode(Named::kRight, 0, m)); return;
    case 'D': PushKey(NamedCode(Named::kLeft, 0, m)); return;
    case 'H': PushKey(NamedCode(Named::kHome, 0, m)); return;
    case 'F': PushKey(NamedCode(Named::kEnd, 0, m)); return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': PushKey(NamedCode(Named::kF, final - 'P' + 1, m)); return;
    case 'Z': PushKey(kbShiftTab); return;
    case '~': break;
    case '$': m.shift = true; break;
    case '^': m.ctrl = true; break;
    case '@': m.ctrl = m.shift = true; break;
    default: return;  // keypad 5, focus reports and the like
    }
    // VT220 key numbers.
    const int k = n[0];
    switch (k) {
    case 1:
    case 7: PushKey(NamedCode(Named::kHome, 0, m)); return;
    case 2: PushKey(NamedCode(Named::kIns, 0, m)); return;
    case 3: PushKey(NamedCode(Named::kDel, 0, m)); return;
    case 4:
    case 8: PushKey(NamedCode(Named::kEnd, 0, m)); return;
    case 5: PushKey(NamedCode(Named::kPgUp, 0, m)); return;
    case 6: PushKey(NamedCode(Named::kPgDn, 0, m)); return;
    default: break;
    }
    int fn = 0;
    if (k >= 11 && k <= 15)
        fn = k - 10;  // F1..F5
    else if (k >= 17 && k <= 21)
        fn = k - 11;  // F6..F10
    else if (k == 23 || k == 24)
        fn = k - 12;  // F11, F12
    else if (k == 25 || k == 26) {
        fn = k - 22;
        m.shift = true;
    }  // Linux console, rxvt:
    else if (k == 28 || k == 29) {
        fn = k - 23;
        m.shift = true;
    }  // Shift+F3..F10 come
    else if (k >= 31 && k <= 34) {
        fn = k - 24;
        m.shift = true;
    }  // as F13..F20
    if (fn) PushKey(NamedCode(Named::kF, fn, m));
}

void KeyDecoder::Mouse(int code, int x1, int y1, bool release) {
    if (code & 64) return;  // wheel: the framework has no use for it
    const int button = code & 3;
    const bool motion = (code & 32) != 0;
    const uint8_t bit = button == 0 ? mbLeftButton : button == 2 ? mbRightButton : 0;
    const TPoint raw{x1 - 1, y1 - 1};
    const bool inside = raw.x >= 0 && raw.y >= 0 && raw.x < kScreenWidth && raw.y < kScreenHeight;
    // Drags and releases beyond the grid are reported at its edge, so that no
    // view sees a mouse position off the screen.
    const TPoint at{std::clamp(raw.x, 0, kScreenWidth - 1), std::clamp(raw.y, 0, kScreenHeight - 1)};
    TEvent e;
    e.where = at;
    if (motion) {
        if (at == mouse_) return;
        mouse_ = at;
        e.what = evMouseMove;
        e.buttons = held_;
        events_.push_back(e);
        return;
    }
    if (release) {
        // X10 reports do not say which button went up.
        const uint8_t gone = button == 3 ? held_ : static_cast<uint8_t>(held_ & bit);
        if (!gone) return;
        held_ = static_cast<uint8_t>(held_ & ~gone);
        mouse_ = at;
        e.what = evMouseUp;
        e.buttons = held_;
        events_.push_back(e);
        return;
    }
    if (!bit || !inside) return;  // middle button; a click beside the grid
    held_ |= bit;
    mouse_ = at;
    e.what = evMouseDown;
    e.buttons = held_;
    e.doubleClick = !lastWasDouble_ && bit == lastButton_ && at == lastPress_ && now_ - lastPressMs_ <= kDoubleClickMs;
    lastWasDouble_ = e.doubleClick;
    lastButton_ = bit;
    lastPress_ = at;
    lastPressMs_ = now_;
    events_.push_back(e);
}

std::vector<TEvent> DecodeKeys(std::string_view bytes, int64_t nowMs) {
    KeyDecoder d;
    d.Feed(bytes, nowMs);
    d.Expire(nowMs);
    std::vector<TEvent> out;
    TEvent e;
    while (d.Next(e)) out.push_back(e);
    return out;
}
