// The six LCD line renderers: BG, window and sprites, monochrome and colour.
// Each draws whole tile rows of whole lines first..last (0-143) into BGBuf
// (and AttribBuf in colour mode); LCD line L is row L + 16, screen column x is
// column x + 16. BG and window write columns 9-184, sprites 8-270, so no
// horizontal clipping is needed.
//
// Monochrome pixel byte: bits 7-6 BG/window shade, 5-4 its colour number,
// 3-2 sprite shade, 1-0 sprite colour number (0 where no sprite shows).
// Colour pixel byte: a raster palette slot. Colour attribute byte: bit 7 BG
// pixel with map priority, 6 window pixel with map priority, 5 window pixel,
// 4 a sprite was drawn (the byte is then exactly 0x10), 1-0 colour number.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gameboy_internal.h"

namespace gameboy {

namespace {

constexpr uint8_t ControlBG = 0x01;
constexpr uint8_t ControlSprites = 0x02;
constexpr uint8_t ControlTallSprites = 0x04;
constexpr uint8_t ControlBGMap = 0x08;
constexpr uint8_t ControlTileData = 0x10;
constexpr uint8_t ControlWindow = 0x20;
constexpr uint8_t ControlWindowMap = 0x40;
constexpr uint8_t ControlLCD = 0x80;

// The same bit positions serve the colour-mode map attribute bytes in VRAM bank 1 and byte 3 of a
// sprite entry; bit 7 has a different sense in each.
constexpr uint8_t AttributePriority = 0x80;   // map: over sprites; sprite: behind BG
constexpr uint8_t AttributeFlipV = 0x40;
constexpr uint8_t AttributeFlipH = 0x20;
constexpr uint8_t AttributeMonoPalette = 0x10;
constexpr uint8_t AttributeBank = 0x08;

// 21 tiles are 168 pixels: the 160 visible ones plus the up to 7 that fine scrolling pushes off
// the left edge.
constexpr int TilesPerLine = 21;
constexpr int BGColumnsCleared = 168;
constexpr int WindowLastX = 166;

// The register is read live, yet it holds still during a render call, because GAMEBOY_WriteVideo
// flushes the pending lines through RefreshBuffer before it stores a new control value.
uint8_t Control() { return LCDRegister[RegisterLCDControl]; }

uint8_t* FrameRow(uint8_t* buffer, int line) { return buffer + (line + FrameMargin) * FramePitch; }

// ---- Whole tile rows --------------------------------------------------------------
// A tile row is worked on as eight bytes at once, one byte a pixel, the
// leftmost pixel in the lowest address (the frame buffer's order): 64-bit
// words loaded and stored with memcpy, so no alignment is needed.

inline uint64_t Load8(const uint8_t* from) {
    uint64_t value;
    std::memcpy(&value, from, sizeof value);
    return value;
}
inline void Store8(uint8_t* to, uint64_t value) { std::memcpy(to, &value, sizeof value); }

// The byte b in all eight bytes.
constexpr uint64_t Bytes(unsigned b) { return 0x0101010101010101ull * (b & 0xFFu); }

// Eight-byte masks of a tile row byte: 0xFF for every pixel whose bit is
// set, pixel 0 (bit 7) first, or last in the reversed form (a tile flipped
// horizontally).
struct ByteMasks {
    uint64_t mask[256];
};
constexpr ByteMasks BuildMasks(bool reversed) {
    ByteMasks masks{};
    for (unsigned value = 0; value < 256; value++) {
        std::array<uint8_t, 8> pixels{};
        for (unsigned k = 0; k < 8; k++) pixels[k] = ((value >> (reversed ? k : 7 - k)) & 1) != 0 ? 0xFF : 0;
        masks.mask[value] = std::bit_cast<uint64_t>(pixels);
    }
    return masks;
}
constexpr ByteMasks PixelMasks = BuildMasks(false);
constexpr ByteMasks PixelMasksReversed = BuildMasks(true);
static_assert(std::bit_cast<std::array<uint8_t, 8>>(PixelMasks.mask[0x81]) ==
              std::array<uint8_t, 8>{0xFF, 0, 0, 0, 0, 0, 0, 0xFF});
static_assert(std::bit_cast<std::array<uint8_t, 8>>(PixelMasks.mask[0x40])[1] == 0xFF &&
              std::bit_cast<std::array<uint8_t, 8>>(PixelMasksReversed.mask[0x40])[6] == 0xFF);

// A decoded tile row: `low` marks the pixels with colour bit 0 (the row's
// first byte), `high` those with colour bit 1 (its second byte).
struct TileRow {
    uint64_t low, high;
};

// The row whose two bytes are at `bytes`.
inline TileRow RowAt(const uint8_t* bytes, const ByteMasks& masks) { return TileRow{masks.mask[bytes[0]], masks.mask[bytes[1]]}; }

inline TileRow FetchRow(const uint8_t* bank, uint32_t tileOffset, int row, bool flipH) {
    const uint32_t at = (tileOffset + 2u * static_cast<uint32_t>(row)) & 0x1FFF;
    return RowAt(bank + at, flipH ? PixelMasksReversed : PixelMasks);
}

inline uint64_t Select(uint64_t mask, uint64_t ifSet, uint64_t ifClear) { return (ifSet & mask) | (ifClear & ~mask); }

// The byte to write for each colour number 0-3, spread over eight bytes.
struct Colours {
    uint64_t of[4];
};

// The row's eight pixel bytes: each pixel's colour number picks its byte.
inline uint64_t Paint(const TileRow& row, const Colours& colours) {
    return Select(row.high, Select(row.low, colours.of[3], colours.of[2]), Select(row.low, colours.of[1], colours.of[0]));
}

// The colour numbers themselves.
inline uint64_t Numbers(const TileRow& row) { return (row.low & Bytes(1)) | (row.high & Bytes(2)); }

inline uint64_t Opaque(const TileRow& row) { return row.low | row.high; }

// 0xFF in every byte of x that is 0, 0 in the others. Bit 7 of
// (low seven bits + 0x7F) | byte is set exactly when the byte is nonzero,
// and no sum carries into the next byte.
constexpr uint64_t ZeroBytes(uint64_t x) {
    const uint64_t nonzero = (((x & Bytes(0x7F)) + Bytes(0x7F)) | x) & Bytes(0x80);
    return ~(nonzero | (nonzero - (nonzero >> 7)));
}
static_assert(ZeroBytes(0x00FF018000007F00ull) == 0xFF000000FFFF00FFull);

// Offset in a VRAM bank of BG/window tile t under LCD control `control`:
// bit 4 picks the unsigned 0x8000 set, else the signed 0x9000 set (tiles
// 0-127 at 0x1000 + 16t, tiles 128-255 at 0x0800 + 16(t - 128), which is
// 0x0800 + 16(t xor 128) for both). The callers read the control byte once
// and pass the set (their stores to the frame buffer could otherwise make
// the compiler read it again for every tile).
struct TileSet {
    uint32_t base;
    unsigned flip;
};
inline TileSet BGTileSet(uint8_t control) {
    return (control & ControlTileData) != 0 ? TileSet{0, 0} : TileSet{0x0800, 0x80};
}
inline uint32_t BGTileOffset(const TileSet& set, uint8_t tile) { return set.base + 16u * (tile ^ set.flip); }

// The monochrome BG and window pixel bytes: shade from the BG palette in
// bits 7-6, colour number in bits 5-4.
Colours MonoBGColours() {
    const uint8_t bgp = LCDRegister[RegisterBGPalette];
    Colours colours{};
    for (unsigned c = 0; c < 4; c++) colours.of[c] = Bytes((((bgp >> (2 * c)) & 3u) << 6) | (c << 4));
    return colours;
}

// The colour-mode pixel bytes of palettes first ... first + 7: the raster
// slots their entries use now (ColorIndexes, entry 4p + c).
struct PaletteColours {
    Colours palette[8];
};
PaletteColours ColourSlots(int first) {
    PaletteColours colours{};
    for (int p = 0; p < 8; p++) {
        for (int c = 0; c < 4; c++) colours.palette[p].of[c] = Bytes(static_cast<uint8_t>(ColorIndexes[first + 4 * p + c]));
    }
    return colours;
}

// A colour-mode BG or window map cell as its lines draw it: the tile in the
// bank its attribute picks, its flips, its palette's bytes and the flags of
// its attribute bytes (priority, window).
struct ColourCell {
    const uint8_t* tile;        // the tile's 16 bytes
    const ByteMasks* masks;     // PixelMasksReversed when flipped horizontally
    const Colours* colours;
    unsigned flipRows;          // 7 when flipped vertically: row r is drawn from row 7 - r
    uint64_t flags;             // in every attribute byte
};

// `window`: the flags of a window cell (0x20, and 0x40 with the priority
// bit), else of a BG cell (0x80 with the priority bit).
inline ColourCell DecodeCell(const uint8_t* names, const uint8_t* cells, uint32_t cell, const TileSet& set,
                             const PaletteColours& colours, bool window) {
    const uint8_t attributes = cells[cell];
    const uint8_t* bank = (attributes & AttributeBank) != 0 ? cells : names;
    const bool priority = (attributes & AttributePriority) != 0;
    const unsigned flags = window ? 0x20u | (priority ? 0x40u : 0u) : (priority ? 0x80u : 0u);
    return ColourCell{bank + BGTileOffset(set, names[cell]),
                      (attributes & AttributeFlipH) != 0 ? &PixelMasksReversed : &PixelMasks,
                      &colours.palette[attributes & 7], (attributes & AttributeFlipV) != 0 ? 7u : 0u, Bytes(flags)};
}

// Tile row `row` of a colour cell: eight raster slots at `out` and eight
// attribute bytes (colour number | flags) at `attributesOut`.
inline void PutColourRow(uint8_t* out, uint8_t* attributesOut, const ColourCell& cell, unsigned row) {
    const TileRow pixels = RowAt(cell.tile + 2 * (row ^ cell.flipRows), *cell.masks);
    Store8(out, Paint(pixels, *cell.colours));
    Store8(attributesOut, Numbers(pixels) | cell.flags);
}

// Zero reads as BG colour number 0 without priority, so sprites drawn afterwards show over cleared
// lines, including those marked as behind the BG. Without the attribute clear, colour mode would
// test sprites against flags left from an earlier frame.
void ClearLines(int first, int last, bool attributes) {
    for (int line = first; line <= last; line++) {
        std::memset(FrameRow(BGBuf, line) + FrameMargin, 0, BGColumnsCleared);
        if (attributes) std::memset(FrameRow(AttribBuf, line) + FrameMargin, 0, BGColumnsCleared);
    }
}

// ---- Sprites -------------------------------------------------------------------
// Colour number 0 is transparent; every other pixel is written by the rules
// below, all eight of a row at once.

// Monochrome, at a byte b: b = (b & 0xF0) | sprite shade | c; behind the BG
// c is added only where the BG colour number (b & 0x30) is 0.
template <bool Behind> inline void PutMonoSprite(uint8_t* pixels, const TileRow& row, const Colours& shades) {
    const uint64_t before = Load8(pixels);
    uint64_t numbers = Numbers(row);
    if (Behind) numbers &= ZeroBytes(before & Bytes(0x30));
    const uint64_t drawn = (before & Bytes(0xF0)) | Paint(row, shades) | numbers;
    Store8(pixels, Select(Opaque(row), drawn, before));
}

// Colour, with A the attribute byte: in front, drawn where (A & 3) is 0 or
// (A & 0xC0) is 0, and A becomes 0x10; behind the BG, drawn where (A & 0x23)
// is 0 (BG colour 0, not window) or (A & 0x10) is set (over another sprite),
// A unchanged.
template <bool Behind>
inline void PutColorSprite(uint8_t* pixels, uint8_t* attributes, const TileRow& row, const Colours& colours) {
    const uint64_t a = Load8(attributes);
    uint64_t shown;
    if (!Behind) {
        shown = ZeroBytes(a & Bytes(0x03)) | ZeroBytes(a & Bytes(0xC0));
    } else {
        shown = ZeroBytes(a & Bytes(0x23)) | ~ZeroBytes(a & Bytes(0x10));
    }
    const uint64_t drawn = Opaque(row) & shown;
    Store8(pixels, Select(drawn, Paint(row, colours), Load8(pixels)));
    if (!Behind) Store8(attributes, Select(drawn, Bytes(0x10), a));
}

// Calls put(line, the two bytes of the tile row it shows) for each line of
// sprite entry `n` within first..last, its tiles in `bank`. A sprite of
// height 16 shows tiles t & 0xFE and t | 1, which lie one after the other:
// its 16 rows are the 32 bytes from tile t & 0xFE on, and flipped
// vertically they are read from the bottom (row 15 - r, which is r xor 15;
// r xor 7 with height 8).
template <typename Put>
inline void ForSpriteLines(int n, int first, int last, bool tall, const uint8_t* bank, Put&& put) {
    const uint8_t* entry = SpriteMemory + 4 * n;
    const int y = entry[0] - 16;
    const int height = tall ? 16 : 8;
    const int from = y > first ? y : first;
    const int to = y + height - 1 < last ? y + height - 1 : last;
    const uint8_t* rows = bank + 16u * (tall ? entry[2] & 0xFEu : entry[2]);
    const int flip = (entry[3] & AttributeFlipV) != 0 ? height - 1 : 0;
    for (int line = from; line <= to; line++) put(line, rows + 2 * ((line - y) ^ flip));
}

template <bool Behind>
void DrawMonoSprite(int n, int first, int last, bool tall, const Colours (&shades)[2]) {
    const uint8_t* entry = SpriteMemory + 4 * n;
    const int x = entry[1] - 8;
    const uint8_t attributes = entry[3];
    const ByteMasks& masks = (attributes & AttributeFlipH) != 0 ? PixelMasksReversed : PixelMasks;
    const Colours& palette = shades[(attributes & AttributeMonoPalette) != 0 ? 1 : 0];
    ForSpriteLines(n, first, last, tall, GAMEBOY_VRAM[0], [&](int line, const uint8_t* bytes) {
        PutMonoSprite<Behind>(FrameRow(BGBuf, line) + x + FrameMargin, RowAt(bytes, masks), palette);
    });
}

template <bool Behind>
void DrawColorSprite(int n, int first, int last, bool tall, const PaletteColours& colours) {
    const uint8_t* entry = SpriteMemory + 4 * n;
    const int column = entry[1] - 8 + FrameMargin;
    const uint8_t attributes = entry[3];
    const ByteMasks& masks = (attributes & AttributeFlipH) != 0 ? PixelMasksReversed : PixelMasks;
    const uint8_t* bank = GAMEBOY_VRAM[(attributes & AttributeBank) != 0 ? 1 : 0];
    const Colours& palette = colours.palette[attributes & 7];
    ForSpriteLines(n, first, last, tall, bank, [&](int line, const uint8_t* bytes) {
        PutColorSprite<Behind>(FrameRow(BGBuf, line) + column, FrameRow(AttribBuf, line) + column,
                               RowAt(bytes, masks), palette);
    });
}

}  // namespace

// ---- BG ----------------------------------------------------------------------------

void WriteMonoBG(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlBG) == 0 || (control & ControlLCD) == 0) {
        ClearLines(first, last, false);
        return;
    }
    const Colours shades = MonoBGColours();
    const TileSet set = BGTileSet(control);
    const uint8_t* bank = GAMEBOY_VRAM[0];
    const uint32_t map = (control & ControlBGMap) != 0 ? 0x1C00 : 0x1800;
    const int scx = LCDRegister[RegisterScrollX];
    for (int line = first; line <= last; line++) {
        const int y = (line + LCDRegister[RegisterScrollY]) & 255;
        uint8_t* out = FrameRow(BGBuf, line) + FrameMargin - (scx & 7);
        const uint8_t* mapRow = bank + map + 32 * (y >> 3);
        for (int i = 0; i < TilesPerLine; i++, out += 8) {
            const TileRow row = FetchRow(bank, BGTileOffset(set, mapRow[((scx >> 3) + i) & 31]), y & 7, false);
            Store8(out, Paint(row, shades));
        }
    }
}

