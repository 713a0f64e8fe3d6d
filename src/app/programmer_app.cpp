// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/programmer_app.h"

#include "app/commands.h"
#include "app/help_about.h"
#include "app/messages.h"
#include "app/startup.h"
#include "app/status_panel.h"
#include "chips/catalogue.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "tv/menu.h"
#include "tv/status_line.h"

// Builds the application's screen (palette, desktop, menu bar, status line) and routes its events.
// GetEvent delivers a stop signal or the framework's next event and offers the latter to the help
// code. HandleEvent lets the framework act first and hands the commands that remain to
// DispatchCommand, which calls the routine for each code. The menu and the status line only send
// codes; the Select routines at the end store a setting in the unit.
std::string ProgrammerPalette(ScreenMode mode) {
    // Entries 64..71: the help window (frame passive, active, icon, scroll
    // bar page, scroll bar controls, text, keyword, selected keyword).
    static const char kHelpColor[] = "\x37\x3F\x3A\x13\x13\x30\x3E\x1E";
    static const char kHelpBW[] = "\x07\x0F\x07\x70\x70\x07\x0F\x70";
    static const char kHelpMono[] = "\x07\x0F\x07\x70\x70\x07\x0F\x70";
    const char* help = mode == smColor ? kHelpColor : mode == smBW ? kHelpBW : kHelpMono;
    // The eight help entries are appended, so they land on 64 to 71 only while the standard
    // palette has exactly 63 entries. The explicit length takes just the eight colour bytes.
    return StandardAppPalette(mode) + std::string(help, 8);
}

void ProgrammerApp::GetEvent(TEvent& event) {
    // A recorded stop signal takes the place of input; an event put back is
    // still delivered first, as a dialog closing on Esc needs it.
    if (!HasPendingEvent() && StopSignalEvent(event, quitNext_)) return;
    TApplication::GetEvent(event);
    // A stop signal returns above and so never gets here. The check comes before any view sees the
    // event, and a cmHelp that was served goes on as evNothing.
    HandleHelpEvent(u, event);
}

TPalette ProgrammerApp::GetPalette() const {
    // Built once, on the first call. Mode() is the index, so the order here must follow the
    // numeric values of the screen modes.
    static const std::string palettes[3] = {ProgrammerPalette(smColor), ProgrammerPalette(smBW),
                                            ProgrammerPalette(smMono)};
    return palettes[Mode()];
}

void ProgrammerApp::HandleEvent(TEvent& event) {
    // The framework goes first; a command it has used up is no longer evCommand and stops at the
    // next line.
    TApplication::HandleEvent(event);
    if (event.what != evCommand) return;
    // Every command that arrives here first empties the message line.
    ShowStatusMessage(u, "");
    // Dispatching after the clearing lets a message set by the routine stay on the line until the
    // next command. An unknown code leaves the event as it is.
    if (DispatchCommand(u, event.command)) ClearEvent(event);
}

TDeskTop* ProgrammerApp::InitDeskTop(TRect r) {
    TDeskTop* desk = TApplication::InitDeskTop(r);
    // Inserted as soon as the desktop exists, so windows opened later lie in front of it.
    desk->Insert(MakeParamWindow(u));
    return desk;
}

