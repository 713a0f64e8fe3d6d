// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input bytes to key and mouse events.
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp866.h"

namespace {

// Literal byte strings, as a terminal sends them, go through the decoder and the resulting events
// are compared with key codes or mouse fields. Where the whole input is known at once, DecodeKeys
// turns it into a list of events, and the tables of single keys share ExpectSingleKey. Tests about
// split input, pending state, held buttons or timing drive a KeyDecoder by hand: Feed adds bytes
// with a time in milliseconds, Expire settles a lone ESC, and Next takes events from the queue.
// The times are plain arguments, so no test depends on a real clock.
std::string Printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Without the cast, a byte such as 0xD1 is negative where char is signed: it would pass
        // the test for control bytes and print as FFFFFFD1.
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x1B)
            out += "ESC ";
        else if (b < 0x20 || b >= 0x7F) {
            // The longest result, "\xD1 " with its backslash, takes five characters and the
            // terminating zero, so eight bytes are enough.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X ", b);
            out += buf;
        } else {
            out += c;
            out += ' ';
        }
    }
    return out;
}

struct KeyCase {
    // Read up to the first zero byte, so a case cannot contain NUL.
    const char* bytes;
    // Scan code in the high byte, character in the low one: 0x1E61 is scan code 0x1E with 'a'
    // (0x61).
    uint16_t keyCode;
};

void ExpectSingleKey(const KeyCase& c) {
    SCOPED_TRACE(Printable(c.bytes));
    const std::vector<TEvent> events = DecodeKeys(c.bytes);
    // Must stop here on an empty list, before events[0] is read. ASSERT leaves just this function,
    // so the caller's loop still tries the remaining cases.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, evKeyDown);
    EXPECT_EQ(events[0].keyCode, c.keyCode);
    EXPECT_EQ(events[0].scanCode, c.keyCode >> 8);
    EXPECT_EQ(events[0].charCode, c.keyCode & 0xFF);
}

// Different bytes may mean one key: CR and LF are both Enter, 0x7F and 0x08 both Backspace. A lone
// ESC comes out as Esc because DecodeKeys treats the end of its string as the end of input; after
// a bare Feed it would still be pending.
TEST(KeyDecoder, PlainKeys) {
    const KeyCase cases[] = {
        {"\r", kbEnter},        {"\n", kbEnter}, {"\t", kbTab},    {"\x7f", kbBack},
        {"\b", kbBack},         {"\x1b", kbEsc}, {"a", 0x1E61},    {"Z", 0x2C5A},
        {"5", 0x0635},          {" ", 0x3920},   {"\x03", 0x2E03}, {"\x19", 0x1519},  // Ctrl+C, Ctrl+Y
        {"\x1b[Z", kbShiftTab},
    };
    for (const KeyCase& c : cases) ExpectSingleKey(c);
}

// In the "~" forms the first number selects the key and the one after the semicolon the modifier:
// 2 Shift, 3 Alt, 5 Ctrl. So "5;5~" is PgUp with Ctrl. The letter forms carry a filler 1 in front
// to make room for the modifier.
TEST(KeyDecoder, CursorBlock) {
    const KeyCase cases[] = {
        {"\x1b[A", kbUp},          {"\x1b[B", kbDown},        {"\x1b[C", kbRight},       {"\x1b[D", kbLeft},
        {"\x1bOA", kbUp},          {"\x1bOD", kbLeft},        {"\x1b[H", kbHome},        {"\x1b[F", kbEnd},
        {"\x1bOH", kbHome},        {"\x1bOF", kbEnd},         {"\x1b[1~", kbHome},       {"\x1b[4~", kbEnd},
        {"\x1b[7~", kbHome},       {"\x1b[8~", kbEnd},        {"\x1b[2~", kbIns},        {"\x1b[3~", kbDel},
        {"\x1b[5~", kbPgUp},       {"\x1b[6~", kbPgDn},       {"\x1b[1;5H", kbCtrlHome}, {"\x1b[1;5F", kbCtrlEnd},
        {"\x1b[5;5~", kbCtrlPgUp}, {"\x1b[6;5~", kbCtrlPgDn}, {"\x1b[1;5D", kbCtrlLeft}, {"\x1b[1;5C", kbCtrlRight},
        {"\x1b[1;2A", kbUp},                               // Shift leaves the code as it is
        {"\x1b[1;3A", 0x9800},     {"\x1b[3;5~", 0x9300},  // Alt+Up, Ctrl+Del
        {"\x1b\x1b[D", 0x9B00},                            // Alt as an ESC prefix
        {"\x1b[5^", kbCtrlPgUp},                           // rxvt
    };
    for (const KeyCase& c : cases) ExpectSingleKey(c);
}

