// The LCD line renderers through whole frames: BG with scrolling and both tile
// sets, the window and its line base, sprites with flips, sizes, palettes and
// priorities, colour attributes, and frames that frame skipping drops. Each
// golden picture is computed pixel by pixel from the test's own tile data.

#include "video_support.h"

namespace {

using namespace gbvideo;

class Renderer : public VideoBench {
protected:
    // Colour number of the BG at screen pixel (x, y), monochrome rules.
    int BGColour(int x, int y) const {
        const uint8_t control = LCDRegister[RegisterLCDControl];
        const int sx = (x + LCDRegister[RegisterScrollX]) & 255;
        const int sy = (y + LCDRegister[RegisterScrollY]) & 255;
        const uint32_t map = (control & 0x08) != 0 ? 0x1C00 : 0x1800;
        const uint8_t tile = vram[0][map + 32 * (sy / 8) + sx / 8];
        return TilePixel(0, BGTile(control, tile), sx % 8, sy % 8);
    }
    // Window colour number at (x, y) for window row r, or -1 outside it.
    int WindowColour(int x, int r) const {
        const uint8_t control = LCDRegister[RegisterLCDControl];
        const int wx = LCDRegister[RegisterWindowX];
        const int column = x - (wx - 7);
        if (column < 0 || r < 0) return -1;
        const uint32_t map = (control & 0x40) != 0 ? 0x1C00 : 0x1800;
        const uint8_t tile = vram[0][map + 32 * (r / 8) + column / 8];
        return TilePixel(0, BGTile(control, tile), column % 8, r % 8);
    }
    static int Shade(uint8_t palette, int colour) { return (palette >> (2 * colour)) & 3; }
    // A tile whose pixel (x, y) has colour (x + 2y + k) mod 4: it changes
    // under either flip, and has transparent pixels.
    static void Pattern(uint8_t out[8][8], int k) {
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) out[y][x] = static_cast<uint8_t>((x + 2 * y + k) % 4);
        }
    }
};

// ---- BG ---------------------------------------------------------------------------------

TEST_F(Renderer, MonochromeBGFollowsScrollTileSetAndMap) {
    struct Case {
        uint8_t control;
        uint8_t scx;
        uint8_t scy;
        uint8_t palette;
        bool grey;
    };
    const Case cases[] = {
        {0x91, 0, 0, 0xE4, false},     // tiles at 0x8000, map 0x9800
        {0x91, 13, 200, 0xE4, false},  // scrolled, wrapping at 256
        {0x81, 255, 7, 0x1B, false},   // signed tile set, reversed shades
        {0x89, 100, 131, 0xD2, true},  // map at 0x9C00, grey set
    };
    for (const Case& c : cases) {
        Build(c.grey ? ModeGrey : 0);
        FillTiles(0, 11);
        FillMap(0, 0x1800, 5);
        FillMap(0, 0x1C00, 6);
        GAMEBOY_WriteVideo(0xFF40, c.control);
        GAMEBOY_WriteVideo(0xFF43, c.scx);
        GAMEBOY_WriteVideo(0xFF42, c.scy);
        GAMEBOY_WriteVideo(0xFF47, c.palette);
        StartFrame();
        FinishFrame();
        const std::vector<uint32_t> picture = Picture();
        EXPECT_EQ(lastImageResult, 0);
        EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
            return ShadeIndex(Shade(c.palette, BGColour(x, y)), c.grey);
        }, "BG"), 0) << "control " << std::hex << int{c.control} << " scx " << int{c.scx};
    }
}

TEST_F(Renderer, BGOffClearsTheLinesAndTheWindowStillShows) {
    FillTiles(0, 3);
    FillMap(0, 0x1800, 8);
    GAMEBOY_WriteVideo(0xFF40, 0xA0 | 0x10);   // LCD, window, tiles at 0x8000; BG off
    GAMEBOY_WriteVideo(0xFF47, 0xE4);
    GAMEBOY_WriteVideo(0xFF4A, 72);
    GAMEBOY_WriteVideo(0xFF4B, 87);   // window from screen column 80
    StartFrame();
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(), [&](int x, int y) {
        const int w = y >= 72 ? WindowColour(x, y - 72) : -1;
        return ShadeIndex(w >= 0 ? w : 0);
    }, "BG off"), 0);
}

