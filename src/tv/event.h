// SPDX-License-Identifier: GPL-3.0-or-later
// Events, key codes and the framework's standard commands.
//
// Key codes are the BIOS keyboard codes: scan code in the high byte, character
// in the low byte (0 for function, Alt and Ctrl keys).
#pragma once

#include <cstdint>

#include "tv/geometry.h"

enum : uint16_t {
    evNothing = 0x0000,
    evMouseDown = 0x0001,
    evMouseUp = 0x0002,
    evMouseMove = 0x0004,
    evMouseAuto = 0x0008,
    evKeyDown = 0x0010,
    evCommand = 0x0100,
    evBroadcast = 0x0200,
    evMouse = 0x000F,
    evKeyboard = 0x0010,
    evMessage = 0xFF00,
};

enum : uint8_t { mbLeftButton = 0x01, mbRightButton = 0x02 };

// Standard commands of the framework.
enum : uint16_t {
    cmValid = 0,
    cmQuit = 1,
    cmError = 2,
    cmMenu = 3,
    cmClose = 4,
    cmZoom = 5,
    cmResize = 6,
    cmNext = 7,
    cmPrev = 8,
    cmHelp = 9,
    cmOK = 10,
    cmCancel = 11,
    cmYes = 12,
    cmNo = 13,
    cmDefault = 14,
    // Broadcasts used inside the framework.
    cmReceivedFocus = 50,
    cmReleasedFocus = 51,
    cmCommandSetChanged = 52,
    cmScrollBarChanged = 53,
    cmScrollBarClicked = 54,
    cmSelectWindowNum = 55,
    cmListItemSelected = 56,
    cmRecordHistory = 60,
    cmFileFocused = 102,
    cmFileDoubleClicked = 103,
};

enum : uint16_t {
    kbNoKey = 0x0000,
    kbEsc = 0x011B,
    kbEnter = 0x1C0D,
    kbBack = 0x0E08,
    kbTab = 0x0F09,
    kbShiftTab = 0x0F00,
    kbUp = 0x4800,
    kbDown = 0x5000,
    kbLeft = 0x4B00,
    kbRight = 0x4D00,
    kbHome = 0x4700,
    kbEnd = 0x4F00,
    kbPgUp = 0x4900,
    kbPgDn = 0x5100,
    kbIns = 0x5200,
    kbDel = 0x5300,
    kbCtrlLeft = 0x7300,
    kbCtrlRight = 0x7400,
    kbCtrlHome = 0x7700,
    kbCtrlEnd = 0x7500,
    kbCtrlPgUp = 0x8400,
    kbCtrlPgDn = 0x7600,
    kbF1 = 0x3B00,
    kbF2 = 0x3C00,
    kbF3 = 0x3D00,
    kbF4 = 0x3E00,
    kbF5 = 0x3F00,
    kbF6 = 0x4000,
    kbF7 = 0x4100,
    kbF8 = 0x4200,
    kbF9 = 0x4300,
    kbF10 = 0x4400,
    kbShiftF1 = 0x5400,
    kbShiftF10 = 0x5D00,
    kbCtrlF1 = 0x5E00,
    kbCtrlF2 = 0x5F00,
    kbCtrlF3 = 0x6000,
    kbCtrlF4 = 0x6100,
    kbCtrlF5 = 0x6200,
    kbCtrlF6 = 0x6300,
    kbCtrlF7 = 0x6400,
    kbCtrlF8 = 0x6500,
    kbCtrlF9 = 0x6600,
    kbCtrlF10 = 0x6700,
    kbAltF1 = 0x6800,
    kbAltF2 = 0x6900,
    kbAltF3 = 0x6A00,
    kbAltF4 = 0x6B00,
    kbAltF5 = 0x6C00,
    kbAltF6 = 0x6D00,
    kbAltF7 = 0x6E00,
    kbAltF8 = 0x6F00,
    kbAltF9 = 0x7000,
    kbAltF10 = 0x7100,
    kbAltQ = 0x1000,
    kbAltW = 0x1100,
    kbAltE = 0x1200,
    kbAltR = 0x1300,
    kbAltT = 0x1400,
    kbAltY = 0x1500,
    kbAltU = 0x1600,
    kbAltI = 0x1700,
    kbAltO = 0x1800,
    kbAltP = 0x1900,
    kbAltA = 0x1E00,
    kbAltS = 0x1F00,
    kbAltD = 0x2000,
    kbAltF = 0x2100,
    kbAltG = 0x2200,
    kbAltH = 0x2300,
    kbAltJ = 0x2400,
    kbAltK = 0x2500,
    kbAltL = 0x2600,
    kbAltZ = 0x2C00,
    kbAltX = 0x2D00,
    kbAltC = 0x2E00,
    kbAltV = 0x2F00,
    kbAltB = 0x3000,
    kbAltN = 0x3100,
    kbAltM = 0x3200,
};

class TView;

struct TEvent {
    uint16_t what = evNothing;
    // evKeyDown
    uint16_t keyCode = 0;  // scan << 8 | charCode
    uint8_t charCode = 0;  // CP866 character, 0 for special keys
    uint8_t scanCode = 0;  // BIOS scan code (also given for typed letters, by key position)
    // evMouse*
    TPoint where;  // screen coordinates
    uint8_t buttons = 0;
    bool doubleClick = false;
    // evCommand, evBroadcast
    uint16_t command = 0;
    void* infoPtr = nullptr;
};

// Key event of a plain character (CP866) with the scan code of its key.
TEvent KeyEventForChar(uint8_t ch);
// Key event of a special key code (kbF7 ...).
TEvent KeyEventForCode(uint16_t keyCode);

// BIOS scan code of the key that carries a CP866 character of the main
// keyboard (letters Latin or Cyrillic, digits, punctuation, space; the Russian
// layout shares the keys: "у" is on E), 0 if none.
uint8_t ScanCodeOfChar(uint8_t ch);
// Alt+key code for a CP866 letter or digit (Alt+X gives kbAltX), 0 if none.
uint16_t AltCodeOfChar(uint8_t ch);
