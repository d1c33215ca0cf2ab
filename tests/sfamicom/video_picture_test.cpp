// The picture: background layer 1 and 8x8 sprites drawn line by line,
// compared pixel for pixel with a picture this test computes from its own
// tile pixels, map, sprite table and palette (encoded into VRAM in the
// planar 16-colour format and written through the ports). Also: lines are
// drawn with the registers of their tick, nothing is drawn in a frame that
// will be dropped, and the conversion's colours at 8 and 16 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_support.h"

using namespace sfamicom;
using sftest::Read;
using sftest::Write;
using sftest::WriteWord;

namespace {

// ---- The test's own picture data ---------------------------------------------------
constexpr uint16_t MapWord = 0x2000;        // 0x2107 = 0x20
constexpr uint16_t BGTileWord = 0x1000;     // 0x210B = 0x01
constexpr uint32_t SpriteTableByte = 0x8000;              // 0x2101 bits 0-1 = 2
constexpr uint32_t SecondSpriteTableByte = 0xC000;        // + 0x2000 + select 1 (0x2000)
constexpr int BGTiles = 64;
constexpr int SpriteTiles = 16;

// Pixel (0-15) of background tile `tile`, row, column; zeros included.
int BGPixel(int tile, int row, int col) { return (tile * 7 + row * 3 + col * 5 + row * col) % 16; }

// Pixel of sprite tile `tile` in table 0 or 1; 0 is transparent.
int SpritePixel(int table, int tile, int row, int col) {
    if (tile == 0 && table == 0) return 0;   // the tile of the unused entries
    if ((tile + table * 5 + row + col * 3) % 5 == 0) return 0;
    return (tile * 3 + row + col + table) % 15 + 1;
}

uint16_t MapEntry(int row, int col) {
    const int tile = ((row * 64 + col) * 13) % BGTiles;
    const int palette = (row + col * 3) % 8;
    const int priority = (row + col) % 5 == 0 ? 0x2000 : 0;   // not drawn differently
    return static_cast<uint16_t>(tile | (palette << 10) | priority);
}

uint16_t PaletteColour(int index) { return static_cast<uint16_t>((index * 37 + 11) * 131 & 0x7FFF); }

struct Sprite {
    int x, y, tile, attributes;
};

// Planar 16-colour rows: the byte pair of planes 0/1 at +0/+1, of planes 2/3
// at +16/+17, bit 7 the leftmost pixel.
void PutTileRow(std::vector<uint8_t>& vram, uint32_t address, const int pixels[8]) {
    uint8_t planes[4] = {0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        for (int p = 0; p < 4; ++p) {
            if ((pixels[k] >> p) & 1) planes[p] |= static_cast<uint8_t>(0x80 >> k);
        }
    }
    vram[address & 0xFFFF] = planes[0];
    vram[(address + 1) & 0xFFFF] = planes[1];
    vram[(address + 16) & 0xFFFF] = planes[2];
    vram[(address + 17) & 0xFFFF] = planes[3];
}

std::vector<uint8_t> BuildVRAM() {
    std::vector<uint8_t> vram(0x10000, 0);
    int row[8];
    for (int tile = 0; tile < BGTiles; ++tile) {
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) row[c] = BGPixel(tile, r, c);
            PutTileRow(vram, BGTileWord * 2u + tile * 32u + r * 2u, row);
        }
    }
    for (int table = 0; table < 2; ++table) {
        for (int tile = 0; tile < SpriteTiles; ++tile) {
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) row[c] = SpritePixel(table, tile, r, c);
                PutTileRow(vram, (table == 0 ? SpriteTableByte : SecondSpriteTableByte) + tile * 32u + r * 2u, row);
            }
        }
    }
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 64; ++c) {
            // Columns 32-63 are the second 32 x 32 screen, 0x400 words on.
            const uint32_t word = MapWord + (c >= 32 ? 0x400u : 0u) + r * 32u + (c & 31u);
            vram[word * 2] = MapEntry(r, c) & 0xFF;
            vram[word * 2 + 1] = MapEntry(r, c) >> 8;
        }
    }
    return vram;
}

// The expected palette index of screen pixel (x, y).
int ExpectedIndex(int x, int y, uint16_t scrollX, uint16_t scrollY, const std::vector<Sprite>& sprites) {
    const int px = (scrollX + x) & 511;
    const int py = (scrollY + y) & 255;
    const uint16_t entry = MapEntry(py / 8, px / 8);
    int index = ((entry >> 10) & 7) * 16 + BGPixel(entry & 0x3FF, py % 8, px % 8);
    for (const Sprite& s : sprites) {   // later entries on top
        if (y < s.y || y > s.y + 7 || x < s.x || x > s.x + 7) continue;
        const int pixel = SpritePixel(s.attributes & 1, s.tile, y - s.y, x - s.x);
        if (pixel != 0) index = 0x80 + ((s.attributes >> 1) & 7) * 16 + pixel;
    }
    return index;
}

