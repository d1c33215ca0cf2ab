// The PC Engine picture, pixel for pixel: scenes of background tiles and
// sprites written through the ports, one frame run line by line, and the
// picture compared with the one this test computes from its own tile and
// sprite art and palette. Then the edge cases: scroll changes within a
// frame, sprite pattern masks, off-screen sprites, the per-line limit, the
// tile cache, palette timing, frame skipping, the host depths and a frame
// that shows all 481 colours it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "video_test_support.h"

namespace {

using namespace pcvtest;

constexpr int FirstTile = 0x200;    // background art at VRAM 0x2000, above any map
constexpr int TileArtCount = 64;
constexpr int FirstCell = 0x100;    // sprite art at VRAM 0x4000
constexpr int CellArtCount = 64;
constexpr uint32_t SpriteTable = 0x7F00;

struct Sprite {
    int y;            // attribute word 0 (10 bits)
    int x;            // attribute word 1 (10 bits)
    int pattern;      // pattern number (word 2 >> 1)
    int palette;      // 0-15
    bool front;
    bool wide;        // 32 pixels
    int heightCode;   // 0-3
    bool flipX;
    bool flipY;
    uint16_t Word3() const {
        return static_cast<uint16_t>(palette | (front ? 0x80 : 0) | (wide ? 0x100 : 0) | (heightCode << 12) |
                                     (flipX ? 0x800 : 0) | (flipY ? 0x8000 : 0));
    }
};

// What the test wrote, in its own form, and the picture it implies.
struct Scene {
    int mapColumns = 64;    // tiles
    int mapHeight = 256;    // pixels
    uint32_t bxr = 0;
    uint32_t byr = 0;
    uint32_t control = 0xC0;
    int width = 256;
    int height = 240;
    std::vector<uint16_t> map;                 // mapColumns x (mapHeight / 8)
    std::map<int, TilePixels> tiles;           // by tile number
    std::map<int, CellPixels> cells;           // by cell number (VRAM word / 64)
    std::vector<Sprite> sprites;               // sprite s at index s (up to 64)
    std::array<uint32_t, 512> palette{};

    uint32_t MWR() const {
        const int widthCode = mapColumns == 32 ? 0 : (mapColumns == 64 ? 1 : 2);
        return static_cast<uint32_t>((widthCode << 4) | (mapHeight == 512 ? 0x40 : 0));
    }

    // Background palette entry at screen pixel (x, y) with a given scroll
    // and map row.
    int BackgroundByte(int x, int row, uint32_t scrollX) const {
        const int column = static_cast<int>((scrollX & 0x3FF) + static_cast<uint32_t>(x));
        const uint16_t word = map[static_cast<size_t>((row / 8) * mapColumns + (column / 8) % mapColumns)];
        const auto art = tiles.find(word & 0xFFF);
        const int colour = art == tiles.end() ? 0 : art->second[row % 8][column % 8];
        return ((word >> 12) << 4) | colour;
    }

    // The palette entry shown at (x, y) when the whole frame ran with the
    // scene's registers.
    int Entry(int x, int y, const std::vector<std::vector<bool>>& kept) const {
        const bool backgroundOn = (control & 0x80) != 0;
        const int bg = backgroundOn ? BackgroundByte(x, static_cast<int>((byr + static_cast<uint32_t>(y)) % static_cast<uint32_t>(mapHeight)), bxr) : 0;
        if ((control & 0x40) != 0) {
            const int line = 63 + y;
            const int column = 32 + x;
            // The lowest-numbered sprite with an opaque pixel here decides.
            for (size_t s = 0; s < sprites.size(); ++s) {
                const Sprite& sp = sprites[s];
                const int top = sp.y - 1;
                const int columns = sp.wide ? 2 : 1;
                const int rows = sp.heightCode == 0 ? 1 : (sp.heightCode == 1 ? 2 : 4);
                if (sp.y == 0 || sp.x >= width + 64) continue;
                const int r = line - top;
                const int c = column - sp.x;
                if (r < 0 || r >= 16 * rows || c < 0 || c >= 16 * columns) continue;
                if (!kept[s][static_cast<size_t>(line * 2 + c / 16)]) continue;
                const int sr = sp.flipY ? 16 * rows - 1 - r : r;
                const int sc = sp.flipX ? 16 * columns - 1 - c : c;
                int base = sp.pattern & 0x3FF;
                if (sp.wide) base &= ~1;
                if (rows == 2) base &= ~2;
                if (rows == 4) base &= ~6;
                const int cell = base + (sr / 16) * 2 + sc / 16;
                const auto art = cells.find(cell);
                const int colour = art == cells.end() ? 0 : art->second[sr % 16][sc % 16];
                if (colour == 0) continue;
                if (!sp.front && (bg & 0x0F) != 0) break;
                return 256 + sp.palette * 16 + colour;
            }
        }
        return (bg & 0x0F) != 0 ? bg : 0;
    }

    // Which sprite cells get a place in the 64 entries of each line: sprites
    // from 63 down to 0, left cell first. kept[s][line * 2 + k].
    std::vector<std::vector<bool>> KeptCells() const {
        std::vector<std::vector<bool>> kept(sprites.size(), std::vector<bool>(400 * 2, false));
        for (int line = 0; line < 400; ++line) {
            int used = 0;
            for (int s = static_cast<int>(sprites.size()) - 1; s >= 0; --s) {
                const Sprite& sp = sprites[static_cast<size_t>(s)];
                const int rows = sp.heightCode == 0 ? 1 : (sp.heightCode == 1 ? 2 : 4);
                if (sp.y == 0 || sp.x >= width + 64) continue;
                if (line < sp.y - 1 || line >= sp.y - 1 + 16 * rows) continue;
                for (int k = 0; k < (sp.wide ? 2 : 1); ++k)
                    if (used < 64) {
                        kept[static_cast<size_t>(s)][static_cast<size_t>(line * 2 + k)] = true;
                        ++used;
                    }
            }
        }
        return kept;
    }