// The numbers have gaps (F5 is 15 but F6 is 17, F10 is 21 but F11 is 23), so a key cannot be
// computed from its number by one offset. The modifier is one plus a bit sum: 7 is 1 + 2 (Alt) + 4
// (Ctrl), and the expected kbAltF1 shows that Alt wins over Ctrl.
TEST(KeyDecoder, FunctionKeys) {
    const KeyCase cases[] = {
        // xterm
        {"\x1bOP", kbF1},
        {"\x1bOQ", kbF2},
        {"\x1bOR", kbF3},
        {"\x1bOS", kbF4},
        {"\x1b[15~", kbF5},
        {"\x1b[17~", kbF6},
        {"\x1b[18~", kbF7},
        {"\x1b[19~", kbF8},
        {"\x1b[20~", kbF9},
        {"\x1b[21~", kbF10},
        {"\x1b[23~", 0x8500},
        {"\x1b[24~", 0x8600},
        {"\x1b[1;5P", kbCtrlF1},
        {"\x1b[1;5Q", kbCtrlF2},
        {"\x1b[1;5R", kbCtrlF3},
        {"\x1b[1;5S", kbCtrlF4},
        {"\x1b[15;5~", kbCtrlF5},
        {"\x1b[18;5~", kbCtrlF7},
        {"\x1b[21;5~", kbCtrlF10},
        {"\x1b[1;3R", kbAltF3},
        {"\x1b[15;3~", kbAltF5},
        {"\x1b[18;3~", kbAltF7},
        {"\x1b[21;3~", kbAltF10},
        {"\x1b[1;2P", kbShiftF1},
        {"\x1b[21;2~", kbShiftF10},
        {"\x1b[1;7P", kbAltF1},
        {"\x1bO5P", kbCtrlF1},
        {"\x1bO3S", kbAltF4},  // old xterm modifier form
        {"\x1b\x1b[15~", kbAltF5},
        {"\x1b\x1bOR", kbAltF3},  // Alt as an ESC prefix
        // VT220 and rxvt
        {"\x1b[11~", kbF1},
        {"\x1b[12~", kbF2},
        {"\x1b[13~", kbF3},
        {"\x1b[14~", kbF4},
        {"\x1b[11^", kbCtrlF1},
        {"\x1b[17^", kbCtrlF6},
        {"\x1b[12$", 0x5500},
        // Linux console
        {"\x1b[[A", kbF1},
        {"\x1b[[B", kbF2},
        {"\x1b[[C", kbF3},
        {"\x1b[[D", kbF4},
        {"\x1b[[E", kbF5},
        {"\x1b[25~", 0x5600},
        {"\x1b[34~", kbShiftF10},  // Shift+F3, Shift+F10 as F13.. F20
    };
    for (const KeyCase& c : cases) ExpectSingleKey(c);
}

TEST(KeyDecoder, AltWithLettersAndDigits) {
    // The digits are in separate literals because a hex escape takes in all hex digits that
    // follow: "\x1b1" would be one escape, not ESC and "1". For the meta bit, 0xF8 less 0x80 is
    // 0x78, 'x'; the bytes C3 B8 are U+00F8 and lead to the same key.
    const KeyCase cases[] = {
        {"\x1bx", kbAltX},
        {"\x1bX", kbAltX},
        {"\x1bt", kbAltT},
        {"\x1bp", kbAltP},
        {"\x1bs", kbAltS},
        {"\x1br", kbAltR},
        {"\x1b"
         "1",
         0x7800},
        {"\x1b"
         "0",
         0x8100},
        {"\x1b-", 0x8200},
        {"\x1b\x7f", 0x0E00},
        {"\x1b\r", 0x1C00},
        // Cyrillic letters give the Alt code of their key.
        {"\x1bу", kbAltE},
        {"\x1bч", kbAltX},
        {"\x1bЕ", kbAltT},
        {"\x1bз", kbAltP},
        {"\x1bы", kbAltS},
        // The meta bit: 8-bit bytes, and the same as Latin-1 characters in a UTF-8 locale.
        {"\xf8", kbAltX},
        {"\xc3\xb8", kbAltX},
        {"\xc3\xb4", kbAltT},
        // ESC [ and ESC O alone.
        {"\x1b[", 0x1A00},
        {"\x1bO", kbAltO},
    };
    for (const KeyCase& c : cases) ExpectSingleKey(c);
}