TEST_F(Renderer, LCDOffGivesABlankPicture) {
    FillTiles(0, 3);
    FillMap(0, 0x1800, 8);
    GAMEBOY_WriteVideo(0xFF47, 0xFF);
    GAMEBOY_WriteVideo(0xFF40, 0x13);
    StartFrame();
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(), [](int, int) { return ShadeIndex(0); }, "LCD off"), 0);
    // Colour mode: BG palette 0, colour 0 as at frame start.
    Build(ModeColour);
    FillTiles(0, 3);
    GAMEBOY_WriteVideo(0xFF68, 0x80);
    GAMEBOY_WriteVideo(0xFF69, 0x34);
    GAMEBOY_WriteVideo(0xFF69, 0x12);
    GAMEBOY_WriteVideo(0xFF40, 0x13);
    StartFrame();
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(16), [](int, int) { return 0x1234u; }, "LCD off, colour"), 0);
}

// ---- Window ----------------------------------------------------------------------------

TEST_F(Renderer, WindowXPlacesTheWindowsFirstColumn) {
    for (const int wx : {7, 166, 0, 3, 6, 167, 200, 90}) {
        Build(0);
        FillTiles(0, 21);
        FillMap(0, 0x1800, 1);
        FillMap(0, 0x1C00, 2);
        GAMEBOY_WriteVideo(0xFF40, 0xF1);   // window map at 0x9C00, tiles at 0x8000
        GAMEBOY_WriteVideo(0xFF47, 0xE4);
        GAMEBOY_WriteVideo(0xFF4A, 30);
        GAMEBOY_WriteVideo(0xFF4B, static_cast<uint32_t>(wx));
        StartFrame();
        FinishFrame();
        EXPECT_EQ(CountDifferences(Picture(), [&](int x, int y) {
            const int w = wx <= 166 && y >= 30 ? WindowColour(x, y - 30) : -1;
            return ShadeIndex(w >= 0 ? w : BGColour(x, y));
        }, "window X " + std::to_string(wx)), 0);
    }
}

// The window drawn on lines 0-49 from WY 0, off for lines 50-59, on again:
// a monochrome LCD carries on with window row 50 at line 60; in colour mode
// line 60 shows row 60.
TEST_F(Renderer, WindowContinuesWhereItStoppedInMonochrome) {
    for (const bool colour : {false, true}) {
        Build(colour ? ModeColour : 0);
        FillTiles(0, 4);
        FillMap(0, 0x1800, 9);
        FillMap(0, 0x1C00, 10);
        std::memset(vram[1].data() + 0x1800, 0, 0x800);   // attributes: palette 0, no flips
        GAMEBOY_WriteVideo(0xFF40, 0xF1);
        GAMEBOY_WriteVideo(0xFF47, 0xE4);
        GAMEBOY_WriteVideo(0xFF4A, 0);
        GAMEBOY_WriteVideo(0xFF4B, 7);
        StartFrame();
        RunTo(50, 1);
        GAMEBOY_WriteVideo(0xFF40, 0xD1);   // window off from line 50
        RunTo(60, 1);
        GAMEBOY_WriteVideo(0xFF40, 0xF1);   // on again from line 60
        FinishFrame();
        const std::vector<uint32_t> picture = Picture(colour ? 16 : 8);
        const uint16_t* greys = ColorPalette;   // BG palette 0 defaults
        EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
            int c = BGColour(x, y);
            if (y < 50) c = WindowColour(x, y);
            if (y >= 60) c = WindowColour(x, colour ? y : y - 10);
            return colour ? static_cast<uint32_t>(greys[c]) : ShadeIndex(c);
        }, colour ? "colour" : "monochrome"), 0);
    }
}

TEST_F(Renderer, WindowTurnedOnLateStartsLaterInMonochrome) {
    for (const bool colour : {false, true}) {
        Build(colour ? ModeColour : 0);
        FillTiles(0, 4);
        FillMap(0, 0x1800, 9);
        FillMap(0, 0x1C00, 10);
        std::memset(vram[1].data() + 0x1800, 0, 0x800);
        GAMEBOY_WriteVideo(0xFF40, 0xD1);   // window off
        GAMEBOY_WriteVideo(0xFF47, 0xE4);
        GAMEBOY_WriteVideo(0xFF4A, 100);
        GAMEBOY_WriteVideo(0xFF4B, 7);
        StartFrame();
        RunTo(50, 1);
        GAMEBOY_WriteVideo(0xFF40, 0xF1);
        FinishFrame();
        const std::vector<uint32_t> picture = Picture(colour ? 16 : 8);
        EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
            // Monochrome: the base moved to 150 while the window was off.
            const int c = colour && y >= 100 ? WindowColour(x, y - 100) : BGColour(x, y);
            return colour ? static_cast<uint32_t>(ColorPalette[c]) : ShadeIndex(c);
        }, colour ? "colour" : "monochrome"), 0);
    }
}

