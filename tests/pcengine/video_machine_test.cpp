// The display inside the running machine: a HuCard program sets up the
// palette, a tile and the map through the I/O page and the direct stores,
// reads video RAM back, and splits the screen with a raster interrupt whose
// handler moves the X scroll; the vertical-blank interrupt counts frames.
// The picture taken in the frame call-back shows the split on the right line.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "machine_test_support.h"
#include "video_test_support.h"

namespace {

using namespace pcengine;
using pcvtest::Host32;
using pcvtest::SplitScreenCard;

TEST(VideoMachine, RasterSplitAndVerticalBlankFromAProgram) {
    std::vector<uint32_t> pixels(256 * 240, 0x12345678);
    EmuScreen screen{pixels.data(), 256, 240, 256 * 4, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0};
    int drawn = -2;
    ASSERT_EQ(0, pctest::WithMemoryGame(SplitScreenCard(), [&] {
        SkipFrames = 0;
        ASSERT_EQ(0, PCEngine_Init());
        pctest::RunFrames(4, [&](int frame) {
            if (frame == 4) drawn = PCEngine_MakeImage(&screen);
        });
        EXPECT_EQ(0xF0, PCEngine_RAMBank[0x10]);
        EXPECT_EQ(0x0F, PCEngine_RAMBank[0x11]);
        EXPECT_GE(PCEngine_RAMBank[0], 3) << "vertical-blank interrupts counted";
        EXPECT_EQ(256, ScreenWidth);
        EXPECT_EQ(239, ScreenHeight);
        PCEngine_Trash();
    }));
    ASSERT_EQ(0, drawn);
    const uint32_t red = Host32(0x038);
    const uint32_t green = Host32(0x1C0);
    for (int y = 0; y < 239; ++y) {
        const int shift = y <= 100 ? 0 : 4;
        for (int x = 0; x < 256; ++x) {
            const uint32_t want = ((x + shift) % 8) < 4 ? red : green;
            ASSERT_EQ(want, pixels[static_cast<size_t>(y) * 256 + x]) << x << ", " << y;
        }
    }
    EXPECT_EQ(0x12345678u, pixels[239 * 256]) << "the 240th row is not part of a 239-line picture";
}

}  // namespace