TEST(KeyDecoder, Utf8TextBecomesCp866WithScanCodes) {
    const std::vector<TEvent> events = DecodeKeys("Ау1▒№");
    // The CP866 form has one byte per character, so index i means the same character in the
    // events, in cp and in scans.
    const std::string cp = "Ау1▒№"_cp;
    ASSERT_EQ(events.size(), cp.size());
    // The Cyrillic letters have the codes of the keys they share with F and E, and the numero sign
    // that of the 3 key. The shade character is on no key and gets zero.
    const uint8_t scans[] = {0x21, 0x12, 0x02, 0x00, 0x04};
    for (std::size_t i = 0; i < cp.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].what, evKeyDown);
        EXPECT_EQ(events[i].charCode, static_cast<uint8_t>(cp[i]));
        EXPECT_EQ(events[i].scanCode, scans[i]);
        EXPECT_EQ(events[i].keyCode, scans[i] << 8 | static_cast<uint8_t>(cp[i]));
    }
}

TEST(KeyDecoder, CharactersWithoutCp866FormAreDropped) {
    EXPECT_TRUE(DecodeKeys("€").empty());
    EXPECT_TRUE(DecodeKeys("\xff").empty());  // no UTF-8 and no meta letter
    // This glyph is byte 0x01 in CP866. Passed on as a character, it could not be told from
    // Ctrl+A.
    EXPECT_EQ(DecodeKeys("☺").size(), 0u);    // a control glyph is no typed character
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
    KeyDecoder d;
    TEvent e;
    d.Feed("\x1b[1", 0);
    EXPECT_TRUE(d.Pending());
    EXPECT_FALSE(d.Next(e));
    d.Feed(";5", 1);
    // The three pieces join to ESC [1;5P. The extra 0xD1 must neither hold back the finished key
    // nor get lost: with 0x83 it makes U+0443, which is 0xE3 in CP866 on scan code 0x12.
    d.Feed("P\xd1", 2);  // and half of "у"
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.keyCode, kbCtrlF1);
    EXPECT_TRUE(d.Pending());
    d.Feed("\x83", 3);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.keyCode, 0x12E3);
    EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, LoneEscIsAKeyOnlyWhenItExpires) {
    KeyDecoder d;
    TEvent e;
    d.Feed("\x1b", 0);
    EXPECT_FALSE(d.KeyQueued());
    // The ESC arrived at 0, so at 30 its wait for a continuation is over. Until then it must not
    // be reported as a key, since it could still begin a sequence.
    d.Expire(30);
    EXPECT_TRUE(d.KeyQueued());
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.keyCode, kbEsc);
    EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, AnEscStandingAloneIsPendingAsAKey) {
    // Whatever follows such a tail, it decodes to a key; the start of a
    // sequence that may be a mouse report does not count.
    const struct {
        const char* bytes;
        bool escKey;
    } cases[] = {
        {"\x1b", true},   {"\x1b\x1b", true},   {"a\x1b", true}, {"\x1b[", false}, {"\x1b[<0;5", false},
        {"\x1bO", false}, {"\x1b\x1b[", false}, {"", false},     {"\xd1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        KeyDecoder d;
        d.Feed(c.bytes, 0);
        // The answer depends on the undecoded tail: "a" followed by ESC gives true because of the
        // ESC, not because of the queued letter.
        EXPECT_EQ(d.EscPending(), c.escKey);
    }
}

// The same two bytes before "[D" mean Alt+Left, so they can be settled as two keys only once
// nothing more follows.
TEST(KeyDecoder, EscEscIsTwoEscKeys) {
    const std::vector<TEvent> events = DecodeKeys("\x1b\x1b");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, kbEsc);
    EXPECT_EQ(events[1].keyCode, kbEsc);
}