// Everything through the machine's ports: VRAM by DMA from work RAM, the
// palette, the sprite table, the layer registers.
void LoadScene(uint16_t scrollX, uint16_t scrollY, const std::vector<Sprite>& sprites) {
    const std::vector<uint8_t> vram = BuildVRAM();
    for (uint32_t i = 0; i < 0x10000; ++i) RAMBank[i] = vram[i];
    Write(0x2115, 0x80);
    WriteWord(0x2116, 0);
    Write(0x4300, 0x01);
    Write(0x4301, 0x18);
    Write(0x4302, 0x00);
    Write(0x4303, 0x00);
    Write(0x4304, 0x7E);
    WriteWord(0x4305, 0);   // 65,536 bytes
    Write(0x2121, 0);
    for (int i = 0; i < 256; ++i) {
        Write(0x2122, PaletteColour(i) & 0xFF);
        Write(0x2122, PaletteColour(i) >> 8);
    }
    Write(0x2102, 0);
    Write(0x2103, 0);
    for (int e = 0; e < 128; ++e) {
        const Sprite s = e < static_cast<int>(sprites.size()) ? sprites[e] : Sprite{0, 0, 0, 0};
        Write(0x2104, s.x);
        Write(0x2104, s.y);
        Write(0x2104, s.tile);
        Write(0x2104, s.attributes);
    }
    Write(0x2101, 0x02 | (1 << 3));
    Write(0x2107, MapWord >> 8);
    Write(0x210B, BGTileWord / 0x1000);
    Write(0x210D, scrollX & 0xFF);
    Write(0x210D, scrollX >> 8);
    Write(0x210E, scrollY & 0xFF);
    Write(0x210E, scrollY >> 8);
}

// Goes round one whole frame and converts it into `screen` at its end.
int DrawFrame(EmuScreen& screen) {
    int result = 1;
    sftest::Run::NestedFrame() = [&] { result = SUPERFAMICOM_MakeImage(&screen); };
    sftest::TickLines(1);
    sftest::TickTo(VBlankLine);
    sftest::Run::NestedFrame() = nullptr;
    return result;
}

void ComparePicture(const sftest::Screen32& screen, uint16_t scrollX, uint16_t scrollY,
                    const std::vector<Sprite>& sprites) {
    int mismatches = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 256; ++x) {
            const uint32_t expected = sftest::Host32(PaletteColour(ExpectedIndex(x, y, scrollX, scrollY, sprites)));
            if (screen.At(x, y) != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << screen.At(x, y)
                              << ", expected 0x" << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct ScrollCase {
    uint16_t x, y;
};

class BackgroundPicture : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(BackgroundPicture, MatchesThePictureFromTheTilesAndPalette) {
    const ScrollCase c = GetParam();
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        SkipFrames = 0;
        Frames = 0;
        LoadScene(c.x, c.y, {});
        sftest::Screen32 screen(256, 240);
        ASSERT_EQ(DrawFrame(screen.screen), 0);
        ComparePicture(screen, c.x, c.y, {});
    }));
}

// Scrolls wrap at 512 pixels across and 256 down (the map is 64 x 32 tiles).
INSTANTIATE_TEST_SUITE_P(Scrolls, BackgroundPicture,
                         ::testing::Values(ScrollCase{0, 0}, ScrollCase{3, 0}, ScrollCase{13, 7},
                                           ScrollCase{255, 16}, ScrollCase{300, 200}, ScrollCase{511, 255},
                                           ScrollCase{1000, 777}, ScrollCase{0xFFFF, 0x1234}));

