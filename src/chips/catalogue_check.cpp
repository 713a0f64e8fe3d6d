// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips/catalogue_check.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

#include "chips/catalogue.h"
#include "chips/data_files.h"
#include "chips/list_readers.h"
#include "text/cp866.h"
#include "text/trim.h"

namespace {

// The most the buffer holds: reading a larger chip runs out of pages.
constexpr int64_t kBufferBytes = int64_t{16} * 1024 * 1024;
// Address units a packet can name: 24 bits for families 0 to 3, of which
// bits 20-23 carry the option bits for the codes that take their modes from
// the programmer; 16 bits in the layout of families 4 and up.
constexpr int64_t kUnits24 = int64_t{1} << 24;
constexpr int64_t kUnits20 = int64_t{1} << 20;
// 65,536 units. A serial EEPROM listed as 512 Kbit comes to 512 x 1024 / 8 = 65,536 and just fits,
// because CheckSize objects only to sizes above the limit.
constexpr int64_t kUnits16 = int64_t{1} << 16;
// The serial EEPROM's algorithm column picks its block size from a table of
// six; its Vpp column is the high nibble of packet byte 3.
constexpr int kSeepromAlgorithms = 6;
constexpr int kSeepromVppCodes = 16;

// List texts arrive in CP866 while a finding's Detail is UTF-8, so a name or key has to be
// converted before it goes into a message.
std::string Quoted(const std::string& cp866) { return "\"" + Utf8FromCp866(cp866) + "\""; }

// "an EPROM", "a *SEEPROM", ... for the texts.
std::string FamilyWithArticle(uint8_t family) {
    // Indexed by family code, so the order must stay that of the codes 0 to 6.
    static const char* const kNames[] = {"an EPROM",   "a MICRO", "a FLASH", "an SRAM",
                                         "a *SEEPROM", "a *PIC",  "an *AVR"};
    return family < 7 ? kNames[family] : "family " + std::to_string(family);
}

// Holds the tables and findings of one check. The tables count from 0 here, unlike those of
// Catalogue. Run moves the findings out, so an object serves for one run.
class Checker {
public:
    // Both files are read before anything is checked, because the part checks search the chip
    // table. A null stream leaves its count at 0 and the loops over that table do nothing; without
    // a chip list every part read is therefore reported as matching no chip.
    std::vector<CatalogueFinding> Run(std::istream* chipList, std::istream* partBase) {
        if (chipList == nullptr)
            Add(CatalogueFault::FileMissing, kChipListName, 0, "", "cannot be opened");
        else
            ReadChips(*chipList);
        if (partBase == nullptr)
            Add(CatalogueFault::FileMissing, kPartBaseName, 0, "", "cannot be opened");
        else
            ReadParts(*partBase);
        for (int i = 0; i < chipCount_; ++i) CheckChip(chips_[i]);
        CheckChipNames();
        for (int i = 0; i < partCount_; ++i) CheckPart(parts_[i]);
        CheckPartNames();
        std::stable_sort(findings_.begin(), findings_.end(), [](const auto& a, const auto& b) {
            const bool aChips = a.File == kChipListName, bChips = b.File == kChipListName;
            if (aChips != bChips) return aChips;
            return a.Line < b.Line;
        });
        // A member is not moved implicitly on return as a local would be; without std::move the
        // whole vector would be copied.
        return std::move(findings_);
    }

private:
    void Add(CatalogueFault kind, const char* file, int line, const std::string& subject, std::string detail,
             int otherLine = 0) {
        CatalogueFinding f;
        f.Kind = kind;
        f.File = file;
        f.Line = line;
        // Blanks are cut for display only. The name and key checks work on the untrimmed table
        // entries, where blanks count.
        f.Subject = TrimmedRight(subject);
        f.Detail = std::move(detail);
        f.OtherLine = otherLine;
        findings_.push_back(std::move(f));
    }
    void AddChip(CatalogueFault kind, const ChipEntry& e, std::string detail, int otherLine = 0) {
        Add(kind, kChipListName, e.Line, e.Name, std::move(detail), otherLine);
    }

