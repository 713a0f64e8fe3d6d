// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/result.h"

#include <nlohmann/json.hpp>

#include "text/hex_digits.h"

std::string ResultText(const OperationResult& r) {
    std::string line = r.Operation;
    if (!r.Chip.empty()) line += " " + r.Chip;
    if (r.HasRange)
        line += " " + AddressText(static_cast<uint32_t>(r.RangeStart)) + "-" +
                AddressText(static_cast<uint32_t>(r.RangeEnd));
    line += ": " + r.Detail;
    if (!r.Crc32.empty()) line += "; crc32 " + r.Crc32 + ", sha256 " + r.Sha256;
    line += "\n";
    const std::size_t listed = std::min(r.First.size(), kListedDifferences);
    for (std::size_t i = 0; i < listed; ++i) {
        const Difference& d = r.First[i];
        line += "  " + AddressText(d.Address) + ": chip " + HexDigitsAtLeast(d.Chip, 2) + ", file " +
                HexDigitsAtLeast(d.File, 2) + "\n";
    }
    if (r.Differences > static_cast<int64_t>(listed))
        line += "  ... " + std::to_string(r.Differences - static_cast<int64_t>(listed)) + " more\n";
    return line + r.Map;
}

std::string ResultJson(const OperationResult& r) {
    nlohmann::ordered_json j;
    j["operation"] = r.Operation;
    if (r.Index > 0) j["index"] = r.Index;
    j["chip"] = r.Chip.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.Chip);
    j["range"] =
        r.HasRange ? nlohmann::ordered_json::array({r.RangeStart, r.RangeEnd}) : nlohmann::ordered_json(nullptr);
    j["bytes"] = r.HasBytes ? nlohmann::ordered_json(r.Bytes) : nlohmann::ordered_json(nullptr);
    j["sum"] = r.HasSum ? nlohmann::ordered_json(r.Sum) : nlohmann::ordered_json(nullptr);
    if (r.HasFileSum) j["file_sum"] = r.FileSum;
    if (!r.Crc32.empty()) {
        j["crc32"] = r.Crc32;
        j["sha256"] = r.Sha256;
    }
    j["result"] = VerdictWord(r.Result);
    j["exit"] = ExitStatusOf(r.Result);
    j["seconds"] = static_cast<double>(static_cast<long long>(r.Seconds * 1000 + 0.5)) / 1000;
    if (!r.File.empty()) j["file"] = r.File;
    if (r.IsVerify) {
        j["differences"] = r.Differences;
        nlohmann::ordered_json first = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < r.First.size() && i < kListedDifferences; ++i)
            first.push_back({{"address", r.First[i].Address}, {"chip", r.First[i].Chip}, {"file", r.First[i].File}});
        j["first"] = first;
    }
    if (r.HasId) j["id"] = r.Id;
    if (r.SkippedChunks >= 0) j["skipped"] = r.SkippedChunks;
    if (r.Checked) j["checked"] = true;
    if (!r.MapChunks.empty())
        j["map"] = {{"first", r.RangeStart}, {"units", r.MapUnitsPerChunk}, {"chunks", r.MapChunks}};
    if (!r.Message.empty()) j["message"] = r.Message;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