TEST(SpritePicture, SpritesOverTheBackgroundLaterEntriesOnTop) {
    const std::vector<Sprite> sprites = {
        {10, 20, 1, 2 << 1},        // palette 2
        {14, 24, 2, 5 << 1},        // overlaps the first
        {250, 100, 3, 1 | 1 << 1},  // second table; runs off the right edge
        {100, 236, 4, 3 << 1},      // cut by the bottom of the picture
        {0, 0, 5, 1 | 7 << 1},      // top left, second table, palette 7
        {40, 252, 7, 4 << 1},       // below the picture: never wraps to the top
        {200, 50, 8, 6 << 1},
        {204, 50, 9, 1 | 6 << 1},
    };
    std::vector<Sprite> all = sprites;
    all.resize(128, Sprite{0, 0, 0, 0});
    all[127] = {12, 22, 6, 1 << 1};   // the last entry, over the first two
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        SkipFrames = 0;
        Frames = 0;
        LoadScene(21, 9, all);
        sftest::Screen32 screen(256, 240);
        ASSERT_EQ(DrawFrame(screen.screen), 0);
        ComparePicture(screen, 21, 9, all);
        // In the buffer: the sprite at x = 250 covers columns 266-273; the
        // one at y = 252 is drawn on lines 252-256 only.
        const auto bufferIndex = [](int row, int column) { return BG1Buf[row * BufferPitch + column]; };
        for (int col = 0; col < 8; ++col) {
            const int pixel = SpritePixel(1, 3, 0, col);
            if (pixel != 0) {
                EXPECT_EQ(bufferIndex(100, 266 + col), 0x80 + 16 + pixel) << col;
            }
        }
        for (int row = 252; row <= 256; ++row) {
            for (int col = 0; col < 8; ++col) {
                const int pixel = SpritePixel(0, 7, row - 252, col);
                if (pixel != 0) {
                    EXPECT_EQ(bufferIndex(row, 16 + 40 + col), 0x80 + 4 * 16 + pixel);
                }
            }
        }
    }));
}

// ---- Line timing ----------------------------------------------------------------------
TEST(LineDrawing, EachLineTakesTheRegistersOfItsTick) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        SkipFrames = 0;
        Frames = 0;
        LoadScene(0, 0, {});
        sftest::Screen32 screen(256, 240);
        int result = 1;
        sftest::Run::NestedFrame() = [&] { result = SUPERFAMICOM_MakeImage(&screen.screen); };
        sftest::TickLines(1);
        sftest::TickTo(100);   // lines 0-100 drawn with scroll (0, 0)
        Write(0x210D, 40);
        Write(0x210D, 0);
        Write(0x210E, 3);
        Write(0x210E, 0);
        sftest::TickTo(VBlankLine);
        sftest::Run::NestedFrame() = nullptr;
        ASSERT_EQ(result, 0);
        int mismatches = 0;
        for (int y = 0; y < 240; ++y) {
            const bool late = y > 100;
            for (int x = 0; x < 256; ++x) {
                const int index = ExpectedIndex(x, y, late ? 40 : 0, late ? 3 : 0, {});
                if (screen.At(x, y) != sftest::Host32(PaletteColour(index))) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }));
}

// Sprites moved through the sprite port in the middle of a frame: the lines
// drawn after the move show them where they went, the lines before where
// they were.
TEST(LineDrawing, SpritesMovedMidFrameShowFromTheNextLines) {
    const std::vector<Sprite> before = {{10, 30, 1, 0}, {60, 150, 2, 2 << 1}, {90, 95, 3, 1}, {120, 5, 4, 0}};
    std::vector<Sprite> after = before;
    after[0].y = 140;    // from above the drawn lines to below them
    after[1].y = 97;     // from below to across the line of the move
    after[2].x = 200;    // across the line of the move, only sideways
    after[3].y = 5;      // written with its own value
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        SkipFrames = 0;
        Frames = 0;
        LoadScene(0, 0, before);
        sftest::Screen32 screen(256, 240);
        int result = 1;
        sftest::Run::NestedFrame() = [&] { result = SUPERFAMICOM_MakeImage(&screen.screen); };
        sftest::TickLines(1);
        sftest::TickTo(98);   // lines 0-98 drawn
        for (int e = 0; e < 4; ++e) {
            Write(0x2102, e * 2);
            Write(0x2103, 0);
            Write(0x2104, after[e].x);
            Write(0x2104, after[e].y);
        }
        sftest::TickTo(VBlankLine);
        sftest::Run::NestedFrame() = nullptr;
        ASSERT_EQ(result, 0);
        int mismatches = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 256; ++x) {
                const int index = ExpectedIndex(x, y, 0, 0, y <= 98 ? before : after);
                if (screen.At(x, y) != sftest::Host32(PaletteColour(index)) && ++mismatches <= 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }));
}

TEST(LineDrawing, FineScrollStartsLeftOfThePictureAndCoversIt) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        SkipFrames = 0;
        Frames = 0;
        LoadScene(3, 0, {});
        std::fill(BG1Buf, BG1Buf + BufferPitch * BufferRows, 0xEE);
        sftest::TickLines(1);
        sftest::TickTo(VBlankLine);
        for (int row : {0, 1, 120, 239, 256}) {
            const uint8_t* line = BG1Buf + row * BufferPitch;
            EXPECT_EQ(line[12], 0xEE) << row;
            EXPECT_NE(line[13], 0xEE) << row;   // first drawn pixel
            for (int col = 16; col < 272; ++col) ASSERT_NE(line[col], 0xEE) << row << " " << col;
        }
        // Lines past 256 are not drawn.
        EXPECT_EQ(BG1Buf[257 * BufferPitch + 20], 0xEE);
    }));
}