    // Reads as LoadCatalogue does, with room for one chip more, so that a
    // chip past the limit can be named.
    void ReadChips(std::istream& in) {
        chips_ = std::make_unique<ChipEntry[]>(kMaxChips + 1);
        ListError err;
        // The count tells whether the list is too long. With a limit of 150, a list of 152 chips
        // fills all 151 slots; chips_[150] then holds the first chip too many, its line is
        // reported and the count goes back to 150, so later checks see only chips the program
        // loads.
        chipCount_ = ReadChipList(in, chips_.get(), kMaxChips + 1, &err);
        if (chipCount_ > kMaxChips) {
            chipCount_ = kMaxChips;
            PastChipLimit(chips_[kMaxChips].Line);
        } else if (err.line != 0 && chipCount_ == kMaxChips) {
            PastChipLimit(err.line);  // the program stops before it reaches the bad token
        } else if (err.line != 0 && err.badSize) {
            // The reader refuses a size its address arithmetic cannot hold, as it does a word.
            Add(CatalogueFault::SizeOutOfRange, kChipListName, err.line, "",
                "size " + (err.token.empty() ? std::string("0") : err.token) + ": outside the 1 to " +
                    std::to_string(kMaxChipSizeK) + " K the program takes; the chips from this line on are not loaded");
        } else if (err.line != 0) {
            // A bad token is quoted when the reader kept one; otherwise the reader's own message,
            // also CP866, gives the reason.
            const std::string why = !err.token.empty() ? "not a number: " + Quoted(err.token) : Utf8FromCp866(err.text);
            Add(CatalogueFault::Unreadable, kChipListName, err.line, "",
                why + "; the chips from this line on are not loaded");
        }
        // An empty table after a reader error already has a finding that explains it, so this one
        // is kept for a list that read cleanly.
        if (chipCount_ == 0 && err.line == 0) Add(CatalogueFault::NoEntry, kChipListName, 0, "", "holds no chip");
    }

    // Reached in two ways: a surplus chip was read, or the table was exactly full when the reader
    // met a bad token. Either way the line given is the first one the program does not take in.
    void PastChipLimit(int line) {
        Add(CatalogueFault::PastLimit, kChipListName, line, "",
            "chip " + std::to_string(kMaxChips + 1) + ": the program reads " + std::to_string(kMaxChips) +
                " chips; this line and the rest are not loaded");
    }

    void ReadParts(std::istream& in) {
        parts_ = std::make_unique<BaseEntry[]>(kMaxBaseEntries + 1);
        // Maker numbers start at 1 and one group past the limit is let in, so with 64 makers the
        // index can reach 65 and needs 66 slots.
        makers_ = std::make_unique<std::string[]>(kMaxMakers + 2);
        int groups = 0;
        partCount_ = ReadPartBase(in, parts_.get(), kMaxBaseEntries + 1, makers_.get(), kMaxMakers + 1, &groups);
        // Index of the first part the program would not load, which is also the number of parts
        // kept. It starts at the part limit or the count, whichever is smaller, and drops to the
        // first part of a surplus maker group: if parts_[250] is in group 65, cut becomes 250 and
        // parts 0 to 249 stay.
        int cut = std::min(partCount_, kMaxBaseEntries);
        for (int i = 0; i < cut; ++i) {
            if (parts_[i].MakerIndex > kMaxMakers) {
                cut = i;
                break;
            }
        }
        if (cut < partCount_) {
            const BaseEntry& p = parts_[cut];
            // The maker limit is tested first, so a part that breaks both limits is reported for
            // its maker group.
            const std::string what = p.MakerIndex > kMaxMakers
                                         ? "maker group " + std::to_string(kMaxMakers + 1) + ": the program reads " +
                                               std::to_string(kMaxMakers) + " makers"
                                         : "part " + std::to_string(kMaxBaseEntries + 1) + ": the program reads " +
                                               std::to_string(kMaxBaseEntries) + " parts";
            Add(CatalogueFault::PastLimit, kPartBaseName, p.Line, p.PartName,
                what + "; this line and the rest are not loaded");
            // Must follow the message, which still needs the entry at cut. From here on MakerIndex
            // is within the maker limit for each part that is left.
            partCount_ = cut;
        }
        if (partCount_ == 0) Add(CatalogueFault::NoEntry, kPartBaseName, 0, "", "holds no part");
    }

    void CheckChip(const ChipEntry& e) {
        // The checks below assume a family with rules, so an unknown code gets this one finding
        // and nothing more.
        if (e.Family >= 7) {
            AddChip(CatalogueFault::UnknownFamily, e,
                    "family " + std::to_string(e.Family) + " has no name and no rules in the program");
            return;
        }
        CheckFlags(e);
        CheckValues(e);
        CheckSize(e);
        CheckDeviceCode(e);
    }