TEST_F(Renderer, WindowYWrittenMidFrameRestartsTheBase) {
    FillTiles(0, 4);
    FillMap(0, 0x1800, 9);
    FillMap(0, 0x1C00, 10);
    GAMEBOY_WriteVideo(0xFF40, 0xF1);
    GAMEBOY_WriteVideo(0xFF47, 0xE4);
    GAMEBOY_WriteVideo(0xFF4A, 10);
    GAMEBOY_WriteVideo(0xFF4B, 7);
    StartFrame();
    RunTo(40, 2);
    GAMEBOY_WriteVideo(0xFF4A, 35);
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(), [&](int x, int y) {
        const int c = y < 10 ? BGColour(x, y) : WindowColour(x, y < 40 ? y - 10 : y - 35);
        return ShadeIndex(c);
    }, "WY rewritten"), 0);
}

// ---- Sprites ----------------------------------------------------------------------------

class Sprites : public Renderer {
protected:
    void SetUp() override {
        Renderer::SetUp();
        // BG: tile 0 all colour 0 except the map column 10 cells, tile 1
        // (colour 2 everywhere).
        uint8_t zero[8][8] = {};
        uint8_t two[8][8];
        std::memset(two, 2, sizeof(two));
        SetTile(0, 0x0000, zero);
        SetTile(0, 0x0010, two);
        std::memset(vram[0].data() + 0x1800, 0, 0x400);
        for (int row = 0; row < 32; row++) vram[0][0x1800 + 32 * row + 10] = 1;   // screen columns 80-87
        for (int t = 2; t < 8; t++) {
            uint8_t tile[8][8];
            Pattern(tile, t);
            SetTile(0, 16u * static_cast<uint32_t>(t), tile);
        }
        GAMEBOY_WriteVideo(0xFF47, 0xE4);
        GAMEBOY_WriteVideo(0xFF48, 0xE4);
        GAMEBOY_WriteVideo(0xFF49, 0x1B);
        GAMEBOY_WriteVideo(0xFF40, 0x93);   // sprites on, 8x8
        std::memset(SpriteMemory, 0, 160);
    }
    static void Sprite(int n, int oamY, int oamX, int tile, int attributes) {
        GAMEBOY_WriteVideo(0xFE00 + 4 * n, static_cast<uint32_t>(oamY));
        GAMEBOY_WriteVideo(0xFE01 + 4 * n, static_cast<uint32_t>(oamX));
        GAMEBOY_WriteVideo(0xFE02 + 4 * n, static_cast<uint32_t>(tile));
        GAMEBOY_WriteVideo(0xFE03 + 4 * n, static_cast<uint32_t>(attributes));
    }
    std::vector<uint32_t> Frame() {
        StartFrame();
        FinishFrame();
        return Picture();
    }
    // Sprite colour at tile pixel (u, v) with flips applied (u, v 0-7).
    int SpritePixel(int tile, int u, int v, int attributes) const {
        if ((attributes & 0x20) != 0) u = 7 - u;
        if ((attributes & 0x40) != 0) v = 7 - v;
        return TilePixel(0, 16u * static_cast<uint32_t>(tile), u, v);
    }
    int BGAt(int x) const { return x >= 80 && x < 88 ? 2 : 0; }
};

TEST_F(Sprites, FlipsAndPalettesOfEightByEightSprites) {
    // Four sprites on their own lines, each flip combination, palettes 0 and 1.
    const int attributes[4] = {0x00, 0x20, 0x40 | 0x10, 0x60};
    for (int n = 0; n < 4; n++) Sprite(n, 16 + 20 * n, 8 + 30 + 20 * n, 2 + n, attributes[n]);
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
        for (int n = 0; n < 4; n++) {
            const int top = 20 * n;
            const int left = 30 + 20 * n;
            if (y >= top && y < top + 8 && x >= left && x < left + 8) {
                const int c = SpritePixel(2 + n, x - left, y - top, attributes[n]);
                if (c != 0) return ShadeIndex(Shade((attributes[n] & 0x10) != 0 ? 0x1B : 0xE4, c));
            }
        }
        return ShadeIndex(BGAt(x));
    }, "flips"), 0);
}