    std::vector<uint32_t> Expected() const {
        const auto kept = KeptCells();
        std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture[static_cast<size_t>(y) * width + x] = Host32(palette[static_cast<size_t>(Entry(x, y, kept))]);
        return picture;
    }

    // Everything into the display controller and colour encoder.
    void Write() const {
        SetRegister(9, MWR());
        SetRegister(11, static_cast<uint32_t>(width / 8 - 1));
        SetRegister(13, static_cast<uint32_t>(height));
        SetRegister(7, bxr);
        SetRegister(8, byr);
        SetRegister(5, control);
        SetRegister(19, SpriteTable);
        PokeVRAM(0, map);
        for (const auto& [number, art] : tiles) PokeVRAM(static_cast<uint32_t>(number) * 16, EncodeTile(art));
        for (const auto& [number, art] : cells) PokeVRAM(static_cast<uint32_t>(number) * 64, EncodeCell(art));
        std::vector<uint16_t> table(256, 0);
        for (size_t s = 0; s < sprites.size(); ++s) {
            table[4 * s] = static_cast<uint16_t>(sprites[s].y);
            table[4 * s + 1] = static_cast<uint16_t>(sprites[s].x);
            table[4 * s + 2] = static_cast<uint16_t>(sprites[s].pattern << 1);
            table[4 * s + 3] = sprites[s].Word3();
        }
        PokeVRAM(SpriteTable, table);
        for (int e = 0; e < 512; ++e) SetColour(e, palette[static_cast<size_t>(e)]);
    }
};

// Random art from a seed: tiles and cells with every colour (0 included),
// palettes drawn from a pool of at most 200 colours.
Scene RandomScene(unsigned seed, int mapColumns, int mapHeight) {
    std::mt19937 random(seed);
    Scene scene;
    scene.mapColumns = mapColumns;
    scene.mapHeight = mapHeight;
    scene.map.resize(static_cast<size_t>(mapColumns * mapHeight / 8));
    for (uint16_t& word : scene.map)
        word = static_cast<uint16_t>((random() % 16) << 12 | (FirstTile + random() % TileArtCount));
    for (int t = 0; t < TileArtCount; ++t) {
        TilePixels art{};
        for (auto& row : art)
            for (uint8_t& pixel : row) pixel = static_cast<uint8_t>(random() % 16);
        scene.tiles[FirstTile + t] = art;
    }
    for (int c = 0; c < CellArtCount; ++c) {
        CellPixels art{};
        // Runs of transparent and opaque pixels, so priorities show.
        for (auto& row : art)
            for (uint8_t& pixel : row) pixel = random() % 3 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 15);
        scene.cells[FirstCell + c] = art;
    }
    std::vector<uint32_t> pool(200);
    for (uint32_t& colour : pool) colour = random() % 512;
    for (uint32_t& colour : scene.palette) colour = pool[random() % pool.size()];
    return scene;
}

Sprite RandomSprite(std::mt19937& random, int width) {
    Sprite sp{};
    sp.y = static_cast<int>(40 + random() % 290);
    sp.x = static_cast<int>(random() % static_cast<unsigned>(width + 48));
    sp.pattern = static_cast<int>(FirstCell + random() % CellArtCount);
    sp.palette = static_cast<int>(random() % 16);
    sp.front = random() % 3 != 0;
    sp.wide = random() % 2 != 0;
    sp.heightCode = static_cast<int>(random() % 4);
    sp.flipX = random() % 2 != 0;
    sp.flipY = random() % 2 != 0;
    return sp;
}