    // The operations each family has, as the programmer carries them out.
    void CheckFlags(const ChipEntry& e) {
        const uint8_t f = e.Family;
        // Reports a flag only when it is set and the family lacks the operation; a missing flag is
        // no finding. Any value but 0 counts as set.
        auto flag = [&](uint8_t value, bool familyHasIt, const char* name, const std::string& why) {
            if (value != 0 && !familyHasIt)
                AddChip(CatalogueFault::FlagNotForFamily, e, std::string(name) + " flag set, but " + why);
        };
        const std::string fam = FamilyWithArticle(f);
        // Only EPROM and SRAM fail the condition, so the text needs just these two cases.
        flag(e.OpSupportedErase, f != famEprom && f != famSram, "erase",
             f == famEprom ? "an EPROM is erased under UV light, not by the programmer"
                           : "an SRAM has nothing to erase");
        flag(e.OpSupportedSecurityBit, f == famMicro || f == famPic || f == famAvr, "security bit",
             fam + " has no security bit");
        flag(e.OpSupportedRamTest, f == famSram, "RAM test", "only an SRAM takes the RAM test");
        flag(e.OpSupportedReadId, f != famSram && f != famSeeprom, "read id", fam + " has no identification bytes");
        flag(e.OpSupportedBlankCheck, f != famSram, "blank check", "an SRAM has no blank state");
        // Relies on the order of the family codes: those below famSram are EPROM, MICRO and FLASH.
        // SRAM, *PIC and *AVR share the second text.
        flag(e.OpSupportedModeChange, f < famSram, "mode change",
             f == famSeeprom ? "a *SEEPROM's Vpp and algorithm columns are its addressing code and block size"
                             : fam + " has no Vpp, Vcc or algorithm shown to change");
    }

    void CheckValues(const ChipEntry& e) {
        // count is the number of permitted values, which run from 0 to count - 1: a count of 5
        // accepts 4, refuses 5 and prints "0 to 4".
        auto value = [&](int v, int count, const char* column, const std::string& what) {
            if (v < count) return;
            const std::string range = count == 2 ? "0 or 1" : "0 to " + std::to_string(count - 1);
            AddChip(CatalogueFault::ValueNotForChip, e,
                    std::string(column) + " " + std::to_string(v) + ": " + what + " " + range);
        };
        // This limit is tighter than the text tables: Vpp 2 has a text but cannot travel in a
        // single bit. The early return keeps the wider table limits from being applied as well.
        // Families from *SEEPROM up go on to the rules below whatever their device code.
        if (TakesModesFromProgrammer(e.DeviceCode) && e.Family < famSeeprom) {
            // The columns travel as option bits, set by the value 1.
            const std::string what = "device code " + std::to_string(e.DeviceCode) + " sends it as a flag bit,";
            value(e.VppIndex, 2, "Vpp", what);
            value(e.AlgorithmIndex, 2, "algorithm", what);
            value(e.VccIndex, 2, "Vcc", what);
            return;
        }
        if (e.Family < famSeeprom) {
            value(e.VppIndex, kVppTextCount, "Vpp", "the Vpp table has entries");
            value(e.AlgorithmIndex, kAlgorithmTextCount, "algorithm", "the algorithm table has entries");
        } else if (e.Family == famSeeprom) {
            value(e.VppIndex, kSeepromVppCodes, "Vpp", "a *SEEPROM's addressing code is a nibble,");
            value(e.AlgorithmIndex, kSeepromAlgorithms, "algorithm", "a *SEEPROM's block size code is");
        }
        // Applies to the *PIC and *AVR families too, whose Vpp and algorithm columns are not
        // checked here.
        value(e.VccIndex, kVccTextCount, "Vcc", "the Vcc table has entries");
    }