TEST(LineDrawing, NoLineIsDrawnInAFrameThatWillBeDropped) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        LoadScene(0, 0, {{30, 30, 1, 0}});
        SkipFrames = 1;
        Frames = 0;   // the next conversion drops its frame
        std::fill(BG1Buf, BG1Buf + BufferPitch * BufferRows, 0xEE);
        sftest::Screen32 screen(256, 240);
        EXPECT_EQ(DrawFrame(screen.screen), -1);
        for (int i = 0; i < BufferPitch * BufferRows; ++i) ASSERT_EQ(BG1Buf[i], 0xEE) << i;
        EXPECT_EQ(screen.At(0, 0), 0xDEADBEEFu);
        // The next frame is drawn and shown.
        EXPECT_EQ(DrawFrame(screen.screen), 0);
        EXPECT_NE(BG1Buf[16], 0xEE);
        EXPECT_NE(BG1Buf[239 * BufferPitch + 271], 0xEE);
        ComparePicture(screen, 0, 0, {{30, 30, 1, 0}});
        // And the one after it dropped again.
        std::fill(BG1Buf, BG1Buf + BufferPitch * BufferRows, 0xEE);
        EXPECT_EQ(DrawFrame(screen.screen), -1);
        EXPECT_EQ(BG1Buf[100 * BufferPitch + 100], 0xEE);
        SkipFrames = 0;
    }));
}

// ---- The conversion's colours ------------------------------------------------------------
TEST(PictureConversion, EightBitCubeAndSixteenBitMasks) {
    ASSERT_TRUE(sftest::InsideMachine(sftest::IdleRom(), [&] {
        SkipFrames = 0;
        Frames = 0;
        // Tile 1 (at word 16) has the row 0, 1, 2, 3, 0, 1, 2, 3 on every
        // line; the map at word 0x400 holds tile 1 with palette 0 everywhere.
        Write(0x2107, 0x04);
        Write(0x210B, 0);
        for (int i = 0; i < 2; ++i) {
            Write(0x210D, 0);
            Write(0x210E, 0);
        }
        Write(0x2115, 0x80);
        WriteWord(0x2116, 16);
        for (int r = 0; r < 8; ++r) {
            Write(0x2118, 0x55);   // plane 0: 0, 1, 0, 1, ...
            Write(0x2119, 0x33);   // plane 1: 0, 0, 1, 1, ...
        }
        WriteWord(0x2116, 0x400);
        for (int i = 0; i < 32 * 32; ++i) {
            Write(0x2118, 1);
            Write(0x2119, 0);
        }
        const uint16_t colours[4] = {0x7FFF, 0x001F, 0x03E0, 0x7C00};
        Write(0x2121, 0);
        for (uint16_t colour : colours) {
            Write(0x2122, colour & 0xFF);
            Write(0x2122, colour >> 8 | 0x80);   // bit 15 is ignored
        }
        std::vector<uint8_t> pixels(256 * 240, 0);
        EmuScreen screen8{pixels.data(), 256, 240, 256, 8, 0, 0, 0, 0, 0};
        int result = 1;
        sftest::Run::NestedFrame() = [&] { result = SUPERFAMICOM_MakeImage(&screen8); };
        sftest::TickLines(1);
        sftest::TickTo(VBlankLine);
        ASSERT_EQ(result, 0);
        // White 215, pure red 5, pure green 30, pure blue 180.
        EXPECT_EQ(pixels[0], 215);
        EXPECT_EQ(pixels[1], 5);
        EXPECT_EQ(pixels[2], 30);
        EXPECT_EQ(pixels[3], 180);
        EXPECT_EQ(pixels[239 * 256 + 255], 180);

        std::vector<uint16_t> pixels16(256 * 240, 0);
        EmuScreen screen16{pixels16.data(), 256, 240, 512, 16, 0, 0xF800, 0x07E0, 0x001F, 0};
        sftest::Run::NestedFrame() = [&] { result = SUPERFAMICOM_MakeImage(&screen16); };
        sftest::TickLines(1);
        sftest::TickTo(VBlankLine);
        sftest::Run::NestedFrame() = nullptr;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(pixels16[0], 0xFFDF);   // every bit but the lowest green one
        EXPECT_EQ(pixels16[1], 0xF800);
        EXPECT_EQ(pixels16[2], 0x07C0);
        EXPECT_EQ(pixels16[3], 0x001F);
    }));
}

}  // namespace