void WriteColorBG(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlBG) == 0 || (control & ControlLCD) == 0) {
        ClearLines(first, last, true);
        return;
    }
    const PaletteColours colours = ColourSlots(0);
    const TileSet set = BGTileSet(control);
    const uint32_t map = (control & ControlBGMap) != 0 ? 0x1C00 : 0x1800;
    const int scx = LCDRegister[RegisterScrollX];
    const int start = FrameMargin - (scx & 7);
    const uint8_t* names = GAMEBOY_VRAM[0];
    const uint8_t* cells = GAMEBOY_VRAM[1];
    // The lines of one map row draw the same 21 cells: decoded once for them.
    ColourCell row[TilesPerLine];
    int decodedMapRow = -1;
    for (int line = first; line <= last; line++) {
        const int y = (line + LCDRegister[RegisterScrollY]) & 255;
        if (y >> 3 != decodedMapRow) {
            decodedMapRow = y >> 3;
            const uint32_t mapRow = map + 32u * static_cast<uint32_t>(decodedMapRow);
            for (int i = 0; i < TilesPerLine; i++) {
                row[i] = DecodeCell(names, cells, mapRow + static_cast<uint32_t>(((scx >> 3) + i) & 31), set, colours,
                                    false);
            }
        }
        uint8_t* out = FrameRow(BGBuf, line) + start;
        uint8_t* attributesOut = FrameRow(AttribBuf, line) + start;
        for (int i = 0; i < TilesPerLine; i++, out += 8, attributesOut += 8) {
            PutColourRow(out, attributesOut, row[i], static_cast<unsigned>(y & 7));
        }
    }
}