    void CheckSize(const ChipEntry& e) {
        // Without this return a size of 0 or less would pass both upper limits below unnoticed.
        // The messages divide by 1024 to show the figure as it stands in the list.
        if (e.SizeK <= 0) {
            AddChip(CatalogueFault::SizeOutOfRange, e,
                    "size " + std::to_string(e.SizeK / 1024) + ": no address to work on");
            return;
        }
        // 64 bits wide, so that doubling the units for two-byte chips cannot overflow.
        const int64_t units = ChipUnitsOf(e);
        // Either sign of a 16-bit chip is enough to count two bytes per address; CheckDeviceCode
        // reports the chips where the two disagree.
        const int bytesPerUnit = IsWordWideCode(e.DeviceCode) || e.DataWidth > 8 ? 2 : 1;
        int64_t unitLimit = kUnits24;
        const char* layout = "the packet's 24 address bits";
        // The family is asked before the device code, because the option bits belong to the packet
        // layout of families 0 to 3 only.
        if (e.Family >= famSeeprom) {
            unitLimit = kUnits16;
            layout = "the 16 address bits of this family's packet";
        } else if (TakesModesFromProgrammer(e.DeviceCode)) {
            unitLimit = kUnits20;
            layout = "the 20 address bits left beside the option bits";
        }
        const std::string size = "size " + std::to_string(e.SizeK / 1024) + " gives " + std::to_string(units) +
                                 (bytesPerUnit == 2 ? " words" : " addresses");
        // A size equal to the limit passes, since addresses start at 0. The buffer test matters
        // for two-byte chips: 16384 K gives 16,777,216 words, which 24 bits can address, but they
        // take 33,554,432 bytes, twice the buffer. With one byte per address, 24 bits never reach
        // past it.
        if (units > unitLimit)
            AddChip(CatalogueFault::SizeOutOfRange, e,
                    size + ", more than the " + std::to_string(unitLimit) + " of " + layout);
        else if (units * bytesPerUnit > kBufferBytes)
            AddChip(CatalogueFault::SizeOutOfRange, e,
                    size + ", more than the buffer's " + std::to_string(kBufferBytes) + " bytes");
    }

    // The tests are independent, so one line can draw several findings; code 16 on an SRAM with
    // the mode change flag set gets at least two.
    void CheckDeviceCode(const ChipEntry& e) {
        const uint8_t code = e.DeviceCode;
        const std::string codeText = "device code " + std::to_string(code);
        const std::string fam = FamilyWithArticle(e.Family);
        if (code == 15 && e.Family != famMicro)
            AddChip(CatalogueFault::CodeAgainstFamily, e,
                    codeText +
                        " is handled as the flash microcontroller (modes from the programmer, option bit in "
                        "the packet), not as " +
                        fam);
        if (IsPageWriteCode(code) && e.Family != famFlash) {
            const char* page = code == 16 ? "128-byte sectors" : code == 17 ? "256-byte sectors" : "64-byte pages";
            AddChip(CatalogueFault::CodeAgainstFamily, e,
                    codeText + " is handled as flash with " + page + ", not as " + fam);
        }
        // This test and the next cover the two directions of the same disagreement, so at most one
        // of them applies to a chip.
        if (IsWordWideCode(code) && e.DataWidth <= 8)
            AddChip(CatalogueFault::CodeAgainstFamily, e,
                    codeText + " moves two bytes per address, but data width " + std::to_string(e.DataWidth) +
                        " makes the operations move one");
        if (!IsWordWideCode(code) && e.DataWidth > 8)
            AddChip(CatalogueFault::CodeAgainstFamily, e,
                    "data width " + std::to_string(e.DataWidth) +
                        " makes the operations move two bytes per address, but " + codeText + " moves one");
        if (TakesModesFromProgrammer(code) && e.OpSupportedModeChange != 0)
            AddChip(CatalogueFault::CodeAgainstFamily, e,
                    codeText +
                        " takes its modes from the programmer: a mode chosen in the dialog would go into the "
                        "packet's marks");
    }

    void CheckChipNames() {
        std::map<std::string, int> names, keys;
        for (int i = 0; i < chipCount_; ++i) {
            const ChipEntry& e = chips_[i];
            // emplace leaves an existing entry alone, so a third use of a name also points to the
            // line where it first stands.
            const auto [byName, newName] = names.emplace(e.Name, e.Line);
            if (!newName) {
                AddChip(CatalogueFault::NameTwice, e,
                        "the name stands on line " + std::to_string(byName->second) + " too", byName->second);
                // Equal names have equal keys too; going on would report the same pair a second
                // time as KeyTwice.
                continue;
            }
            // "28C256-120" and "28C256-150" both give "28C256-1". A name shorter than 8 characters
            // is its own key, as substr stops at the end.
            const auto [byKey, newKey] = keys.emplace(e.Name.substr(0, 8), e.Line);
            if (!newKey)
                AddChip(CatalogueFault::KeyTwice, e,
                        "its first 8 characters are those of line " + std::to_string(byKey->second) +
                            ": the part base reaches only that chip",
                        byKey->second);
        }
    }