class VideoPicture : public VideoFixture {
protected:
    // Writes the scene, lets a vertical blank build the sprite table and put
    // back the scroll, runs one frame and compares its picture.
    static void Check(const Scene& scene) {
        scene.Write();
        (void)PCEngine_VDispInterrupt();
        Picture picture(scene.width, scene.height);
        ASSERT_EQ(0, Frame(&picture.screen));
        const std::vector<uint32_t> expected = scene.Expected();
        int wrong = 0;
        for (int y = 0; y < scene.height; ++y)
            for (int x = 0; x < scene.width; ++x) {
                const uint32_t want = expected[static_cast<size_t>(y) * scene.width + x];
                if (picture.At(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << picture.At(x, y)
                                  << " instead of " << want;
            }
        EXPECT_EQ(0, wrong);
    }
};

struct SceneCase {
    const char* name;
    unsigned seed;
    int mapColumns;
    int mapHeight;
    uint32_t bxr;
    uint32_t byr;
    uint32_t control;
    int width;
    int height;
    int sprites;
};

const SceneCase SceneCases[] = {
    {"ScrolledBackground", 1, 64, 256, 3, 5, 0x80, 256, 240, 0},
    {"NarrowMapWrapping", 2, 32, 256, 0x3F5, 250, 0x80, 256, 240, 0},
    {"WideTallMap", 3, 128, 512, 700, 400, 0x80, 256, 224, 0},
    {"ScrollBeyondTenBits", 4, 64, 512, 0xFC07, 0x1F3, 0x80, 256, 240, 0},
    {"SpritesOverBackground", 5, 64, 256, 17, 33, 0xC0, 256, 240, 40},
    {"SpritesWithoutBackground", 6, 32, 256, 0, 0, 0x40, 256, 240, 64},
    {"BackgroundWithSpritesOff", 7, 64, 256, 9, 1, 0x80, 256, 240, 30},
    {"WideDisplay", 8, 128, 256, 100, 20, 0xC0, 512, 256, 64},
    {"SmallDisplay", 9, 64, 256, 300, 200, 0xC0, 176, 160, 64},
    // 65 tiles a line from a 32-tile map row: it wraps twice on every line.
    {"WideDisplayNarrowMap", 10, 32, 512, 0x2E3, 301, 0xC0, 512, 240, 64},
};

class VideoScenes : public VideoPicture, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(VideoScenes, PictureMatchesTheArt) {
    const SceneCase& c = GetParam();
    Scene scene = RandomScene(c.seed, c.mapColumns, c.mapHeight);
    scene.bxr = c.bxr;
    scene.byr = c.byr;
    scene.control = c.control;
    scene.width = c.width;
    scene.height = c.height;
    std::mt19937 random(c.seed * 77);
    for (int s = 0; s < c.sprites; ++s) scene.sprites.push_back(RandomSprite(random, c.width));
    Check(scene);
}

INSTANTIATE_TEST_SUITE_P(Scenes, VideoScenes, ::testing::ValuesIn(SceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& param) { return std::string(param.param.name); });

// ---- Sprites ---------------------------------------------------------------------------

// A scene without background art: the map is all tile 0x300 (colour 0; its
// words lie beyond the map), so only sprites and entry 0 show.
Scene EmptyScene() {
    Scene scene;
    scene.map.assign(64 * 32, 0x0300);
    scene.control = 0xC0;
    for (int e = 0; e < 512; ++e) scene.palette[static_cast<size_t>(e)] = static_cast<uint32_t>((e * 37 + 11) % 512);
    return scene;
}

// A cell filled with one colour.
CellPixels SolidCell(uint8_t colour) {
    CellPixels art{};
    for (auto& row : art) row.fill(colour);
    return art;
}

TEST_F(VideoPicture, EverySizeAndFlip) {
    Scene scene = EmptyScene();
    // Cells 0x140-0x147 each with a different marking, so any wrong cell,
    // row or column shows.
    for (int c = 0; c < 8; ++c) {
        CellPixels art{};
        for (int m = 0; m < 16; ++m)
            for (int i = 0; i < 16; ++i) art[m][i] = static_cast<uint8_t>(((m + i + c) % 15) + 1);
        art[0][0] = 0;
        art[15][3] = 0;
        scene.cells[0x140 + c] = art;
    }
    int s = 0;
    for (int heightCode = 0; heightCode < 4; ++heightCode)
        for (int wide = 0; wide < 2; ++wide)
            for (int flips = 0; flips < 4; ++flips) {
                Sprite sp{};
                sp.x = 32 + (s % 8) * 32;
                sp.y = 64 + (s / 8) * 64;
                sp.pattern = 0x147;   // masked down to the size's first cell
                sp.palette = s % 16;
                sp.front = true;
                sp.wide = wide != 0;
                sp.heightCode = heightCode;
                sp.flipX = (flips & 1) != 0;
                sp.flipY = (flips & 2) != 0;
                scene.sprites.push_back(sp);
                ++s;
            }
    Check(scene);
}

TEST_F(VideoPicture, ThirtyTwoBySixtyFourUsesTheAlignedPattern) {
    Scene scene = EmptyScene();
    for (int c = 0; c < 8; ++c) scene.cells[0x40 + c] = SolidCell(static_cast<uint8_t>(c + 1));
    scene.sprites.push_back(Sprite{64, 32, 0x47, 2, true, true, 3, false, false});
    scene.Write();
    (void)PCEngine_VDispInterrupt();
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    // Cells 0x40, 0x41 on the top row, 0x42, 0x43 below, down to 0x46, 0x47.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column) {
            const int colour = row * 2 + column + 1;
            EXPECT_EQ(Host32(scene.palette[256 + 2 * 16 + static_cast<size_t>(colour)]),
                      picture.At(column * 16 + 5, row * 16 + 7))
                << row << ", " << column;
        }
}

TEST_F(VideoPicture, FrontAndBehindAgainstTheBackground) {
    Scene scene = EmptyScene();
    // The left half of the screen has an opaque background (tile 0x200,
    // colour 5, palette 1), the right half colour 0.
    TilePixels opaque{};
    for (auto& row : opaque) row.fill(5);
    scene.tiles[0x200] = opaque;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 16; ++c) scene.map[static_cast<size_t>(r * 64 + c)] = 0x1200;
    scene.cells[0x100] = SolidCell(3);
    scene.cells[0x102] = SolidCell(4);
    scene.cells[0x103] = SolidCell(4);
    // Sprite 0 behind the background over sprite 1 in front: where the
    // background is opaque sprite 0 hides sprite 1 too; where it is not,
    // sprite 0 shows.
    scene.sprites.push_back(Sprite{100, 32 + 120, 0x100, 1, false, false, 0, false, false});
    scene.sprites.push_back(Sprite{100, 32 + 112, 0x102, 2, true, true, 0, false, false});
    Check(scene);
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    const int y = 100 - 64 + 3;
    EXPECT_EQ(Host32(scene.palette[16 + 5]), picture.At(120, y)) << "background over both sprites";
    EXPECT_EQ(Host32(scene.palette[256 + 32 + 4]), picture.At(113, y)) << "sprite 1 in front";
    EXPECT_EQ(Host32(scene.palette[256 + 16 + 3]), picture.At(130, y)) << "sprite 0 over transparent background";
    EXPECT_EQ(Host32(scene.palette[256 + 32 + 4]), picture.At(140, y)) << "sprite 1 beyond sprite 0";
}