// ---- Window ------------------------------------------------------------------------

namespace {

bool WindowShown() {
    const uint8_t control = Control();
    return (control & ControlLCD) != 0 && (control & ControlWindow) != 0 &&
           LCDRegister[RegisterWindowX] <= WindowLastX;
}

// Calls put(line, buffer column of the tile's first pixel, map cell, tile
// row) for every window tile on lines first..last; `WindowY` is the line
// base (window row r = L - WindowY).
template <typename Put>
void ForWindowTiles(int first, int last, Put&& put) {
    const int wx = LCDRegister[RegisterWindowX];
    const uint32_t map = (Control() & ControlWindowMap) != 0 ? 0x1C00 : 0x1800;
    for (int line = first; line <= last; line++) {
        const int r = line - WindowY;
        // Lines above the window base give a negative row and are skipped.
        if (r < 0 || r > VisibleHeight - 1) continue;
        const uint32_t mapRow = map + 32u * static_cast<uint32_t>(r >> 3);
        for (int i = 0; i < TilesPerLine; i++) {
            const int k = i - wx / 8;
            if (k < 0 || k > TilesPerLine - 1) continue;
            // The first window tile starts at column 9 + wx, which is screen column wx - 7. With
            // wx = 87, tile i = 10 has k = 0 and column 9 + 7 + 80 = 96, screen column 80. At wx =
            // 166 one pixel column remains visible.
            put(line, 9 + (wx & 7) + 8 * i, mapRow + static_cast<uint32_t>(k), r & 7);
        }
    }
}

}  // namespace

