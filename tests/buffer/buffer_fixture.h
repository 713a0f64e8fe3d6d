// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh, empty buffer and a scratch folder for each test of the buffer and
// its files; the page limit is put back after every test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "buffer/page_buffer.h"
#include "core/unit.h"
#include "support/test_unit.h"

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

inline void WriteFileBytes(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline void WriteFileBytes(const std::string& path, const Bytes& data) {
    WriteFileBytes(path, std::string(data.begin(), data.end()));
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadFileText(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyPageBuffer(TestUnit);
        CreatePageBuffer(TestUnit);
        SetPageLimit(TestUnit, kDefaultPageLimit);
        TestUnit.BufferLength = 0;
        TestUnit.LastChunkLen = 0;
        TestUnit.RunningSum = 0;
        TestUnit.FileOffset = 0;
        TestUnit.OpStatus = 0;
        TestUnit.InputFileName.clear();
        TestUnit.OutputFileName.clear();
        TestUnit.MessageText.clear();
        char pattern[] = "/tmp/vertan-buffer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }

    void TearDown() override {
        SetPageLimit(TestUnit, kDefaultPageLimit);
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }

    std::string PathOf(const std::string& name) const { return Dir + "/" + name; }

    PageCollection& Pages() { return *TestUnit.BufferPages; }

    // Every byte of every page, in order.
    Bytes PageBytes() {
        Bytes out;
        for (int i = 0; i < Pages().Count(); ++i) out.insert(out.end(), Pages().At(i), Pages().At(i) + kPageSize);
        return out;
    }

    // Puts `data` into the buffer as a binary load leaves it.
    void FillBuffer(const Bytes& data) {
        Pages().FreeAll();
        for (std::size_t at = 0; at < data.size(); at += kPageSize) {
            uint8_t* page = Pages().AppendPage();
            const std::size_t n = std::min<std::size_t>(kPageSize, data.size() - at);
            std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n), page);
            TestUnit.LastChunkLen = static_cast<uint16_t>(n);
        }
        if (data.empty()) TestUnit.LastChunkLen = 0;
        TestUnit.BufferLength = static_cast<int32_t>(data.size());
    }

    // Files in the scratch folder other than the ones named.
    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Dir;
};

// Sum modulo 65536, as the buffer sum is kept.
inline uint16_t Sum16(const Bytes& data, std::size_t n) {
    uint32_t s = 0;
    for (std::size_t i = 0; i < n && i < data.size(); ++i) s += data[i];
    return static_cast<uint16_t>(s);
}

// Makes every write past `bytes` bytes of a file fail, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        OldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit lowered = Old;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Old{};
    sighandler_t OldHandler;
};