TEST_F(VideoPicture, SpritesAtYZeroOrLeftOfTheScreenAreNotSeen) {
    Scene scene = EmptyScene();
    scene.cells[0x100] = SolidCell(7);
    scene.sprites.push_back(Sprite{0, 100, 0x100, 1, true, false, 3, false, false});   // y 0: never
    scene.sprites.push_back(Sprite{80, 0, 0x100, 1, true, true, 0, false, false});     // x 0: all left
    scene.sprites.push_back(Sprite{120, 20, 0x100, 1, true, false, 0, false, false});  // 4 columns show
    scene.sprites.push_back(Sprite{160, 256 + 64, 0x100, 1, true, false, 0, false, false});   // not drawn
    scene.Write();
    (void)PCEngine_VDispInterrupt();
    for (int line = 0; line < 400; ++line)
        for (int e = 0; e < SpriteNumber[line]; ++e) EXPECT_NE(100, SAT[line][e].x) << "y 0 takes no entry";
    EXPECT_EQ(0, SpriteNumber[160 - 1]) << "x beyond the display + 64 takes no entry";
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    const uint32_t sprite = Host32(scene.palette[256 + 16 + 7]);
    const uint32_t backdrop = Host32(scene.palette[0]);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool inside = x < 4 && y >= 120 - 64 && y < 120 - 64 + 16;
            EXPECT_EQ(inside ? sprite : backdrop, picture.At(x, y)) << x << ", " << y;
        }
}

TEST_F(VideoPicture, AFullLineLosesTheLowestNumberedSprites) {
    Scene scene = EmptyScene();
    for (int c = 0; c < 64; ++c) scene.cells[0x100 + c] = SolidCell(static_cast<uint8_t>(1 + c % 15));
    // 40 sprites of 32 pixels on the same 16 lines: 80 entries, of which
    // sprites 39 down to 8 take the 64 places.
    for (int s = 0; s < 40; ++s)
        scene.sprites.push_back(Sprite{90, 32 + (s % 16) * 16, 0x100 + 2 * (s % 32), s % 16, true, true, 0, false, false});
    scene.Write();
    (void)PCEngine_VDispInterrupt();
    EXPECT_EQ(64, SpriteNumber[89]);
    EXPECT_EQ(0, SpriteNumber[88]);
    Check(scene);
    // Sprite 0 (at x 32, cell 0x100: colour 1) is gone; what shows there is
    // sprite 16 (cell 0x120: colour 3), over sprite 32 (cell 0x100 again).
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    EXPECT_EQ(Host32(scene.palette[256 + 0 * 16 + 3]), picture.At(0, 90 - 64));
    EXPECT_NE(scene.palette[256 + 1], scene.palette[256 + 3]);
}

TEST_F(VideoPicture, SpritePaletteColourZeroIsTransparentAndBackgroundColourZeroIsEntryZero) {
    Scene scene = EmptyScene();
    TilePixels art{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) art[y][x] = static_cast<uint8_t>((x + y) % 2 == 0 ? 0 : 9);
    scene.tiles[0x200] = art;
    for (uint16_t& word : scene.map) word = 0x7200;   // palette 7
    CellPixels cell{};
    for (int m = 0; m < 16; ++m)
        for (int i = 0; i < 16; ++i) cell[m][i] = static_cast<uint8_t>(i < 8 ? 0 : 6);
    scene.cells[0x100] = cell;
    scene.sprites.push_back(Sprite{64, 32, 0x100, 3, true, false, 0, false, false});
    Check(scene);
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    EXPECT_EQ(Host32(scene.palette[0]), picture.At(0, 0)) << "colour 0 of palette 7";
    EXPECT_EQ(Host32(scene.palette[7 * 16 + 9]), picture.At(1, 0));
    EXPECT_EQ(Host32(scene.palette[256 + 3 * 16 + 6]), picture.At(8, 0));
    EXPECT_NE(scene.palette[0], scene.palette[7 * 16]);
}

// ---- Changes within a frame ---------------------------------------------------------------

class VideoTiming : public VideoPicture {
protected:
    Scene scene = RandomScene(21, 64, 256);
    void SetUp() override {
        VideoPicture::SetUp();
        scene.control = 0x80;
        scene.bxr = 0;
        scene.byr = 0;
        scene.Write();
        (void)PCEngine_VDispInterrupt();
    }
    // Rows y0..y1 of the picture against the map starting at map row
    // `firstRow` on row y0, with scroll x `scrollX`.
    void ExpectRows(const Picture& picture, int y0, int y1, int firstRow, uint32_t scrollX) {
        int wrong = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < 256; ++x) {
                const int b = scene.BackgroundByte(x, (firstRow + y - y0) % 256, scrollX);
                const uint32_t want = Host32(scene.palette[static_cast<size_t>((b & 15) != 0 ? b : 0)]);
                if (picture.At(x, y) != want) ++wrong;
            }
        EXPECT_EQ(0, wrong) << "rows " << y0 << "-" << y1;
    }
};

TEST_F(VideoTiming, LeftEdgeAndFirstLineFollowTheScroll) {
    SetRegister(7, 3);
    (void)PCEngine_VDispInterrupt();
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    // Map column 0, pixel 3 at the left edge, map row 0 on the first line.
    const int b = scene.BackgroundByte(3, 0, 0);
    EXPECT_EQ(Host32(scene.palette[static_cast<size_t>((b & 15) != 0 ? b : 0)]), picture.At(0, 0));
    ExpectRows(picture, 0, 239, 0, 3);
}