void WriteMonoWindow(int first, int last) {
    if (!WindowShown()) {
        // The window picks up where it stopped when it comes back.
        WindowY += last - first + 1;
        return;
    }
    const Colours shades = MonoBGColours();
    const TileSet set = BGTileSet(Control());
    const uint8_t* bank = GAMEBOY_VRAM[0];
    ForWindowTiles(first, last, [&](int line, int column, uint32_t cell, int tileRow) {
        const TileRow row = FetchRow(bank, BGTileOffset(set, bank[cell]), tileRow, false);
        Store8(FrameRow(BGBuf, line) + column, Paint(row, shades));
    });
}

void WriteColorWindow(int first, int last) {
    if (!WindowShown()) {
        if (LCDRegister[RegisterWindowX] > WindowLastX) WindowY += last - first + 1;
        return;
    }
    const PaletteColours colours = ColourSlots(0);
    const TileSet set = BGTileSet(Control());
    const uint8_t* names = GAMEBOY_VRAM[0];
    const uint8_t* cells = GAMEBOY_VRAM[1];
    ForWindowTiles(first, last, [&](int line, int column, uint32_t cell, int tileRow) {
        PutColourRow(FrameRow(BGBuf, line) + column, FrameRow(AttribBuf, line) + column,
                     DecodeCell(names, cells, cell, set, colours, true), static_cast<unsigned>(tileRow));
    });
}

