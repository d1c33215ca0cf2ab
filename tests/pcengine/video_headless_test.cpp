// The PC Engine picture end to end: the raster-split program as a ".pce"
// file run by the headless host, its picture captured to a BMP file, and the
// file read back with ImageMagick, at normal and double size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine_test_support.h"
#include "video_test_support.h"

namespace {

// The picture as 8-bit RGB triples, through ImageMagick; empty when it
// cannot be read.
std::vector<uint8_t> ReadRGB(const std::string& bmp, const std::string& raw) {
    const std::string command = "convert '" + bmp + "' -depth 8 'rgb:" + raw + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return pctest::ReadFile(raw);
}

struct HeadlessCase {
    const char* screen;
    int scale;
};

class VideoHeadless : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(VideoHeadless, CapturedPictureShowsTheRasterSplit) {
#ifndef VESK_HEADLESS_PATH
    GTEST_SKIP() << "the headless host is not built";
#else
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const HeadlessCase& c = GetParam();
    pctest::TempFolder folder;
    const std::string game = (folder.path / "split.pce").string();
    pctest::WriteFile(game, pcvtest::SplitScreenCard());
    const std::string bmp = (folder.path / "frame.bmp").string();
    const std::string command = std::string(VESK_HEADLESS_PATH) + " --frames 6 --depth 32 --screen " + c.screen +
                                " --capture 5:'" + bmp + "' --base '" + (folder.path / "split").string() + "' '" +
                                game + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    const std::vector<uint8_t> rgb = ReadRGB(bmp, (folder.path / "frame.rgb").string());
    const int width = 256 * c.scale;
    const int height = 239 * c.scale;
    ASSERT_EQ(static_cast<size_t>(width) * height * 3, rgb.size()) << "a 256 x 239 picture";
    // 3-bit components at the top of 8-bit ones: 7 -> 224.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int row = y / c.scale;
            const int column = x / c.scale;
            const int shift = row <= 100 ? 0 : 4;
            const bool red = ((column + shift) % 8) < 4;
            const uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (pixel[0] != (red ? 224 : 0) || pixel[1] != (red ? 0 : 224) || pixel[2] != 0) ++wrong;
        }
    EXPECT_EQ(0, wrong);
#endif
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoHeadless,
                         ::testing::Values(HeadlessCase{"1x", 1}, HeadlessCase{"2x", 2}),
                         [](const ::testing::TestParamInfo<HeadlessCase>& param) {
                             return std::string("Scale") + std::to_string(param.param.scale);
                         });

}  // namespace