TEST_F(Sprites, LowerEntryNumberIsOnTop) {
    Sprite(5, 40, 50, 2, 0);
    Sprite(3, 44, 54, 3, 0x10);
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
        if (y >= 28 && y < 36 && x >= 46 && x < 54) {
            const int c = SpritePixel(3, x - 46, y - 28, 0);
            if (c != 0) return ShadeIndex(Shade(0x1B, c));
        }
        if (y >= 24 && y < 32 && x >= 42 && x < 50) {
            const int c = SpritePixel(2, x - 42, y - 24, 0);
            if (c != 0) return ShadeIndex(Shade(0xE4, c));
        }
        return ShadeIndex(BGAt(x));
    }, "overlap"), 0);
}

TEST_F(Sprites, BehindBGShowsOnlyOverBGColourZero) {
    Sprite(0, 50, 8 + 76, 4, 0x80);   // screen columns 76-83, over the BG stripe at 80-87
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
        if (y >= 34 && y < 42 && x >= 76 && x < 84 && BGAt(x) == 0) {
            const int c = SpritePixel(4, x - 76, y - 34, 0);
            if (c != 0) return ShadeIndex(Shade(0xE4, c));
        }
        return ShadeIndex(BGAt(x));
    }, "behind BG"), 0);
}

TEST_F(Sprites, BehindSpriteHidesAnEarlierSpriteOverNonzeroBG) {
    // Entry 1 (drawn first) in front; entry 0 behind BG on top of it: where
    // the BG is nonzero entry 0 clears entry 1's pixel, elsewhere it shows.
    uint8_t solid[8][8];
    std::memset(solid, 3, sizeof(solid));
    SetTile(0, 16 * 9, solid);
    Sprite(1, 60, 8 + 78, 9, 0);
    Sprite(0, 60, 8 + 78, 9, 0x90);   // behind, palette 1 (shade of 3 is 0)
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
        if (y >= 44 && y < 52 && x >= 78 && x < 86) {
            return BGAt(x) != 0 ? ShadeIndex(2) : ShadeIndex(Shade(0x1B, 3));
        }
        return ShadeIndex(BGAt(x));
    }, "behind over a sprite"), 0);
}

TEST_F(Sprites, TallSpritesUseTheEvenTileOnTop) {
    GAMEBOY_WriteVideo(0xFF40, 0x97);   // 8x16
    Sprite(0, 40, 40, 5, 0x00);          // odd number: tiles 4 (top) and 5 (bottom)
    Sprite(1, 40, 80, 4, 0x40);          // flipped vertically: 5 on top, 4 below, rows reversed
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
        if (y >= 24 && y < 40) {
            const int v = y - 24;
            if (x >= 32 && x < 40) {
                const int c = TilePixel(0, 16u * (v < 8 ? 4 : 5), x - 32, v & 7);
                if (c != 0) return ShadeIndex(Shade(0xE4, c));
            }
            if (x >= 72 && x < 80) {
                const int c = TilePixel(0, 16u * (v < 8 ? 5 : 4), x - 72, 7 - (v & 7));
                if (c != 0) return ShadeIndex(Shade(0xE4, c));
            }
        }
        return ShadeIndex(BGAt(x));
    }, "8x16"), 0);
}

TEST_F(Sprites, SpritesAtTheEdgesAreNotSeen) {
    uint8_t solid[8][8];
    std::memset(solid, 3, sizeof(solid));
    SetTile(0, 16 * 9, solid);
    Sprite(0, 50, 0, 9, 0);      // X 0: in the left margin
    Sprite(1, 60, 168, 9, 0);    // X 168: in the right margin
    Sprite(2, 0, 50, 9, 0);      // Y 0
    Sprite(3, 8, 60, 9, 0);      // Y 8 (height 8)
    Sprite(4, 160, 70, 9, 0);    // Y 160
    Sprite(5, 9, 100, 9, 0);     // Y 9: line 0 only shows its last row
    Sprite(6, 100, 1, 9, 0);     // X 1: only screen column 0
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int y) {
        if (y == 0 && x >= 92 && x < 100) return ShadeIndex(3);
        if (y >= 84 && y < 92 && x == 0) return ShadeIndex(3);
        return ShadeIndex(BGAt(x));
    }, "edges"), 0);
}

