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

std::vector<uint8_t> SplitScreenCard() {
    std::vector<uint8_t> card = pctest::BuildCard(8);
    const std::vector<std::vector<uint8_t>> parts = {
        {0x78, 0xD8},                                     // SEI / CLD
        // Palette entry 0 blue, 0x11 red, 0x12 green (address steps after
        // each high byte).
        {0xA9, 0x00, 0x8D, 0x03, 0x04, 0x8D, 0x02, 0x04},  // LDA #0 / STA $0403 / STA $0402
        {0xA9, 0x07, 0x8D, 0x04, 0x04, 0x9C, 0x05, 0x04},  // LDA #7 / STA $0404 / STZ $0405
        {0xA9, 0x11, 0x8D, 0x02, 0x04},                    // LDA #$11 / STA $0402
        {0xA9, 0x38, 0x8D, 0x04, 0x04, 0x9C, 0x05, 0x04},  // LDA #$38 / STA $0404 / STZ $0405
        {0xA9, 0xC0, 0x8D, 0x04, 0x04, 0xA9, 0x01, 0x8D, 0x05, 0x04},   // LDA #$C0 / STA / LDA #1 / STA
        {0x03, 0x09, 0x13, 0x10, 0x23, 0x00},             // MWR: 64 x 32
        // Tile 0x100: every row colours 1 1 1 1 2 2 2 2.
        {0x03, 0x00, 0x13, 0x00, 0x23, 0x10, 0x03, 0x02},   // MAWR $1000, data
        {0xA2, 0x08, 0x13, 0xF0, 0x23, 0x0F, 0xCA, 0xD0, 0xF9},   // LDX #8 / ST1 #$F0 / ST2 #$0F / DEX / BNE
        {0xA2, 0x08, 0x13, 0x00, 0x23, 0x00, 0xCA, 0xD0, 0xF9},   // LDX #8 / ST1 #0 / ST2 #0 / DEX / BNE
        // Read the tile's first word back into $2010-$2011.
        {0x03, 0x01, 0x13, 0x00, 0x23, 0x10, 0x03, 0x02},   // MARR $1000, data
        {0xAD, 0x02, 0x00, 0x8D, 0x10, 0x20, 0xAD, 0x03, 0x00, 0x8D, 0x11, 0x20},
        // The map: 2,048 words of tile 0x100, palette 1.
        {0x03, 0x00, 0x13, 0x00, 0x23, 0x00, 0x03, 0x02},
        {0xA0, 0x08, 0xA2, 0x00, 0x13, 0x00, 0x23, 0x11, 0xCA, 0xD0, 0xF9, 0x88, 0xD0, 0xF4},
        {0x03, 0x0B, 0x13, 0x1F, 0x23, 0x00},             // HDR: 256 wide
        {0x03, 0x0D, 0x13, 0xEF, 0x23, 0x00},             // VDW: 239 lines
        {0x03, 0x06, 0x13, 0xA4, 0x23, 0x00},             // RCR 164: line 163, picture row 100
        {0x03, 0x05, 0x13, 0x8C, 0x23, 0x00},             // CR: background, raster and vblank interrupts
        {0xA9, 0x05, 0x8D, 0x02, 0x14},                    // only IRQ1 unmasked
        {0x58, 0x80, 0xFE},                                // CLI / BRA *
    };
    size_t at = 0;
    for (const auto& part : parts)
        for (uint8_t byte : part) card[at++] = byte;
    // IRQ1 at $E200: the status read acknowledges; vertical blank counts in
    // $2000 and puts X scroll 0 back, the raster compare sets X scroll 4.
    const std::vector<uint8_t> handler = {
        0x48,                     // E200 PHA
        0xAD, 0x00, 0x00,         // E201 LDA $0000
        0x29, 0x20,               // E204 AND #$20
        0xF0, 0x0B,               // E206 BEQ E213
        0xEE, 0x00, 0x20,         // E208 INC $2000
        0x03, 0x07, 0x13, 0x00, 0x23, 0x00,   // E20B BXR 0
        0x80, 0x06,               // E211 BRA E219
        0x03, 0x07, 0x13, 0x04, 0x23, 0x00,   // E213 BXR 4
        0x68,                     // E219 PLA
        0x40,                     // E21A RTI
    };
    at = 0x200;
    for (uint8_t byte : handler) card[at++] = byte;
    pctest::PutVector(card, 0xFFF8, 0xE200);
    return card;
}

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