TEST_F(VideoTiming, XScrollWrittenDuringLineOneHundredShowsFromTheNextLine) {
    Lines(1, 100);
    SetRegister(7, 45);
    Lines(101, 319);
    Picture picture(256, 240);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    ExpectRows(picture, 0, 100 - 63, 0, 0);
    ExpectRows(picture, 101 - 63, 239, 101 - 63, 45);
}

TEST_F(VideoTiming, YScrollZeroWrittenDuringLineOneHundredRestartsAtMapRowOne) {
    SetRegister(8, 77);
    (void)PCEngine_VDispInterrupt();
    Lines(1, 100);
    SetRegister(8, 0);
    Lines(101, 319);
    Picture picture(256, 240);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    ExpectRows(picture, 0, 100 - 63, 77, 0);
    ExpectRows(picture, 101 - 63, 239, 1, 0);
}

TEST_F(VideoTiming, DataWritesDoNotDrawPendingLinesButInvalidateTheirTile) {
    // Every map entry to tile 0x300, all colour 1, then tile 0x300 becomes
    // colour 2 during line 150 through the data port: the lines before stay
    // undrawn, so the whole frame shows the new tile.
    SetColour(1, Colour9(1, 0, 0));
    SetColour(2, Colour9(0, 2, 0));
    TilePixels one{};
    for (auto& row : one) row.fill(1);
    PokeVRAM(0x3000, EncodeTile(one));
    std::vector<uint16_t> map(64 * 32, 0x0300);
    PokeVRAM(0, map);
    Picture first(256, 240);
    ASSERT_EQ(0, Frame(&first.screen));
    EXPECT_EQ(Host32(Colour9(1, 0, 0)), first.At(10, 10));

    // The write address is set before the lines pass; then only data writes.
    SetRegister(0, 0x3000);
    SelectRegister(2);
    Lines(1, 150);
    TilePixels two{};
    for (auto& row : two) row.fill(2);
    for (uint16_t word : EncodeTile(two)) {
        Port(2, word & 0xFF);
        Port(3, word >> 8);
    }
    EXPECT_EQ(150, PresentRasterLine);
    EXPECT_EQ(63, LastRasterLine) << "nothing drawn yet";
    Lines(151, 319);
    Picture second(256, 240);
    ASSERT_EQ(0, PCEngine_MakeImage(&second.screen));
    (void)PCEngine_VDispInterrupt();
    EXPECT_EQ(Host32(Colour9(0, 2, 0)), second.At(10, 10));
    EXPECT_EQ(Host32(Colour9(0, 2, 0)), second.At(200, 230));

    // A VRAM-VRAM transfer into the tile converts it again too.
    PokeVRAM(0x6000, EncodeTile(one));
    TransferVRAM(0x6000, 0x3000, 16);
    Picture third(256, 240);
    ASSERT_EQ(0, Frame(&third.screen));
    EXPECT_EQ(Host32(Colour9(1, 0, 0)), third.At(10, 10));
}

// Sprite cells are decoded once and kept until video RAM changes them: a
// cell rewritten while the frame is drawn (through the data port or by a
// VRAM-VRAM transfer) shows its new rows from the first line drawn after
// the write, in every sprite that uses it, flipped or not, and the frame
// after that shows only the new rows.
enum class CellWrite { DataPort, Transfer };

class VideoCellRewrite : public VideoPicture, public ::testing::WithParamInterface<CellWrite> {};

TEST_P(VideoCellRewrite, ShowsFromTheNextDrawnLine) {
    CellPixels before{}, after{};
    for (int m = 0; m < 16; ++m)
        for (int i = 0; i < 16; ++i) {
            before[m][i] = static_cast<uint8_t>((i + 2 * m) % 5 == 0 ? 0 : 1 + (i + m) % 15);
            after[m][i] = static_cast<uint8_t>((3 * i + m) % 7 == 0 ? 0 : 1 + (2 * i + 5 * m) % 15);
        }
    Scene scene = EmptyScene();
    scene.cells[0x100] = before;
    // Columns of 16 x 16 and 32 x 64 sprites down the whole screen, on the
    // cell 0x100 (the 32 x 64 ones on cells 0x100-0x107), in all four flips.
    for (int k = 0; k < 15; ++k) {
        scene.sprites.push_back(Sprite{64 + 16 * k, 40, 0x100, k % 16, true, false, 0, false, false});
        scene.sprites.push_back(Sprite{64 + 16 * k, 70, 0x100, 3, true, false, 0, true, false});
        scene.sprites.push_back(Sprite{64 + 16 * k, 100, 0x100, 4, true, false, 0, (k & 1) != 0, true});
    }
    for (int k = 0; k < 4; ++k)
        scene.sprites.push_back(Sprite{64 + 64 * k, 140, 0x100, 5 + k, true, true, 3, (k & 1) != 0, (k & 2) != 0});
    scene.Write();
    PokeVRAM(0x6000, EncodeCell(after));
    (void)PCEngine_VDispInterrupt();
    Picture first(256, 240);
    ASSERT_EQ(0, Frame(&first.screen));   // every row of the cell decoded
    EXPECT_EQ(scene.Expected(), first.pixels);

    Lines(1, 150);
    SetRegister(7, 0);   // draws lines 63-150 with the old cell
    if (GetParam() == CellWrite::DataPort) {
        PokeVRAM(0x4000, EncodeCell(after));
    } else {
        TransferVRAM(0x6000, 0x4000, 64);
    }
    Lines(151, 319);
    Picture second(256, 240);
    ASSERT_EQ(0, PCEngine_MakeImage(&second.screen));
    (void)PCEngine_VDispInterrupt();
    const std::vector<uint32_t> old = scene.Expected();
    scene.cells[0x100] = after;
    const std::vector<uint32_t> rewritten = scene.Expected();
    const size_t split = static_cast<size_t>(150 - 63 + 1) * 256;
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(split), second.pixels.begin()))
        << "lines up to 150 with the old cell";
    EXPECT_TRUE(std::equal(rewritten.begin() + static_cast<std::ptrdiff_t>(split), rewritten.end(),
                           second.pixels.begin() + static_cast<std::ptrdiff_t>(split)))
        << "lines from 151 on with the new cell";
    EXPECT_NE(old, rewritten);

    Picture third(256, 240);
    ASSERT_EQ(0, Frame(&third.screen));
    EXPECT_EQ(rewritten, third.pixels);
}

