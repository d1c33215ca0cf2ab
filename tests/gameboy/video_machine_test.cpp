// The LCD inside the whole machine: a program writes a tile, the map, the
// palettes and LCD control through the processor, and the picture the core
// hands to the host is checked pixel by pixel, monochrome and colour, with
// frame skipping and with the LCD turned off by the program.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gameboy_internal.h"
#include "gameboy_test_support.h"
#include "vesk/emulator.h"

namespace {

// 8 bits per pixel, palette base 0.
struct HostPicture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(160 * 144, 0xEE);
    EmuScreen screen{pixels.data(), 160, 144, 160, 8, 0, 0, 0, 0, 0};
};

// Tile 1 all colour 3 at 0x8010, map cell (0, 0) = tile 1, BGP 0xE4, then
// LCD control `control`, then wait.
std::vector<uint8_t> TileProgram(uint8_t control) {
    return {
        0x21, 0x10, 0x80,   // LD HL,8010
        0x3E, 0xFF,         // LD A,FF
        0x06, 0x10,         // LD B,16
        0x22,               // loop: LD (HL+),A
        0x05,               // DEC B
        0x20, 0xFC,         // JR NZ,loop
        0x3E, 0x01,         // LD A,1
        0xEA, 0x00, 0x98,   // LD (9800),A
        0x3E, 0xE4,         // LD A,E4
        0xE0, 0x47,         // LDH (47),A
        0x3E, control,      // LD A,control
        0xE0, 0x40,         // LDH (40),A
        0x18, 0xFE,         // JR -2
    };
}

int Differences(const HostPicture& picture, uint8_t inside, uint8_t outside) {
    int differences = 0;
    for (int y = 0; y < 144; y++) {
        for (int x = 0; x < 160; x++) {
            const uint8_t expected = x < 8 && y < 8 ? inside : outside;
            if (picture.pixels[static_cast<size_t>(y) * 160 + x] != expected) differences++;
        }
    }
    return differences;
}

TEST(GameBoyPicture, MonochromeFrameFromAProgram) {
    HostPicture picture;
    int drawn = 0;
    const int result = gbtest::RunMemoryImage(gbtest::Program(TileProgram(0x91)), [&](int frame) {
        if (MakeImage(&picture.screen) == 0) drawn++;
        return frame < 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(gbtest::LastWidth(), 160);
    EXPECT_EQ(gbtest::LastHeight(), 144);
    // Shade 3 is black (cube 0); shade 0 of the green set is levels 4, 5, 3.
    EXPECT_EQ(Differences(picture, 0, 4 + 6 * 5 + 36 * 3), 0);
}

TEST(GameBoyPicture, ColourFrameUsesTheDefaultGreys) {
    HostPicture picture;
    gbtest::ImageSpec header;
    header.colour = 0x80;
    const int result = gbtest::RunMemoryImage(gbtest::Program(TileProgram(0x91), header), [&](int frame) {
        (void)MakeImage(&picture.screen);
        return frame < 3;
    });
    EXPECT_EQ(result, 0);
    ASSERT_NE(gameboy::GAMEBOY_EmulationMode & gameboy::ModeColour, 0) << "the header asked for colour";
    // Colour 3 = 0x2108 (components 8: level 1), colour 0 = 0x7FFF (level 5).
    EXPECT_EQ(Differences(picture, 1 + 6 + 36, 215), 0);
}

TEST(GameBoyPicture, FrameSkipConvertsOneFrameInThree) {
    HostPicture picture;
    std::vector<int> results;
    SetParameter(ParameterSkipFrames, 2);
    const int result = gbtest::RunMemoryImage(gbtest::Program(TileProgram(0x91)), [&](int frame) {
        results.push_back(MakeImage(&picture.screen));
        return frame < 6;
    });
    SetParameter(ParameterSkipFrames, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, -1, -1, 0}));
    EXPECT_EQ(Differences(picture, 0, 4 + 6 * 5 + 36 * 3), 0);
}

TEST(GameBoyPicture, LCDTurnedOffByTheProgramGivesABlankPicture) {
    HostPicture picture;
    const int result = gbtest::RunMemoryImage(gbtest::Program(TileProgram(0x11)), [&](int frame) {
        (void)MakeImage(&picture.screen);
        return frame < 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gbtest::FrameNumber(), 3) << "frames still pass with the LCD off";
    const uint8_t shade0 = 4 + 6 * 5 + 36 * 3;
    EXPECT_EQ(Differences(picture, shade0, shade0), 0);
}

}  // namespace