TEST(KeyDecoder, KeysInARowAndUnknownSequences) {
    // An unknown sequence is dropped whole; what follows still decodes.
    const std::vector<TEvent> events = DecodeKeys("\x1b[18~x\x1b[?1;2c\x1b[200~\x1bOP\x1b[I\r");
    std::vector<uint16_t> codes;
    for (const TEvent& e : events) codes.push_back(e.keyCode);
    // Four codes remain: the device attributes reply, the paste marker and the focus report
    // between the keys leave nothing behind, not even their digits or letters.
    EXPECT_EQ(codes, (std::vector<uint16_t>{kbF7, 0x2D78, kbF1, kbEnter}));
}

TEST(KeyDecoder, BrokenSequenceGivesWayToTheNextByte) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> codes;
    };
    // A control byte cannot continue a sequence, so it is decoded afresh. What came before is
    // dropped if it means nothing alone, but ESC O is already a complete Alt+O. ESC with Ctrl+A
    // splits into two keys, unlike ESC with CR, which is Alt+Enter.
    const Case cases[] = {
        {"\x1b[1\r", {kbEnter}},         // the cut sequence is dropped
        {"\x1bO\r", {kbAltO, kbEnter}},  // Alt+Shift+O, then Enter
        {"\x1b\x01", {kbEsc, 0x1E01}},   // Esc, then Ctrl+A
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.bytes));
        std::vector<uint16_t> codes;
        for (const TEvent& e : DecodeKeys(c.bytes)) codes.push_back(e.keyCode);
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(KeyDecoder, OverlongSequenceIsDropped) {
    const std::string noise = "\x1b[" + std::string(100, '1') + "~a";
    const std::vector<TEvent> events = DecodeKeys(noise);
    ASSERT_FALSE(events.empty());
    // What the surplus digits turn into is left open; the decoder just has to be back in step for
    // the final "a".
    EXPECT_EQ(events.back().keyCode, 0x1E61);
    // ESC [11~ is F1, so a decoder that kept merely the last digits of the run would report it.
    for (const TEvent& e : events) EXPECT_NE(e.keyCode, kbF1);
}

// ---------------------------------------------------------------- mouse

TEST(KeyDecoderMouse, SgrClickInZeroBasedCoordinates) {
    KeyDecoder d;
    // The fields are button, column and row, counted from 1, so 5;3 becomes {4, 2}. A final "M" is
    // a press, "m" a release.
    d.Feed("\x1b[<0;5;3M\x1b[<0;5;3m", 0);
    TEvent e;
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseDown);
    EXPECT_EQ(e.where, (TPoint{4, 2}));
    EXPECT_EQ(e.buttons, mbLeftButton);
    EXPECT_FALSE(e.doubleClick);
    // Already zero although the press has just been taken: the held buttons follow what was fed,
    // not what Next has handed out.
    EXPECT_EQ(d.ButtonsHeld(), 0);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseUp);
    EXPECT_EQ(e.where, (TPoint{4, 2}));
    EXPECT_EQ(e.buttons, 0);
    EXPECT_FALSE(d.Next(e));
    EXPECT_FALSE(d.KeyQueued());
}

TEST(KeyDecoderMouse, DragReportsMovesWithTheButtonHeld) {
    KeyDecoder d;
    d.Feed("\x1b[<0;10;5M", 0);
    EXPECT_EQ(d.ButtonsHeld(), mbLeftButton);
    // 32 is the motion flag added to button 0, so these are moves with the left button down.
    d.Feed("\x1b[<32;11;5M\x1b[<32;11;5M\x1b[<32;12;6M\x1b[<0;12;6m", 10);
    std::vector<TEvent> events;
    TEvent e;
    while (d.Next(e)) events.push_back(e);
    ASSERT_EQ(events.size(), 4u);  // the repeated report of the same cell is left out
    EXPECT_EQ(events[1].what, evMouseMove);
    EXPECT_EQ(events[1].where, (TPoint{10, 4}));
    EXPECT_EQ(events[1].buttons, mbLeftButton);
    EXPECT_EQ(events[2].what, evMouseMove);
    EXPECT_EQ(events[2].where, (TPoint{11, 5}));
    EXPECT_EQ(events[3].what, evMouseUp);
    EXPECT_EQ(events[3].where, (TPoint{11, 5}));
    EXPECT_EQ(d.ButtonsHeld(), 0);
}