TEST_F(Sprites, SpritesOffDrawsNone) {
    Sprite(0, 50, 50, 2, 0);
    GAMEBOY_WriteVideo(0xFF40, 0x91);
    const std::vector<uint32_t> picture = Frame();
    EXPECT_EQ(CountDifferences(picture, [&](int x, int) { return ShadeIndex(BGAt(x)); }, "sprites off"), 0);
}

// ---- Colour -------------------------------------------------------------------------------

class ColourRenderer : public Renderer {
protected:
    void SetUp() override {
        Build(ModeColour);
        // Palette entry e gets colour 0x0421 x e + 0x100: all distinct.
        for (int e = 0; e < 64; e++) SetEntry(e, static_cast<uint16_t>((0x0421 * e + 0x100) & 0x7FFF));
    }
    static void SetEntry(int e, uint16_t colour) {
        const uint32_t index = e < 32 ? 0xFF68 : 0xFF6A;
        const uint32_t data = e < 32 ? 0xFF69 : 0xFF6B;
        GAMEBOY_WriteVideo(index, static_cast<uint32_t>((e & 31) << 1));
        GAMEBOY_WriteVideo(data, colour & 0xFF);
        GAMEBOY_WriteVideo(index, static_cast<uint32_t>(((e & 31) << 1) | 1));
        GAMEBOY_WriteVideo(data, colour >> 8);
    }
    static uint16_t Entry(int e) { return ColorPalette[e]; }
    // BG colour number and attribute at screen (x, y) with colour-mode
    // attributes (bank, flips).
    int ColourBG(int x, int y, uint8_t* attributeOut = nullptr) const {
        const uint8_t control = LCDRegister[RegisterLCDControl];
        const int sx = (x + LCDRegister[RegisterScrollX]) & 255;
        const int sy = (y + LCDRegister[RegisterScrollY]) & 255;
        const uint32_t cell = ((control & 0x08) != 0 ? 0x1C00u : 0x1800u) + 32u * (sy / 8) + sx / 8;
        const uint8_t attributes = vram[1][cell];
        int u = sx % 8;
        int v = sy % 8;
        if ((attributes & 0x20) != 0) u = 7 - u;
        if ((attributes & 0x40) != 0) v = 7 - v;
        if (attributeOut != nullptr) *attributeOut = attributes;
        return TilePixel((attributes >> 3) & 1, BGTile(control, vram[0][cell]), u, v);
    }
};

TEST_F(ColourRenderer, BGAttributesChoosePaletteBankAndFlips) {
    FillTiles(0, 31);
    FillTiles(1, 32);
    FillMap(0, 0x1800, 33);
    FillMap(1, 0x1800, 34);   // every attribute bit combination appears
    GAMEBOY_WriteVideo(0xFF40, 0x91);
    GAMEBOY_WriteVideo(0xFF43, 5);
    GAMEBOY_WriteVideo(0xFF42, 77);
    StartFrame();
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(16), [&](int x, int y) {
        uint8_t attributes = 0;
        const int c = ColourBG(x, y, &attributes);
        return static_cast<uint32_t>(Entry(4 * (attributes & 7) + c));
    }, "colour BG"), 0);
}

