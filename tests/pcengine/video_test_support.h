// Helpers of the PC Engine display tests: the display controller and colour
// encoder built on their own (no processor), driven through their ports as a
// program would, frames stepped line by line as the machine's line counter
// does, and the test's own model of tiles, sprite cells and 9-bit colours to
// compute the expected picture from.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine_test_support.h"
#include "pcvideo.h"
#include "vesk/emulator.h"
#include "vesk/machines.h"

namespace pcvtest {

using namespace pcengine;

// Display controller ports and colour encoder registers, as the I/O page
// decoder hands them on.
inline void Port(uint32_t port, uint32_t value) { PCEngine_WriteHuC6270(port, value); }
inline int ReadPort(uint32_t port) { return PCEngine_ReadHuC6270(port); }
inline void SelectRegister(int reg) { Port(0, static_cast<uint32_t>(reg)); }
inline void SetRegister(int reg, uint32_t value) {
    SelectRegister(reg);
    Port(2, value & 0xFF);
    Port(3, (value >> 8) & 0xFF);
}
inline void PokeVRAM(uint32_t address, const std::vector<uint16_t>& words) {
    SetRegister(0, address);
    SelectRegister(2);
    for (uint16_t word : words) {
        Port(2, word & 0xFF);
        Port(3, word >> 8);
    }
}
inline void PokeVRAM(uint32_t address, uint16_t word) { PokeVRAM(address, std::vector<uint16_t>{word}); }
// A VRAM-VRAM transfer of `words` words upwards (it runs when the length's
// high byte is written).
inline void TransferVRAM(uint32_t source, uint32_t destination, uint32_t words) {
    SetRegister(15, 0);
    SetRegister(16, source);
    SetRegister(17, destination);
    SetRegister(18, words - 1);
}
inline void SetColour(int entry, uint32_t colour) {
    PCEngine_WriteHuC6260(2, static_cast<uint32_t>(entry) & 0xFF);
    PCEngine_WriteHuC6260(3, static_cast<uint32_t>(entry) >> 8);
    PCEngine_WriteHuC6260(4, colour & 0xFF);
    PCEngine_WriteHuC6260(5, (colour >> 8) & 1);
}

// 9-bit colour from 3-bit components (blue bits 0-2, red 3-5, green 6-8).
constexpr uint32_t Colour9(uint32_t red, uint32_t green, uint32_t blue) { return blue | (red << 3) | (green << 6); }

// A 32-bit screen with 8-8-8 masks: a 3-bit component lands on its byte's top
// three bits, so component c shows as c << 5 in its byte.
constexpr uint32_t Host32(uint32_t colour) {
    return (((colour >> 3) & 7) << 21) | (((colour >> 6) & 7) << 13) | ((colour & 7) << 5);
}

// An 8 x 8 tile as colour numbers, in the display controller's planar form:
// word y planes 0/1 of row y, word y + 8 planes 2/3.
using TilePixels = std::array<std::array<uint8_t, 8>, 8>;
inline std::vector<uint16_t> EncodeTile(const TilePixels& pixels) {
    std::vector<uint16_t> words(16, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int c = pixels[y][x];
            const int bit = 7 - x;
            words[y] = static_cast<uint16_t>(words[y] | ((c & 1) << bit) | (((c >> 1) & 1) << (8 + bit)));
            words[y + 8] = static_cast<uint16_t>(words[y + 8] | (((c >> 2) & 1) << bit) | (((c >> 3) & 1) << (8 + bit)));
        }
    return words;
}

// A 16 x 16 sprite cell as colour numbers: 64 words, plane p of row m at
// word 16 p + m, pixel i in bit 15 - i.
using CellPixels = std::array<std::array<uint8_t, 16>, 16>;
inline std::vector<uint16_t> EncodeCell(const CellPixels& pixels) {
    std::vector<uint16_t> words(64, 0);
    for (int m = 0; m < 16; ++m)
        for (int i = 0; i < 16; ++i)
            for (int p = 0; p < 4; ++p)
                if ((pixels[m][i] >> p) & 1) words[16 * p + m] = static_cast<uint16_t>(words[16 * p + m] | (1 << (15 - i)));
    return words;
}

// Built display alone; SkipFrames 0. Trashed after each test.
class VideoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SkipFrames = 0;
        KeyBreak = 0;
        ASSERT_EQ(0, PCEngine_InitVideo());
    }
    void TearDown() override {
        PCEngine_TrashVideo();
        SkipFrames = 0;
    }

    // Lines first..last of the line counter (1-319).
    static int Lines(int first, int last) {
        int requests = 0;
        for (int line = first; line <= last; ++line)
            if (PCEngine_RasterInterrupt(line) != 0) ++requests;
        return requests;
    }
    // One whole frame from line 1 to the vertical blank, with the picture
    // taken where the frame call-back takes it (before the vertical-blank
    // step). The picture call's result.
    static int Frame(EmuScreen* screen) {
        Lines(1, 319);
        const int result = screen != nullptr ? PCEngine_MakeImage(screen) : 0;
        (void)PCEngine_VDispInterrupt();
        return result;
    }

    // A 32-bit picture of the display size, 8-8-8 masks.
    struct Picture {
        std::vector<uint32_t> pixels;
        EmuScreen screen{};
        Picture(int width, int height) : pixels(static_cast<size_t>(width) * height, 0xDEADBEEF) {
            screen = EmuScreen{pixels.data(), width, height, width * 4, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0};
        }
        uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * screen.width + x]; }
    };
};

// A HuCard program that sets up the palette (entry 0 blue, 0x11 red, 0x12
// green), tile 0x100 (every row colours 1 1 1 1 2 2 2 2) and a map of it in
// palette 1 through the I/O page and the direct stores, reads the tile's
// first word back into $2010-$2011, and runs a 256 x 239 picture with a
// raster interrupt at picture row 100 whose handler sets X scroll 4; the
// vertical-blank handler counts frames in $2000 and puts X scroll 0 back.
inline std::vector<uint8_t> SplitScreenCard() {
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

}  // namespace pcvtest
