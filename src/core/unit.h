// SPDX-License-Identifier: GPL-3.0-or-later
// The context of one programmer unit: its settings and working state, the
// operator it speaks through, the catalogue it selects from, the link it
// talks over and the settings tests change (page limit, link waits, pauses).
//
// Every routine of the link, the buffer, the chip lists and the operations
// takes the context it works on; nothing below the two faces keeps state of
// its own. One process may drive several units, each with its own context,
// from threads of its own. A context is made by its face (the screen program,
// a command-line session, a gang's unit, the Python module) and never copied.
// Strings hold code-page-866 bytes, at most 255 characters (use SetText to
// assign with that cut). The views it points to (TWindow, TView) belong to
// the screen program; below it they are only names, as the catalogue (a type
// of the chip lists) and the link's state (a type of the link) are.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/operator.h"

struct UnitContext;

class PageCollection;
class SessionLog;
class LinkState;
struct Catalogue;
class TWindow;
class TView;

// How a unit releases the buffer's page collection. The collection is a
// type of the buffer layer, which this header only names, so the layer that
// creates one hands its release over with it.
struct PageCollectionDeleter {
    void (*release)(PageCollection*) = nullptr;
    void operator()(PageCollection* pages) const {
        if (release) release(pages);
    }
};
using PageCollectionOwner = std::unique_ptr<PageCollection, PageCollectionDeleter>;

// The same for the link's state (the open port, what is known of the unit's
// step, the bytes sent), made by the link on first use.
struct LinkStateDeleter {
    void (*release)(LinkState*) = nullptr;
    void operator()(LinkState* link) const {
        if (release) release(link);
    }
};
using LinkStateOwner = std::unique_ptr<LinkState, LinkStateDeleter>;

// The pages a buffer may hold unless a test lowers it: 16 MiB of 4096-byte
// pages, far above any chip.
inline constexpr int32_t kDefaultPageLimit = (16 * 1024 * 1024) / 4096;

// What tests change in a unit. A zero wait is the link's constant
// (serial_line.h, unit_waits.h).
struct UnitSettings {
    int32_t PageLimit = kDefaultPageLimit;           // the stand-in for the free-memory test
    std::chrono::milliseconds ByteWait{0};           // per byte and normal first byte
    std::chrono::milliseconds LongFirstByteWait{0};  // first byte under algorithm 0
    std::chrono::milliseconds UnitBlockWait{0};      // the unit's block wait the link resynchronises by
    std::function<void(int)> Pause;                  // the operations' pauses (milliseconds); empty: sleep
};

struct UnitContext {
    UnitContext() = default;
    UnitContext(const UnitContext&) = delete;
    UnitContext& operator=(const UnitContext&) = delete;

    // The operator this unit speaks through: the one set, or a silent one.
    Operator& Op() { return Speaker ? *Speaker : Silent; }
    Operator* Speaker = nullptr;  // not owned
    Operator Silent;

    // The catalogue the unit's chips come from (not owned; loaded once by the
    // face and shared by all its units).
    const Catalogue* Cat = nullptr;

    // The session log this unit writes to (not owned; held by the face that
    // opened it); null: no log.
    SessionLog* Log = nullptr;

    // The port: PortDevice, when set, names the device for either port (the
    // command line's -p DEVICE, a Python Unit's device path); empty, COM1 and
    // COM2 are found as PortDevicePath says.
    std::string PortDevice;
    LinkStateOwner Link;  // made by the link

    UnitSettings Settings;

    // Settings and link.
    int16_t PortIndex = 0;   // 0 = COM1, 1 = COM2
    int16_t TurboMode = 0;   // 1 = 57600 baud, 0 = 9600
    int16_t FileFormat = 0;  // 1 = binary, 2 = Intel HEX
    std::string FormatText;  // "BIN" or "HEX"
    int16_t AutoVerify = 0;  // 1 = on, 2 = off

    // Catalogue and current chip.
    int16_t ChipCount = 0;
    int16_t BaseCount = 0;
    int16_t ChipIndex = 0;  // from 1
    int16_t LastBaseEntry = 0;
    std::string ChipName;
    uint8_t DeviceCode = 0;
    uint8_t FamilyCode = 0;
    uint8_t VppIndex = 0, VccIndex = 0, AlgorithmIndex = 0;
    std::string VppText, VccText, AlgorithmText;
    int16_t DataWidth = 0;
    int32_t ChipSize = 0;
    int16_t OpSupportedProgram = 0, OpSupportedErase = 0, OpSupportedCompare = 0, OpSupportedSecurityBit = 0,
            OpSupportedRamTest = 0, OpSupportedModeChange = 0, OpSupportedRead = 0, OpSupportedBlankCheck = 0,
            OpSupportedReadId = 0;
    int16_t ChipOption = 0, VppOptionFlag = 0, AlgorithmOptionFlag = 0, VccOptionFlag = 0;
    uint8_t IdBytes[4] = {0, 0, 0, 0};  // three identification bytes and one spare

    // Address range, buffer and files.
    int32_t RangeStart = 0, RangeEnd = 0;
    int32_t StartAddress = 0, EndAddress = 0;
    PageCollectionOwner BufferPages;  // made by CreatePageBuffer
    int32_t BufferLength = 0;
    uint16_t LastChunkLen = 0;
    uint8_t* NewPage = nullptr;           // belongs to BufferPages
    std::unique_ptr<uint8_t[]> TempPage;  // 4096-byte work block, made by CreatePageBuffer
    int32_t FileOffset = 0;
    std::string InputFileName, OutputFileName;
    int32_t ViewerLast = 0;
    int16_t ViewerRowCount = 0;
    uint16_t RunningSum = 0;
    int16_t SumFlag = 0;

    // Operation in progress and display.
    uint8_t OperationCode = 0;
    int16_t OpStatus = 0;
    std::string OperationName;
    TWindow* ProgressWindow = nullptr;  // owned by the desktop
    int32_t DoneCount = 0, TotalCount = 0;
    int16_t ProgressShown = 0, ProgressCells = 0;
    std::string ProgressChar;
    int16_t ChunkSize = 0;
    uint8_t StatusBuf[256] = {};
    uint16_t StatusLen = 0;
    std::string PacketText;
    int16_t AskAnswer = 0;
    int16_t SpeedDropped = 0;
    std::string MessageText;
    int16_t CatalogueMissing = 0;

    // Programming.
    int16_t BlockSize = 0;
    int16_t ChunkBytes = 0;
    int32_t MismatchAddress = 0;

    // Status panel.
    TView* StatusPanelView = nullptr;  // owned by the ParamWindow
    TWindow* ParamWindow = nullptr;    // owned by the desktop

    // Hex viewer.
    int32_t ScreenPage = 0;                  // 32 bits: the page limit allows buffers past 8 MiB
    std::array<std::string, 16> ViewerRows;  // the first ViewerRowCount hold the rows on show
    int16_t ViewerFirstDraw = 0;

    // Help.
    uint8_t HelpInUse = 0;

    // The screen's dialogs while one is open: the chip dialog's focused entry
    // number and where it finds it on opening (0-based group and entry), and
    // the programming-mode dialog's working selections (0-based items).
    uint16_t SelectedEntry = 0;
    uint16_t PreselectedGroup = 0;
    uint16_t PreselectedEntry = 0;
    uint16_t ModeVpp = 0, ModeVcc = 0, ModeAlgorithm = 0;
};

// Assigns a length-prefixed-style text: at most 255 characters are kept.
inline void SetText(std::string& field, std::string_view text) { field.assign(text.substr(0, 255)); }