INSTANTIATE_TEST_SUITE_P(Ways, VideoCellRewrite, ::testing::Values(CellWrite::DataPort, CellWrite::Transfer),
                         [](const ::testing::TestParamInfo<CellWrite>& param) {
                             return std::string(param.param == CellWrite::DataPort ? "DataPort" : "Transfer");
                         });

TEST_F(VideoTiming, PaletteChangesShowForTheWholeFrame) {
    Lines(1, 200);
    for (int e = 0; e < 256; ++e) SetColour(e, 0x1FF);
    EXPECT_EQ(63, LastRasterLine) << "palette writes draw nothing";
    Lines(201, 319);
    Picture picture(256, 240);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    for (int y : {0, 100, 239}) EXPECT_EQ(Host32(0x1FF), picture.At(17, y));
}

// ---- Frame skipping -----------------------------------------------------------------------

TEST_F(VideoTiming, DroppedFramesDrawNoLineAndBuildNoSpriteTable) {
    SkipFrames = 2;
    const std::vector<uint8_t> poison(static_cast<size_t>(LinePitch) * BGBufLines, 0xA5);
    std::memcpy(BGBuf, poison.data(), poison.size());
    std::memcpy(SPBuf, poison.data(), poison.size());
    SpriteNumber[100] = 7;
    scene.control = 0xC0;
    SetRegister(5, 0xC0);
    const int results[] = {-1, -1, 0, -1, -1, 0};
    Picture picture(256, 240);
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const bool drawn = results[frame] == 0;
        Lines(1, 100);
        SetRegister(7, static_cast<uint32_t>(frame));   // a register change flushes lines
        Lines(101, 319);
        EXPECT_EQ(drawn, std::memcmp(BGBuf, poison.data(), poison.size()) != 0);
        if (!drawn) {
            EXPECT_EQ(0, std::memcmp(BGBuf, poison.data(), poison.size())) << "background line drawn";
            EXPECT_EQ(0, std::memcmp(SPBuf, poison.data(), poison.size())) << "sprite line drawn";
        }
        EXPECT_EQ(results[frame], PCEngine_MakeImage(&picture.screen));
        SpriteNumber[100] = 7;
        (void)PCEngine_VDispInterrupt();
        // The sprite table is built only for a frame that will be drawn.
        const bool nextDrawn = results[(frame + 1) % 6] == 0;
        EXPECT_EQ(nextDrawn ? 0 : 7, SpriteNumber[100]);
        if (drawn) {
            std::memcpy(BGBuf, poison.data(), poison.size());
            std::memcpy(SPBuf, poison.data(), poison.size());
        }
    }
}

// ---- Host depths -----------------------------------------------------------------------------

struct DepthCase {
    const char* what;
    int bits;
    int paletteBase;
    uint32_t red, green, blue;
    uint32_t colour;   // 9-bit
    uint32_t pixel;    // by hand
};

const DepthCase DepthCases[] = {
    {"8 white", 8, 16, 0, 0, 0, Colour9(7, 7, 7), 16 + 215},
    {"8 red 3 green 5 blue 6", 8, 16, 0, 0, 0, Colour9(3, 5, 6), 16 + 2 + 6 * 4 + 36 * 4},
    {"8 levels of 1 2 4", 8, 0, 0, 0, 0, Colour9(1, 2, 4), 1 + 6 * 2 + 36 * 3},
    {"8 black", 8, 40, 0, 0, 0, 0, 40},
    {"16 565 white", 16, 0, 0xF800, 0x07E0, 0x001F, 0x1FF, 0xE71C},
    {"16 565 green", 16, 0, 0xF800, 0x07E0, 0x001F, Colour9(0, 5, 0), 5u << 8},
    {"16 555 white", 16, 0, 0x7C00, 0x03E0, 0x001F, 0x1FF, 0x739C},
    {"16 555 blue 1", 16, 0, 0x7C00, 0x03E0, 0x001F, Colour9(0, 0, 1), 1u << 2},
    {"24 red 6", 24, 0, 0xFF0000, 0xFF00, 0xFF, Colour9(6, 0, 0), 6u << 21},
    {"32 mixed", 32, 0, 0xFF0000, 0xFF00, 0xFF, Colour9(2, 3, 4), (2u << 21) | (3u << 13) | (4u << 5)},
    {"32 bgr", 32, 0, 0xFF, 0xFF00, 0xFF0000, Colour9(2, 3, 4), (4u << 21) | (3u << 13) | (2u << 5)},
};