// ---- Sprites -------------------------------------------------------------------

void WriteMonoSprite(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlLCD) == 0 || (control & ControlSprites) == 0) return;
    Colours shades[2]{};
    for (int q = 0; q < 2; q++) {
        const uint8_t palette = LCDRegister[RegisterSpritePalette0 + q];
        for (unsigned c = 0; c < 4; c++) shades[q].of[c] = Bytes(((palette >> (2 * c)) & 3u) << 2);
    }
    const bool tall = (control & ControlTallSprites) != 0;
    for (int n = 39; n >= 0; n--) {
        if ((SpriteMemory[4 * n + 3] & AttributePriority) != 0) {
            DrawMonoSprite<true>(n, first, last, tall, shades);
        } else {
            DrawMonoSprite<false>(n, first, last, tall, shades);
        }
    }
}

void WriteColorSprite(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlLCD) == 0 || (control & ControlSprites) == 0) return;
    const PaletteColours colours = ColourSlots(32);
    const bool tall = (control & ControlTallSprites) != 0;
    for (int n = 39; n >= 0; n--) {
        if ((SpriteMemory[4 * n + 3] & AttributePriority) != 0) {
            DrawColorSprite<true>(n, first, last, tall, colours);
        } else {
            DrawColorSprite<false>(n, first, last, tall, colours);
        }
    }
}

}  // namespace gameboy