TEST_F(ColourRenderer, MapPriorityHidesFrontSpritesExceptOverColourZero) {
    // BG: tile 1 with colours (x mod 4) in every row; cells of map column 5
    // carry the priority bit.
    uint8_t stripes[8][8];
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) stripes[y][x] = static_cast<uint8_t>(x % 4);
    }
    SetTile(0, 0x10, stripes);
    uint8_t solid[8][8];
    std::memset(solid, 1, sizeof(solid));
    SetTile(0, 0x20, solid);
    std::memset(vram[0].data() + 0x1800, 1, 0x400);
    std::memset(vram[1].data() + 0x1800, 0, 0x400);
    for (int row = 0; row < 32; row++) vram[1][0x1800 + 32 * row + 5] = 0x80 | 2;   // priority, palette 2
    GAMEBOY_WriteVideo(0xFF40, 0x93);
    std::memset(SpriteMemory, 0, 160);
    // A front sprite across columns 36-43 (map column 4 and 5) and a
    // behind-BG sprite on columns 60-67.
    GAMEBOY_WriteVideo(0xFE00, 16 + 10);
    GAMEBOY_WriteVideo(0xFE01, 8 + 36);
    GAMEBOY_WriteVideo(0xFE02, 2);
    GAMEBOY_WriteVideo(0xFE03, 3);   // palette 3
    GAMEBOY_WriteVideo(0xFE04, 16 + 30);
    GAMEBOY_WriteVideo(0xFE05, 8 + 60);
    GAMEBOY_WriteVideo(0xFE06, 2);
    GAMEBOY_WriteVideo(0xFE07, 0x80 | 5);
    StartFrame();
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(16), [&](int x, int y) {
        const int c = x % 4;
        const bool priority = x / 8 == 5;
        const uint32_t bg = Entry(4 * (priority ? 2 : 0) + c);
        if (y >= 10 && y < 18 && x >= 36 && x < 44) {
            return priority && c != 0 ? bg : static_cast<uint32_t>(Entry(32 + 4 * 3 + 1));
        }
        if (y >= 30 && y < 38 && x >= 60 && x < 68) {
            return c == 0 ? static_cast<uint32_t>(Entry(32 + 4 * 5 + 1)) : bg;
        }
        return bg;
    }, "priorities"), 0);
}

TEST_F(ColourRenderer, WindowAttributesAndBehindSpritesOverTheWindow) {
    uint8_t zero[8][8] = {};
    SetTile(0, 0x00, zero);
    uint8_t solid[8][8];
    std::memset(solid, 1, sizeof(solid));
    SetTile(0, 0x20, solid);
    std::memset(vram[0].data() + 0x1800, 0, 0x800);
    std::memset(vram[1].data() + 0x1800, 0, 0x800);
    for (int i = 0; i < 0x400; i++) vram[1][0x1C00 + i] = 0x04;   // window cells: palette 4
    GAMEBOY_WriteVideo(0xFF40, 0xF3);   // window map 0x9C00, window and sprites on
    GAMEBOY_WriteVideo(0xFF4A, 0);
    GAMEBOY_WriteVideo(0xFF4B, 7 + 80);
    std::memset(SpriteMemory, 0, 160);
    // A behind-BG sprite across the window's left edge: it shows over the
    // BG's colour 0 but not over the window's colour 0.
    GAMEBOY_WriteVideo(0xFE00, 16 + 20);
    GAMEBOY_WriteVideo(0xFE01, 8 + 76);
    GAMEBOY_WriteVideo(0xFE02, 2);
    GAMEBOY_WriteVideo(0xFE03, 0x80 | 1);
    StartFrame();
    FinishFrame();
    EXPECT_EQ(CountDifferences(Picture(16), [&](int x, int y) {
        if (x >= 80) return static_cast<uint32_t>(Entry(4 * 4 + 0));
        if (y >= 20 && y < 28 && x >= 76) return static_cast<uint32_t>(Entry(32 + 4 + 1));
        return static_cast<uint32_t>(Entry(0));
    }, "window"), 0);
}

// ---- Frame skipping ---------------------------------------------------------------------

TEST_F(Renderer, NoLineIsDrawnInADroppedFrame) {
    FillTiles(0, 3);
    FillMap(0, 0x1800, 8);
    GAMEBOY_WriteVideo(0xFF47, 0xE4);
    SkipFrames = 2;
    for (int frame = 0; frame < 6; frame++) {
        std::memset(BGBuf, 0x77, FrameBufferSize);
        StartFrame();
        RunTo(60, 1);
        GAMEBOY_WriteVideo(0xFF43, static_cast<uint32_t>(frame));   // a mid-frame flush
        FinishFrame();
        const bool drawn = frame % 3 == 2;
        bool untouched = true;
        for (uint32_t i = 0; i < FrameBufferSize; i++) untouched = untouched && BGBuf[i] == 0x77;
        EXPECT_EQ(untouched, !drawn) << "frame " << frame;
        (void)Picture();
        EXPECT_EQ(lastImageResult, drawn ? 0 : -1) << "frame " << frame;
    }
}

}  // namespace