TMenuBar* ProgrammerApp::InitMenuBar(TRect r) {
    // Cuts the given rectangle down to its top row.
    r.b.y = r.a.y + 1;
    // The number after an item's key code, or after a submenu's title, is its help context, which
    // decides the topic F1 shows while it is highlighted. Both chip selection items carry 2 and so
    // share a topic. The trailing text such as "AltT" is only displayed; the key code before it
    // does the work, so the two must be changed together.
    std::vector<TMenuItem> bar;
    // clang-format off
    bar.push_back(SubMenu("~У~становить "_cp, 1, {
        MenuItem("~В~ыбор микросхемы     "_cp, cmSelectChip, kbAltT, 2, "AltT"),
        MenuItem("~В~ыбор микросхемы по базе     "_cp, cmSelectChipByBase, kbAltR, 2, "AltR"),
        MenuItem("~У~становка адресов    "_cp, cmSetAddresses, kbNoKey, 3),
        MenuItem("~С~мещение в буфере    "_cp, cmBufferOffset, kbNoKey, 4),
        SubMenu("~Р~ежим автопроверки "_cp, 5, {
            MenuItem("~В~ключен "_cp, cmAutoVerifyOn, kbNoKey, 6),
            MenuItem("~В~ыключен"_cp, cmAutoVerifyOff, kbNoKey, 7),
        }),
        SubMenu("~П~оследовательный порт"_cp, 8, {
            MenuItem("COM~1~", cmPortCom1, kbNoKey, 9),
            MenuItem("COM~2~", cmPortCom2, kbNoKey, 10),
        }),
        SubMenu("~У~становка скорости   "_cp, 11, {
            MenuItem("~9~600 ", cmSpeed9600, kbNoKey, 12),
            MenuItem("~5~7600", cmSpeed57600, kbNoKey, 13),
        }),
        MenuSeparator(),
        MenuItem("~З~акрыть текущее окно "_cp, cmClose, kbAltF3, 14, "ALT-F3"),
        MenuItem("~В~ыход                "_cp, cmQuit, kbAltX, 15, "ALT-X"),
    }));
    bar.push_back(SubMenu("~Н~аправить  "_cp, 16, {
        MenuItem("~Ч~тение файла "_cp, cmReadFile, kbF3, 17, "F3"),
        MenuItem("~З~апись в файл"_cp, cmWriteFile, kbF4, 18, "F4"),
        MenuItem("~Н~ачало файла "_cp, cmFileOffset, kbNoKey, 19),
        SubMenu("~О~пределить формат"_cp, 20, {
            MenuItem("~Б~инарный          ( .BIN )"_cp, cmFormatBin, kbNoKey, 21),
            MenuItem("~Ш~естнадцатеричный ( .HEX )"_cp, cmFormatHex, kbNoKey, 22),
        }),
    }));
    // The help contexts here do not follow the order of the items (25, 29, 26, ...), so an item
    // that is moved must take its number along. The RAM test has 0, which stands for no context.
    bar.push_back(SubMenu("~З~аписать  "_cp, 24, {
        MenuItem("~П~рограммирование ПЗУ         "_cp, cmProgram, kbF5, 25, "F5"),
        MenuItem("~С~тирание                     "_cp, cmErase, kbCtrlF4, 29, "Ctrl-F4"),
        MenuItem("~С~равнение ПЗУ с буфером      "_cp, cmCompare, kbF6, 26, "F6"),
        MenuItem("~П~рограммирование ПЗУ из файла"_cp, cmProgramFromFile, kbCtrlF5, 27, "Ctrl-F5"),
        MenuItem("~У~становить бит секретности"_cp, cmSecurityBit, kbF9, 28, "F9"),
        MenuItem("~Т~естирование ОЗУ          "_cp, cmRamTest, kbCtrlF2, 0, "Ctrl-F2"),
        MenuItem("~Р~ежим программирования    "_cp, cmProgramMode, kbAltP, 30, "AltP"),
    }));
    bar.push_back(SubMenu("~П~рочитать "_cp, 31, {
        MenuItem("~Ч~тение ПЗУ в буфер"_cp, cmReadChip, kbF7, 32, "F7"),
        MenuItem("~П~роверка чистоты   "_cp, cmBlankCheck, kbF8, 33, "F8"),
        MenuItem("~Ч~тение идентификатора"_cp, cmReadId, kbCtrlF3, 35, "Ctrl-F3"),
        MenuItem("~Ч~тение ПЗУ в файл  "_cp, cmReadChipToFile, kbCtrlF7, 34, "Ctrl-F7"),
    }));
    bar.push_back(SubMenu("~П~росмотреть"_cp, 23, {
        MenuItem("~П~росмотр буфера      "_cp, cmViewBuffer, kbF2, 0, "F2"),
    }));
    // cmHelp has no case in DispatchCommand: HandleHelpEvent picks it up in GetEvent, whether it
    // comes from this item or from F1.
    bar.push_back(SubMenu("~П~омощь"_cp, 0, {
        MenuItem("~А~ннотация"_cp, cmHelp, kbF1, 0, "F1"),
        MenuItem("~О~ программе"_cp, cmAbout, kbNoKey, 0),
    }));
    // clang-format on
    return new TMenuBar(r, std::move(bar));
}

TStatusLine* ProgrammerApp::InitStatusLine(TRect r) {
    // Cuts the rectangle down to its bottom row.
    r.a.y = r.b.y - 1;
    TStatusDef def;
    // One definition covers the whole range of help contexts, so the same keys hold whichever view
    // is active.
    def.min = 0;
    def.max = 0xFFFF;
    // Items with an empty text show nothing but still bind their key. The two repeat commands and
    // cmRefreshPanel have no menu item, so their keys depend on these entries.
    def.items = {
        {"", kbF1, cmHelp},
        {"", kbAltF3, cmClose},
        {"", kbAltF5, cmRepeatProgram},
        {"", kbAltF7, cmRepeatRead},
        {"", kbAltS, cmRefreshPanel},
        {"~F10~ Меню"_cp, kbF10, cmMenu},
        {"~F2~ Просмотр"_cp, kbF2, cmViewBuffer},
        {"~F3~ Чт файл"_cp, kbF3, cmReadFile},
        {"~F4~ Зп файл"_cp, kbF4, cmWriteFile},
        {"~F5~ Прогр"_cp, kbF5, cmProgram},
        {"~F7~ Чт ПЗУ"_cp, kbF7, cmReadChip},
        {"~Alt-X~ Выход"_cp, kbAltX, cmQuit},
    };
    return new TStatusLine(r, {def});
}

void SelectFileFormat(UnitContext& u, uint16_t command) {
    // cmFormatBin (300) gives 1 and cmFormatHex (301) gives 2. The result indexes FormatNames on
    // the next line, so no other code may be passed in.
    u.FileFormat = static_cast<int16_t>(command - 299);
    u.FormatText = FormatNames[u.FileFormat];
    RefreshStatusPanel(u);
}

// cmAutoVerifyOn (150) gives 1 and cmAutoVerifyOff (151) gives 2, so off is not 0 and the field
// must not be tested as a plain truth value.
void SelectAutoVerify(UnitContext& u, uint16_t command) { u.AutoVerify = static_cast<int16_t>(command - 149); }