    // One matching chip is enough. The search covers only the chips within the limit, so a key
    // that names a surplus chip is reported as well.
    void CheckPart(const BaseEntry& p) {
        for (int i = 0; i < chipCount_; ++i)
            if (NameMatchesKey(chips_[i].Name, p.ChipKey)) return;
        std::string detail = "key " + Quoted(p.ChipKey) + " names no chip of " + kChipListName;
        const std::string trimmed = TrimmedRight(p.ChipKey);
        // Looks for the likely cause: the key "27C64   " does not match a chip named "27C64",
        // because blanks count. The search only adds this hint to the text; the finding is made
        // either way.
        if (trimmed != p.ChipKey) {
            for (int i = 0; i < chipCount_; ++i) {
                if (chips_[i].Name == trimmed) {
                    detail += " (the blanks after " + Quoted(trimmed) + " are part of the key)";
                    break;
                }
            }
        }
        Add(CatalogueFault::KeyMatchesNoChip, kPartBaseName, p.Line, p.PartName, detail);
    }

    // The same part twice under one maker; a second maker may well make it too.
    void CheckPartNames() {
        // Keyed by the maker's name, not its group number, so a maker listed in two groups counts
        // as one. Names are trimmed here, unlike in CheckChipNames, so parts that differ only in
        // trailing blanks are the same part.
        std::map<std::pair<std::string, std::string>, int> seen;
        for (int i = 0; i < partCount_; ++i) {
            const BaseEntry& p = parts_[i];
            const auto [at, fresh] =
                seen.emplace(std::make_pair(TrimmedRight(makers_[p.MakerIndex]), TrimmedRight(p.PartName)), p.Line);
            if (!fresh)
                Add(CatalogueFault::NameTwice, kPartBaseName, p.Line, p.PartName,
                    "the part stands on line " + std::to_string(at->second) + " for the same maker too", at->second);
        }
    }

    std::unique_ptr<ChipEntry[]> chips_;
    int chipCount_ = 0;
    std::unique_ptr<BaseEntry[]> parts_;
    // Indexed directly by MakerIndex, so the names start at 1.
    std::unique_ptr<std::string[]> makers_;
    int partCount_ = 0;
    std::vector<CatalogueFinding> findings_;
};

}  // namespace

std::vector<CatalogueFinding> CheckCatalogue(std::istream* chipList, std::istream* partBase) {
    return Checker().Run(chipList, partBase);
}

std::vector<CatalogueFinding> CheckCatalogueIn(const std::filesystem::path& folder) {
    // Binary mode gives the reader the bytes as they stand, with no translation of line ends by
    // the platform.
    std::ifstream chips(folder / kChipListName, std::ios::binary);
    std::ifstream parts(folder / kPartBaseName, std::ios::binary);
    // A stream that failed to open tests false and is passed as null, which Run turns into a
    // FileMissing finding.
    std::vector<CatalogueFinding> findings = CheckCatalogue(chips ? &chips : nullptr, parts ? &parts : nullptr);
    // A file of the folder that cannot be opened says why.
    for (CatalogueFinding& f : findings)
        if (f.Kind == CatalogueFault::FileMissing)
            if (const std::string reason = UnreadableReason(folder / f.File); !reason.empty())
                f.Detail += ": " + reason;
    return findings;
}

std::string FindingText(const CatalogueFinding& f) {
    std::string text = f.File + ":";
    if (f.Line > 0) text += std::to_string(f.Line) + ":";
    text += " ";
    // Only the subject is still CP866; converting the detail as well would garble it.
    if (!f.Subject.empty()) text += Utf8FromCp866(f.Subject) + ": ";
    return text + f.Detail;
}

const char* CatalogueFaultName(CatalogueFault kind) {
    // There is no default, so a compiler can warn when a new fault kind has no name here.
    switch (kind) {
    case CatalogueFault::FileMissing: return "file-missing";
    case CatalogueFault::NoEntry: return "no-entry";
    case CatalogueFault::Unreadable: return "unreadable";
    case CatalogueFault::PastLimit: return "past-limit";
    case CatalogueFault::NameTwice: return "name-twice";
    case CatalogueFault::KeyTwice: return "key-twice";
    case CatalogueFault::FlagNotForFamily: return "flag-not-for-family";
    case CatalogueFault::ValueNotForChip: return "value-not-for-chip";
    case CatalogueFault::SizeOutOfRange: return "size-out-of-range";
    case CatalogueFault::KeyMatchesNoChip: return "key-matches-no-chip";
    case CatalogueFault::CodeAgainstFamily: return "code-against-family";
    case CatalogueFault::UnknownFamily: return "unknown-family";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}
