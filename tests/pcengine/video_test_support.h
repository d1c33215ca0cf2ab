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

}  // namespace pcvtest