class VideoDepths : public VideoFixture, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(VideoDepths, ColourThroughTheScreenForm) {
    const DepthCase& c = GetParam();
    // Background and sprites off: entry 0 everywhere; then a sprite pixel
    // through entry 256 + 0x21.
    SetColour(0, c.colour);
    SetColour(256 + 0x21, c.colour);
    SetColour(1, 0x0AA);
    const int bytes = c.bits / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(256 * 240 * bytes), 0xEE);
    EmuScreen screen{pixels.data(), 256, 240, 256 * bytes, c.bits, c.paletteBase, c.red, c.green, c.blue, 0};
    ASSERT_EQ(0, Frame(&screen));
    for (size_t at : {size_t{0}, static_cast<size_t>((239 * 256 + 255) * bytes)}) {
        uint32_t value = 0;
        for (int b = 0; b < bytes; ++b) value |= static_cast<uint32_t>(pixels[at + static_cast<size_t>(b)]) << (8 * b);
        EXPECT_EQ(c.pixel, value);
    }
    // The same colour through a sprite palette entry.
    SPBuf[(63 + 5) * LinePitch + 32 + 9] = 0x21;
    (void)PCEngine_MakeImage(&screen);
    uint32_t value = 0;
    const size_t at = static_cast<size_t>((5 * 256 + 9) * bytes);
    for (int b = 0; b < bytes; ++b) value |= static_cast<uint32_t>(pixels[at + static_cast<size_t>(b)]) << (8 * b);
    EXPECT_EQ(c.pixel, value);
}

INSTANTIATE_TEST_SUITE_P(Depths, VideoDepths, ::testing::ValuesIn(DepthCases),
                         [](const ::testing::TestParamInfo<DepthCase>& param) {
                             std::string name = param.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// Many palette entries at once: every background and sprite byte written
// into the line buffers the way the renderers would leave them, each entry
// a colour of its own, at 32 and at 8 bits (the cube has 216).
TEST_F(VideoPicture, AllPaletteEntriesInOneFrame) {
    for (int bits : {32, 8}) {
        SCOPED_TRACE(bits);
        for (int e = 0; e < 512; ++e) SetColour(e, static_cast<uint32_t>(e));
        // Every background byte on lines 63-126 and every sprite byte on
        // lines 127-190.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const int byte = (y % 64) * 4 + x / 64;
                BGBuf[(63 + y) * LinePitch + 32 + x] = static_cast<uint8_t>(byte);
                SPBuf[(63 + y) * LinePitch + 32 + x] = static_cast<uint8_t>(y < 64 ? 0 : byte);
            }
        std::vector<uint8_t> pixels(256 * 240 * 4, 0);
        EmuScreen screen{pixels.data(), 256, 240, 256 * bits / 8, bits, 0, 0xFF0000, 0xFF00, 0xFF, 0};
        ASSERT_EQ(0, PCEngine_MakeImage(&screen));
        int wrong = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const int byte = (y % 64) * 4 + x / 64;
                const int entry = y >= 64 && byte != 0 ? 256 + byte : ((byte & 15) != 0 ? byte : 0);
                const uint32_t colour = static_cast<uint32_t>(entry);
                static constexpr int levels[8] = {0, 1, 2, 2, 3, 4, 4, 5};
                const uint32_t want =
                    bits == 32 ? Host32(colour)
                               : static_cast<uint32_t>(levels[(colour >> 3) & 7] + 6 * levels[(colour >> 6) & 7] +
                                                       36 * levels[colour & 7]);
                uint32_t got = pixels[static_cast<size_t>(y * 256 + x)];
                if (bits == 32) std::memcpy(&got, pixels.data() + static_cast<size_t>(y * 256 + x) * 4, 4);
                if (got != want) ++wrong;
            }
        EXPECT_EQ(0, wrong);
    }
}

// A frame drawn by the renderers that shows all 481 palette entries that can
// show (entry 0, 15 colours of each of the 16 background palettes and of
// each of the 16 sprite palettes), each a different 9-bit colour: every
// pixel is exactly its own colour, whatever the number of colours.
class VideoManyColours : public VideoPicture {
protected:
    static Scene ManyColourScene() {
        Scene scene;
        scene.control = 0xC0;
        // Every tile shows all 16 colours; neighbouring map words cycle
        // through the 16 palettes.
        TilePixels art{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) art[y][x] = static_cast<uint8_t>((y * 8 + x + y / 2) % 16);
        scene.tiles[0x200] = art;
        scene.map.resize(64 * 32);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 64; ++c)
                scene.map[static_cast<size_t>(r * 64 + c)] = static_cast<uint16_t>(((c + 3 * r) % 16) << 12 | 0x200);
        // Sixteen sprites side by side, one per sprite palette, each with
        // all 15 colours and transparent pixels between them.
        CellPixels cell{};
        for (int m = 0; m < 16; ++m)
            for (int i = 0; i < 16; ++i) cell[m][i] = static_cast<uint8_t>((m * 16 + i + m) % 16);
        scene.cells[0x100] = cell;
        for (int s = 0; s < 16; ++s)
            scene.sprites.push_back(Sprite{64 + 100, 32 + 16 * s, 0x100, s, true, false, 0, false, false});
        // 229 is odd: e -> 229 e mod 512 gives every entry its own colour.
        for (int e = 0; e < 512; ++e)
            scene.palette[static_cast<size_t>(e)] = static_cast<uint32_t>((e * 229 + 77) % 512);
        return scene;
    }
    // The picture's distinct palette entries, by the test's own model.
    static size_t ShownEntries(const Scene& scene) {
        const auto kept = scene.KeptCells();
        std::vector<bool> seen(512, false);
        for (int y = 0; y < scene.height; ++y)
            for (int x = 0; x < scene.width; ++x) seen[static_cast<size_t>(scene.Entry(x, y, kept))] = true;
        return static_cast<size_t>(std::count(seen.begin(), seen.end(), true));
    }
};