TEST(KeyDecoderMouse, RightButtonAndWheel) {
    KeyDecoder d;
    // Button 64 is the wheel, 2 the right button and 1 the middle one.
    d.Feed("\x1b[<64;3;3M\x1b[<2;3;3M\x1b[<1;4;4M\x1b[<2;3;3m", 0);
    TEvent e;
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseDown);
    EXPECT_EQ(e.buttons, mbRightButton);
    ASSERT_TRUE(d.Next(e));  // wheel and middle button give nothing
    EXPECT_EQ(e.what, evMouseUp);
    EXPECT_FALSE(d.Next(e));
}

TEST(KeyDecoderMouse, DoubleClickIsASecondPressSoonAtTheSamePlace) {
    struct Case {
        const char* name;
        // The first press is at 100, so 300 is 200 ms later; the late case lies beyond the limit
        // whether one counts from the press or from the release at 150.
        int64_t secondAt;
        const char* second;
        bool doubleClick;
    };
    const Case cases[] = {
        {"soon, same cell", 300, "\x1b[<0;7;7M", true},
        {"too late", 300 + KeyDecoder::kDoubleClickMs, "\x1b[<0;7;7M", false},
        {"other cell", 300, "\x1b[<0;8;7M", false},
        {"other button", 300, "\x1b[<2;7;7M", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d;
        d.Feed("\x1b[<0;7;7M", 100);
        d.Feed("\x1b[<0;7;7m", 150);
        d.Feed(c.second, c.secondAt);
        TEvent e;
        ASSERT_TRUE(d.Next(e));
        EXPECT_FALSE(e.doubleClick);
        // This takes the release between the two presses.
        ASSERT_TRUE(d.Next(e));
        ASSERT_TRUE(d.Next(e));
        EXPECT_EQ(e.what, evMouseDown);
        EXPECT_EQ(e.doubleClick, c.doubleClick);
    }
}

TEST(KeyDecoderMouse, ThirdQuickPressIsNotAnotherDoubleClick) {
    KeyDecoder d;
    for (int i = 0; i < 3; ++i) d.Feed("\x1b[<0;7;7M\x1b[<0;7;7m", 100 + 50 * i);
    std::vector<bool> doubles;
    TEvent e;
    while (d.Next(e))
        if (e.what == evMouseDown) doubles.push_back(e.doubleClick);
    // The presses come at 100, 150 and 200, close enough for two pairs. A double click uses up its
    // first press, so the third starts anew.
    EXPECT_EQ(doubles, (std::vector<bool>{false, true, false}));
}

TEST(KeyDecoderMouse, BesideTheGrid) {
    KeyDecoder d;
    // A press beside the 80 x 25 grid is nobody's; its release is dropped too.
    d.Feed("\x1b[<0;100;5M\x1b[<0;100;5m", 0);
    TEvent e;
    EXPECT_FALSE(d.Next(e));
    // A drag that leaves the grid is held at its edge.
    d.Feed("\x1b[<0;80;25M\x1b[<32;95;40M\x1b[<0;95;40m", 1000);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.where, (TPoint{79, 24}));
    // The move to 95;40 is clamped to {79, 24}, the cell of the press, and a move within one cell
    // gives no event. The release therefore comes next.
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseUp);
    EXPECT_EQ(e.where, (TPoint{79, 24}));
}

TEST(KeyDecoderMouse, X10Reports) {
    KeyDecoder d;
    // ESC [ M, then button, column, row, each + 32; 3 is "released".
    d.Feed("\x1b[M\x20\x25\x23\x1b[M\x23\x25\x23", 0);
    TEvent e;
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseDown);
    EXPECT_EQ(e.where, (TPoint{4, 2}));
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseUp);
}

TEST(KeyDecoderMouse, KeysAmongMouseReportsAreQueuedInOrder) {
    KeyDecoder d;
    d.Feed("\x1b[<0;1;1M", 0);
    EXPECT_FALSE(d.KeyQueued());
    d.Feed("q\x1b[<0;1;1m", 1);
    // True although the mouse press is still first in the queue: a key anywhere in it counts.
    EXPECT_TRUE(d.KeyQueued());
    TEvent e;
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseDown);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.keyCode, 0x1071);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.what, evMouseUp);
}

}  // namespace
