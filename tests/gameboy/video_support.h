// A bench for the LCD controller on its own: video RAM, work RAM and a flat
// 64 KB memory put into the machine's page map by hand, the LCD stepped
// slice by slice, tiles and maps written from colour numbers, and pictures
// taken through GAMEBOY_MakeImage. The golden pictures of the tests are
// computed pixel by pixel from the test's own tile data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gameboy_internal.h"
#include "vesk/emulator.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

namespace gbvideo {

using namespace gameboy;

class VideoBench : public ::testing::Test {
protected:
    void SetUp() override { Build(0); }
    void TearDown() override {
        GAMEBOY_TrashVideo();
        for (uint8_t*& page : GAMEBOY_MemoryMap) page = nullptr;
        GAMEBOY_VRAM[0] = GAMEBOY_VRAM[1] = nullptr;
        InternalRAM = nullptr;
        GAMEBOY_EmulationMode = 0;
        SkipFrames = 0;
    }

    // A fresh controller in `mode` (ModeColour, ModeGrey bits).
    void Build(int mode) {
        GAMEBOY_TrashVideo();
        GAMEBOY_EmulationMode = mode;
        SkipFrames = 0;
        vram[0].assign(VRAMBankSize, 0xEE);
        vram[1].assign(VRAMBankSize, 0xEE);
        work.assign(InternalRAMSize, 0);
        flat.assign(0x10000, 0);
        for (size_t i = 0; i < flat.size(); i++) flat[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        GAMEBOY_VRAM[0] = vram[0].data();
        GAMEBOY_VRAM[1] = vram[1].data();
        InternalRAM = work.data();
        for (int page = 0; page < PageCount; page++) GAMEBOY_MemoryMap[page] = flat.data() + page * PageSize;
        GAMEBOY_MemoryMap[8] = vram[0].data();
        GAMEBOY_MemoryMap[9] = vram[0].data() + PageSize;
        GAMEBOY_MemoryMap[12] = work.data();
        GAMEBOY_MemoryMap[13] = work.data() + PageSize;
        GAMEBOY_MemoryMap[14] = work.data() + 8 * PageSize;
        GAMEBOY_MemoryMap[15] = work.data() + 9 * PageSize;
        ASSERT_EQ(GAMEBOY_InitVideo(), 0);
        EXPECT_EQ(vram[0][0x1234], 0) << "init clears video RAM";
        EXPECT_EQ(vram[1][0x1FFF], 0);
    }

    // ---- Time --------------------------------------------------------------------
    // One slice: the LCD source, then the vertical-blank source. Bit 1 of the
    // result: an LCD status request; bit 0: a vertical-blank request.
    static int Slice() {
        int result = 0;
        if (GAMEBOY_LCDInterrupt() != 0) result |= 2;
        if (GAMEBOY_VDispInterrupt() != 0) result |= 1;
        return result;
    }
    static int Line() { return LCDRegister[RegisterLine]; }
    static int Mode() { return LCDRegister[RegisterStatus] & 3; }
    // Runs slices until the LCD is at `line`, `tick` (at most two frames).
    static void RunTo(int line, int tick) {
        for (int i = 0; i < 2 * 154 * 12; i++) {
            if (Line() == line && RasterTickCount == tick) return;
            (void)Slice();
        }
        ADD_FAILURE() << "line " << line << " tick " << tick << " never reached";
    }
    // Starts a frame: the next slice is line 0, tick 0 with its frame-start work.
    static void StartFrame() {
        GAMEBOY_WriteVideo(0xFF44, 0);
        (void)Slice();
    }
    // To the hand-over of the frame (line 144, tick 2).
    static void FinishFrame() { RunTo(144, 2); }

    // ---- Video RAM -----------------------------------------------------------------
    // Tile `index` at VRAM offset `offset` (0x0000-0x17FF), from 8 rows of 8
    // colour numbers.
    void SetTile(int bank, uint32_t offset, const uint8_t colours[8][8]) {
        for (int row = 0; row < 8; row++) {
            uint8_t lo = 0;
            uint8_t hi = 0;
            for (int x = 0; x < 8; x++) {
                lo = static_cast<uint8_t>(lo | ((colours[row][x] & 1) << (7 - x)));
                hi = static_cast<uint8_t>(hi | (((colours[row][x] >> 1) & 1) << (7 - x)));
            }
            vram[bank][offset + 2 * row] = lo;
            vram[bank][offset + 2 * row + 1] = hi;
        }
    }
    // Colour number of pixel (x, y) of the tile at `offset`, read back from
    // the bytes as the hardware lays them out.
    int TilePixel(int bank, uint32_t offset, int x, int y) const {
        const uint8_t lo = vram[bank][(offset + 2 * y) & 0x1FFF];
        const uint8_t hi = vram[bank][(offset + 2 * y + 1) & 0x1FFF];
        return ((lo >> (7 - x)) & 1) | (((hi >> (7 - x)) & 1) << 1);
    }
    // Fills every tile 0-383 of `bank` with a pattern of its own.
    void FillTiles(int bank, uint32_t seed) {
        uint32_t state = seed;
        for (uint32_t i = 0; i < 0x1800; i++) {
            state = state * 1103515245u + 12345u;
            vram[bank][i] = static_cast<uint8_t>(state >> 16);
        }
    }
    void FillMap(int bank, uint32_t mapOffset, uint32_t seed) {
        uint32_t state = seed;
        for (uint32_t i = 0; i < 1024; i++) {
            state = state * 1103515245u + 12345u;
            vram[bank][mapOffset + i] = static_cast<uint8_t>(state >> 16);
        }
    }
    // VRAM offset of BG/window tile t under the LCD control value.
    static uint32_t BGTile(uint8_t control, uint8_t t) {
        if ((control & 0x10) != 0) return 16u * t;
        return t < 128 ? 0x1000u + 16u * t : 0x0800u + 16u * (t - 128u);
    }

    // ---- Pictures --------------------------------------------------------------------
    // The picture at 8 bits (palette base 0) or at 16 bits with masks that
    // give back the 15-bit colour itself.
    std::vector<uint32_t> Picture(int bitsPerPixel = 8, uint32_t red = 0x001F, uint32_t green = 0x03E0,
                                  uint32_t blue = 0x7C00, int paletteBase = 0) {
        std::vector<uint8_t> pixels(static_cast<size_t>(VisibleWidth) * VisibleHeight * 4, 0);
        EmuScreen screen{};
        screen.pixels = pixels.data();
        screen.width = VisibleWidth;
        screen.height = VisibleHeight;
        screen.pitch = VisibleWidth * bitsPerPixel / 8;
        screen.bitsPerPixel = bitsPerPixel;
        screen.paletteBase = paletteBase;
        screen.redMask = red;
        screen.greenMask = green;
        screen.blueMask = blue;
        lastImageResult = GAMEBOY_MakeImage(&screen);
        std::vector<uint32_t> result(static_cast<size_t>(VisibleWidth) * VisibleHeight);
        const int bytes = bitsPerPixel / 8;
        for (size_t i = 0; i < result.size(); i++) {
            uint32_t value = 0;
            for (int b = 0; b < bytes; b++) value |= static_cast<uint32_t>(pixels[i * bytes + b]) << (8 * b);
            result[i] = value;
        }
        return result;
    }
    // Cube index of the monochrome shades (green set, grey set).
    static uint32_t ShadeIndex(int shade, bool grey = false) {
        constexpr uint32_t green[4] = {4 + 6 * 5 + 36 * 3, 2 + 6 * 3 + 36 * 2, 1 + 6 * 2 + 36 * 1, 0};
        constexpr uint32_t greys[4] = {5 + 6 * 5 + 36 * 5, 3 + 6 * 3 + 36 * 3, 2 + 6 * 2 + 36 * 2, 0};
        return grey ? greys[shade] : green[shade];
    }
    // Compares a picture with golden(x, y); reports the first few differences.
    template <typename Golden>
    static int CountDifferences(const std::vector<uint32_t>& picture, Golden&& golden, const std::string& what) {
        int differences = 0;
        for (int y = 0; y < VisibleHeight; y++) {
            for (int x = 0; x < VisibleWidth; x++) {
                const uint32_t expected = golden(x, y);
                const uint32_t got = picture[static_cast<size_t>(y) * VisibleWidth + x];
                if (got != expected) {
                    if (differences < 5) {
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << got << ", expected "
                                      << expected;
                    }
                    differences++;
                }
            }
        }
        return differences;
    }

    std::vector<uint8_t> vram[2];
    std::vector<uint8_t> work;
    std::vector<uint8_t> flat;
    int lastImageResult = 0;
};

}  // namespace gbvideo