TEST_F(VideoManyColours, EveryColourExactAtThirtyTwoBits) {
    const Scene scene = ManyColourScene();
    ASSERT_EQ(481u, ShownEntries(scene));
    const std::vector<uint32_t> expected = scene.Expected();
    std::vector<uint32_t> distinct = expected;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    ASSERT_EQ(481u, distinct.size()) << "distinct host pixels in the expected picture";
    Check(scene);
}

// The same frame on a 5-6-5 screen, double size and bottom-up: each 9-bit
// colour's components land on the top three bits of their fields, in 2 x 2
// cells, the first picture row on the buffer's last two lines.
TEST_F(VideoManyColours, EveryColourExactAtSixteenBitsDoubleBottomUp) {
    const Scene scene = ManyColourScene();
    scene.Write();
    (void)PCEngine_VDispInterrupt();
    const int width = 2 * scene.width;
    const int height = 2 * scene.height;
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height, 0xBEEF);
    EmuScreen screen{pixels.data(), width, height, width * 2, 16, 0, 0xF800, 0x07E0, 0x001F,
                     EmuScreenDouble | EmuScreenBottomUp};
    ASSERT_EQ(0, Frame(&screen));
    const auto kept = scene.KeptCells();
    std::vector<uint16_t> shown;
    int wrong = 0;
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            const uint32_t colour = scene.palette[static_cast<size_t>(scene.Entry(x, y, kept))];
            const uint16_t want = static_cast<uint16_t>(((colour >> 3) & 7) << 13 | ((colour >> 6) & 7) << 8 |
                                                        (colour & 7) << 2);
            shown.push_back(want);
            const int row = height - 2 - 2 * y;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (pixels[static_cast<size_t>(row + dy) * width + 2 * x + dx] != want && ++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
    EXPECT_EQ(0, wrong);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    EXPECT_EQ(481u, shown.size());
}

// ---- Display size -------------------------------------------------------------------------------

TEST_F(VideoPicture, SizeChangesReachThePicture) {
    Scene scene = RandomScene(31, 64, 256);
    scene.control = 0x80;
    scene.width = 256;
    scene.height = 239;
    scene.Write();
    (void)PCEngine_VDispInterrupt();
    // 256 x 239 into a 256 x 240 buffer: the last row keeps what it held.
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    const std::vector<uint32_t> expected = scene.Expected();
    EXPECT_EQ(expected[0], picture.At(0, 0));
    EXPECT_EQ(expected[238 * 256 + 255], picture.At(255, 238));
    EXPECT_EQ(0xDEADBEEF, picture.At(0, 239));

    // 512 wide into the same buffer: the middle 256 columns.
    SetRegister(11, 0x3F);
    SetRegister(13, 240);
    Scene wide = scene;
    wide.width = 512;
    wide.height = 240;
    Picture cropped(256, 240);
    ASSERT_EQ(0, Frame(&cropped.screen));
    const std::vector<uint32_t> wideExpected = wide.Expected();
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x)
            if (cropped.At(x, y) != wideExpected[static_cast<size_t>(y) * 512 + 128 + x]) ++wrong;
    EXPECT_EQ(0, wrong);
}

// The host pixels of the palette carry over from one drawn frame to the
// next: every change of the palette (through the colour encoder or replaced
// whole, as a state load does) shows in the next drawn frame, a colour
// written back shows again, and another screen form with the same palette
// gets pixels of its own form.
TEST_F(VideoPicture, PaletteAndScreenFormChangesBetweenFramesShow) {
    const uint32_t first = Colour9(1, 2, 3);
    const uint32_t second = Colour9(6, 5, 4);
    SetColour(0, first);   // background and sprites off: entry 0 everywhere
    Picture picture(256, 240);
    ASSERT_EQ(0, Frame(&picture.screen));
    EXPECT_EQ(Host32(first), picture.At(40, 50));
    SetColour(0, second);
    ASSERT_EQ(0, Frame(&picture.screen));
    EXPECT_EQ(Host32(second), picture.At(40, 50));
    SetColour(0, first);
    ASSERT_EQ(0, Frame(&picture.screen));
    EXPECT_EQ(Host32(first), picture.At(40, 50));

    // A sprite palette entry, shown through a sprite byte.
    SPBuf[(63 + 7) * LinePitch + 32 + 9] = 0x21;
    SetColour(256 + 0x21, second);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    EXPECT_EQ(Host32(second), picture.At(9, 7));
    SetColour(256 + 0x21, first);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    EXPECT_EQ(Host32(first), picture.At(9, 7));

    // The whole palette replaced at once.
    PaletteTable[0] = static_cast<uint16_t>(second);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    EXPECT_EQ(Host32(second), picture.At(40, 50));

    // The same palette at 16 bits, 5-6-5: component c at the top of its mask.
    std::vector<uint16_t> words(256 * 240, 0xEEEE);
    EmuScreen wide{words.data(), 256, 240, 256 * 2, 16, 0, 0xF800, 0x07E0, 0x001F, 0};
    ASSERT_EQ(0, PCEngine_MakeImage(&wide));
    EXPECT_EQ((6u << 13) | (5u << 8) | (4u << 2), words[50 * 256 + 40]);
    EXPECT_EQ((1u << 13) | (2u << 8) | (3u << 2), words[7 * 256 + 9]);
    ASSERT_EQ(0, PCEngine_MakeImage(&picture.screen));
    EXPECT_EQ(Host32(second), picture.At(40, 50));
}

}  // namespace
