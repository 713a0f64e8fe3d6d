// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML report in a real browser: headless chromium loads the page from
// its file, and the test reads back the document it built (the charts'
// elements are there, the hostile texts stayed text) and the picture it
// drew (the charts' colours are on the screen, the page is not blank). The
// page and its picture stay in the build folder for whoever wants to look.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "report_rows.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

using namespace report_rows;

std::string FindChromium() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string file = dir + "/" + name;
            if (::access(file.c_str(), X_OK) == 0) return file;
        }
    return {};
}

// Two days of a line with two stations of two units, and a second job whose
// texts are hostile.
std::vector<ChipRecord> Rows() {
    std::vector<ChipRecord> rows;
    std::uint64_t serial = 5000;
    for (int i = 0; i < 160; ++i) {
        const std::string result = i % 11 == 3 ? "differs" : i % 17 == 5 ? "write-error" : "ok";
        const std::int64_t start = (i / 8) * 2 * kHour + (i % 8) * 7 * 60 * kSecond;  // 20 busy hours of 40
        rows.push_back(Chip("27C512 firmware 2.1", result, start, (11 + i % 4) * kSecond, i % 2 ? "bench-2" : "bench-1",
                            i % 4 < 2 ? "/dev/ttyUSB0" : "/dev/ttyUSB1", serial++,
                            result == "ok" ? "used" : "discarded"));
        rows.back().Index = i + 1;
    }
    rows.push_back(
        Chip("27C512 firmware 2.1", "ok", 41 * kHour, std::nullopt, "bench-1", "/dev/ttyUSB0", serial, "interrupted"));
    rows.back().Index = 161;
    const std::string hostile = "<script>document.title='owned'</script>\"a\",b\nc";
    for (int i = 0; i < 3; ++i) {
        rows.push_back(Chip(hostile, i ? "ok" : "differs", i * kHour, 9 * kSecond, hostile, hostile));
        rows.back().Message = hostile;
    }
    return rows;
}

std::size_t Count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

bool ReadPng(const std::string& file, Picture* picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    picture->width = image.width;
    picture->height = image.height;
    picture->rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, picture->rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Pixels within a few steps of a colour, as the charts' style gives it.
std::size_t PixelsOf(const Picture& p, unsigned rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        if (std::abs(p.rgba[i] - r) <= 6 && std::abs(p.rgba[i + 1] - g) <= 6 && std::abs(p.rgba[i + 2] - b) <= 6) ++n;
    return n;
}

TEST(HtmlBrowser, ChromiumRendersThePageAndItsCharts) {
    const std::string chromium = FindChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";

    ScratchDir scratch;
    const std::filesystem::path keep = std::filesystem::path(VERTAN_BINARY_DIR) / "tests";
    const std::string page = (keep / "report_page.html").string();
    const std::string shot = (keep / "report_page.png").string();
    std::filesystem::remove(shot);
    {
        std::ofstream out(page, std::ios::binary);
        WriteReport(Rows(), ReportOptions{"html", true}, out);
        ASSERT_TRUE(out.good());
    }
    // Its own profile in the scratch folder; root needs --no-sandbox.
    const std::vector<std::string> common{
        "--headless",     "--no-sandbox",         "--disable-gpu",
        "--no-first-run", "--disable-extensions", "--user-data-dir=" + (scratch.Path() / "profile").string()};
    ChildProcess::Options env;
    env.Env = {"HOME=" + scratch.Path().string()};

    std::vector<std::string> dumpArgs = common;
    dumpArgs.insert(dumpArgs.end(), {"--dump-dom", "file://" + page});
    const ChildResult dom = RunChild(chromium, dumpArgs, {}, env);
    ASSERT_EQ(dom.Status, 0) << dom.Err;
    // The document chromium built: a chart of hours and two of groups per
    // job, with their marks; the hostile texts are text, not elements.
    EXPECT_EQ(Count(dom.Out, "<svg class=\"chart hours\""), 2u);
    EXPECT_EQ(Count(dom.Out, "<svg class=\"chart groups\""), 4u);
    EXPECT_EQ(Count(dom.Out, "<rect class=\"bar\""), 20u + 3u);  // the busy hours of each job
    EXPECT_EQ(Count(dom.Out, "<circle class=\"point\""), 20u + 3u);
    EXPECT_EQ(Count(dom.Out, "<polyline class=\"yield\""), 2u);
    EXPECT_GE(Count(dom.Out, "<rect class=\"failed\""), 6u + 2u);
    EXPECT_GE(Count(dom.Out, "<rect class=\"interrupted\""), 2u);
    EXPECT_EQ(Count(dom.Out, "<tr class=\"device\">"), 164u);
    EXPECT_EQ(Count(dom.Out, "<script"), 0u);
    EXPECT_NE(dom.Out.find("<title>Production report</title>"), std::string::npos) << "the title is not 'owned'";
    EXPECT_NE(dom.Out.find("&lt;script&gt;document.title="), std::string::npos);

    std::vector<std::string> shotArgs = common;
    shotArgs.insert(shotArgs.end(),
                    {"--hide-scrollbars", "--window-size=1000,1400", "--screenshot=" + shot, "file://" + page});
    const ChildResult drawn = RunChild(chromium, shotArgs, {}, env);
    ASSERT_EQ(drawn.Status, 0) << drawn.Err;
    Picture picture;
    ASSERT_TRUE(ReadPng(shot, &picture)) << shot;
    EXPECT_EQ(picture.width, 1000u);
    EXPECT_EQ(picture.height, 1400u);
    std::size_t white = PixelsOf(picture, 0xFFFFFF);
    const std::size_t all = std::size_t{picture.width} * picture.height;
    EXPECT_LT(white, all * 95 / 100) << "the page is (nearly) blank";
    // The first job's charts are within the first 1400 pixels: bars, the
    // yield line and the passed and failed parts, in the style's colours.
    EXPECT_GT(PixelsOf(picture, 0x4a78b5), 2000u) << "chip bars";
    EXPECT_GT(PixelsOf(picture, 0xe08a1e), 300u) << "yield line and points";
    EXPECT_GT(PixelsOf(picture, 0x3d8b3d), 5000u) << "passed";
    EXPECT_GT(PixelsOf(picture, 0xc62828), 200u) << "failed";
}

}  // namespace
