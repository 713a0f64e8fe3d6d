// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/buffer_commands.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "app/messages.h"
#include "buffer/binary_file.h"
#include "buffer/buffer_state.h"
#include "buffer/hex_file.h"
#include "buffer/page_buffer.h"
#include "buffer/parse_hex.h"
#include "chips/list_readers.h"
#include "core/unit.h"
#include "text/cp866.h"
#include "text/hex_digits.h"
#include "tv/file_dialog.h"
#include "tv/msgbox.h"
#include "tv/program.h"

namespace {

// Typed numbers take as many hex digits as their largest value: an offset
// within the largest buffer the page limit allows, an address within the
// largest chip the catalogue takes (six digits each).
constexpr int kOffsetDigits = HexDigitCount(static_cast<uint32_t>(kDefaultPageLimit * kPageSize - 1));
constexpr int kAddressDigits = HexDigitCount(static_cast<uint32_t>(kMaxChipUnits - 1));
// A file name typed for saving.
constexpr int kSaveNameLength = 15;
// The history list of the file dialog.
constexpr uint8_t kFileHistory = 100;

const std::string& EnterTitle() {
    static const std::string text = "Введите :"_cp;
    return text;
}

// Asks until the text is a hex number of at most `digits` digits that
// `accept` takes; false on Cancel.
template <typename Accept>
bool AskHex(const std::string& label, int digits, int32_t& value, Accept accept) {
    for (;;) {
        std::string text;
        if (InputBox(EnterTitle(), label, text, digits) == cmCancel) return false;
        const HexNumber n = ParseHex(text, digits);
        if (n.Error == 0 && accept(n.Value)) {
            value = n.Value;
            return true;
        }
    }
}

// The name a loaded file is kept and shown under: relative to the working
// folder when the file lies in it or below it (as the operator knows it),
// else the whole path. `path` holds the bytes of the file system.
std::string NameForPanel(const std::string& path) {
    std::string shown = path;
    char buf[4096];
    if (getcwd(buf, sizeof buf)) {
        std::string cwd = buf;
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        if (path.size() > cwd.size() && path.compare(0, cwd.size(), cwd) == 0) shown = path.substr(cwd.size());
    }
    return FileNameForDisplay(shown);
}

// Asks for a file name to save under; false on Cancel or an empty name.
bool AskSaveName(std::string& name) {
    name.clear();
    if (InputBox(EnterTitle(), "Имя файла "_cp, name, kSaveNameLength) == cmCancel) return false;
    return !name.empty();
}

}  // namespace

void SetAddressRange(UnitContext& u) {
    const int32_t last = u.ChipSize - 1;
    const int32_t oldStart = u.RangeStart;
    int32_t start = 0;
    if (!AskHex(" Начальный адрес  : "_cp, kAddressDigits, start, [&](int32_t v) { return v <= last; })) return;
    u.RangeStart = start;
    int32_t end = 0;
    if (!AskHex(" Конечный адрес   : "_cp, kAddressDigits, end, [&](int32_t v) { return v <= last && v >= start; })) {
        // The closing prompt let the panel draw the typed start: show the old one again.
        u.RangeStart = oldStart;
        RefreshStatusPanel(u);
        return;
    }
    u.RangeEnd = end;
    RefreshStatusPanel(u);
}

void SetFileOffset(UnitContext& u) {
    int32_t offset = 0;
    if (!AskHex(" Cмещение в файле : "_cp, kOffsetDigits, offset, [](int32_t) { return true; })) return;
    u.FileOffset = offset;
    RefreshStatusPanel(u);
}

void SetBufferOffset(UnitContext& u) {
    int32_t offset = 0;
    auto inBuffer = [&u](int32_t v) { return v < u.BufferLength; };
    if (!AskHex(" Cмещение в буфере : "_cp, kOffsetDigits, offset, inBuffer)) return;
    ApplyBufferOffset(u, offset);
    RefreshStatusPanel(u);
}

void ReadFileCommand(UnitContext& u, std::string_view mask) {
    TProgram* application = TProgram::application;
    if (!application || !TProgram::deskTop) return;
    auto dialog = application->ValidView(std::make_unique<TFileDialog>(
        mask.substr(0, 79), "Открыть файл"_cp, "~И~мя файла"_cp, fdOpenButton | fdHelpButton, kFileHistory));
    if (!dialog) return;
    if (TProgram::deskTop->ExecView(dialog.get()) == cmCancel) return;
    const std::string path = dialog->GetFilePath();
    const std::string name = NameForPanel(path);
    dialog.reset();
    if (u.FileFormat == 1)
        LoadBinaryPath(u, path, name);
    else
        LoadHexPath(u, path, name);
}

void WriteFileCommand(UnitContext& u) {
    if (u.FileFormat == 1)
        SaveBinaryFile(u);
    else
        SaveHexFile(u);
}

void SaveBinaryFile(UnitContext& u) {
    std::string name;
    if (AskSaveName(name)) SaveBinaryFileAs(u, name);
}

void SaveHexFile(UnitContext& u) {
    std::string name;
    if (AskSaveName(name)) SaveHexFileAs(u, name);
}
