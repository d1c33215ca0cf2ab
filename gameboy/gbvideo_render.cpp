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

constexpr uint8_t AttributePriority = 0x80;   // map: over sprites; sprite: behind BG
constexpr uint8_t AttributeFlipV = 0x40;
constexpr uint8_t AttributeFlipH = 0x20;
constexpr uint8_t AttributeMonoPalette = 0x10;
constexpr uint8_t AttributeBank = 0x08;

constexpr int TilesPerLine = 21;
constexpr int BGColumnsCleared = 168;
constexpr int WindowLastX = 166;

uint8_t Control() { return LCDRegister[RegisterLCDControl]; }

uint8_t* FrameRow(uint8_t* buffer, int line) { return buffer + (line + FrameMargin) * FramePitch; }

// Colour numbers of a tile row's eight pixels, leftmost first, decoded two
// fields at a time: pixels 0, 2, 4, 6 and pixels 1, 3, 5, 7.
struct TileRow {
    uint8_t c[8];
};

inline TileRow DecodeRow(uint8_t lo, uint8_t hi) {
    const unsigned even = ((lo >> 1) & 0x55u) | (hi & 0xAAu);
    const unsigned odd = ((hi & 0x55u) << 1) | (lo & 0x55u);
    return TileRow{{static_cast<uint8_t>(even >> 6), static_cast<uint8_t>(odd >> 6),
                    static_cast<uint8_t>((even >> 4) & 3), static_cast<uint8_t>((odd >> 4) & 3),
                    static_cast<uint8_t>((even >> 2) & 3), static_cast<uint8_t>((odd >> 2) & 3),
                    static_cast<uint8_t>(even & 3), static_cast<uint8_t>(odd & 3)}};
}

// Offset in a VRAM bank of BG/window tile t under LCD control `control`:
// bit 4 picks the unsigned 0x8000 set, else the signed 0x9000 set. The
// callers pass the control byte they read once (their stores to the frame
// buffer could otherwise make the compiler read it again for every tile).
inline uint32_t BGTileOffset(uint8_t control, uint8_t tile) {
    if ((control & ControlTileData) != 0) return 16u * tile;
    return tile < 128 ? 0x1000u + 16u * tile : 0x0800u + 16u * (tile - 128u);
}

inline TileRow FetchRow(const uint8_t* bank, uint32_t tileOffset, int row) {
    const uint32_t at = (tileOffset + 2u * static_cast<uint32_t>(row)) & 0x1FFF;
    return DecodeRow(bank[at], bank[at + 1]);
}

// Tile rows four pixels at a time. A nibble index holds four bits of a row's
// first byte in bits 0-3 and the same four bits of its second byte in bits
// 4-7: bits 7-4 of both bytes for the row's left half, bits 3-0 for its
// right half. The tables give the four pixels of an index, leftmost first.
inline unsigned LeftHalf(uint8_t lo, uint8_t hi) { return (lo >> 4) | (hi & 0xF0u); }
inline unsigned RightHalf(uint8_t lo, uint8_t hi) { return (lo & 0x0Fu) | ((hi & 0x0Fu) << 4); }

struct HalfRows {
    uint8_t pixel[256][4];
};

// Colour numbers of the four pixels; `reversed` lists them right to left
// (for a tile flipped horizontally).
constexpr HalfRows ColourNumbers(bool reversed) {
    HalfRows rows{};
    for (unsigned index = 0; index < 256; index++) {
        for (unsigned k = 0; k < 4; k++) {
            const unsigned bit = reversed ? k : 3 - k;
            rows.pixel[index][k] = static_cast<uint8_t>(((index >> bit) & 1) | (((index >> (bit + 4)) & 1) << 1));
        }
    }
    return rows;
}
constexpr HalfRows Numbers = ColourNumbers(false);
constexpr HalfRows NumbersReversed = ColourNumbers(true);
// Index 0x81: the first byte's nibble 0001, the second byte's 1000.
static_assert(Numbers.pixel[0x81][0] == 2 && Numbers.pixel[0x81][3] == 1 && Numbers.pixel[0x18][0] == 1);
static_assert(NumbersReversed.pixel[0x81][0] == 1 && NumbersReversed.pixel[0x81][3] == 2);

struct MonoShades {
    uint8_t bg[4];
    uint8_t sprite[8];
};

MonoShades BuildShades() {
    MonoShades shades{};
    const uint8_t bgp = LCDRegister[RegisterBGPalette];
    for (int c = 0; c < 4; c++) shades.bg[c] = static_cast<uint8_t>((((bgp >> (2 * c)) & 3) << 6) | (c << 4));
    for (int q = 0; q < 2; q++) {
        const uint8_t palette = LCDRegister[RegisterSpritePalette0 + q];
        for (int c = 0; c < 4; c++) shades.sprite[4 * q + c] = static_cast<uint8_t>(((palette >> (2 * c)) & 3) << 2);
    }
    return shades;
}

// The monochrome BG and window pixel bytes of every nibble index for the BG
// palette in use; built again only when the palette changes.
struct MonoBGRows {
    int palette = -1;
    HalfRows rows{};
};
MonoBGRows MonoRows;

const HalfRows& MonoBGHalfRows(const MonoShades& shades) {
    const uint8_t bgp = LCDRegister[RegisterBGPalette];
    if (MonoRows.palette != bgp) {
        MonoRows.palette = bgp;
        for (unsigned index = 0; index < 256; index++) {
            for (unsigned k = 0; k < 4; k++) MonoRows.rows.pixel[index][k] = shades.bg[Numbers.pixel[index][k]];
        }
    }
    return MonoRows.rows;
}

// A monochrome BG or window tile row: eight pixel bytes at `out`.
inline void PutMonoRow(uint8_t* out, const HalfRows& rows, const uint8_t* bank, uint32_t tileOffset, int row) {
    const uint32_t at = (tileOffset + 2u * static_cast<uint32_t>(row)) & 0x1FFF;
    const uint8_t lo = bank[at];
    const uint8_t hi = bank[at + 1];
    std::memcpy(out, rows.pixel[LeftHalf(lo, hi)], 4);
    std::memcpy(out + 4, rows.pixel[RightHalf(lo, hi)], 4);
}

// A colour BG or window tile row: eight raster slots at `out` and eight
// attribute bytes (colour number | flags) at `attributesOut`.
inline void PutColourRow(uint8_t* out, uint8_t* attributesOut, const uint8_t* bank, uint32_t tileOffset, int row,
                         bool flipH, const int32_t* indexes, uint8_t flags) {
    const uint32_t at = (tileOffset + 2u * static_cast<uint32_t>(row)) & 0x1FFF;
    const uint8_t lo = bank[at];
    const uint8_t hi = bank[at + 1];
    const uint8_t* left = flipH ? NumbersReversed.pixel[RightHalf(lo, hi)] : Numbers.pixel[LeftHalf(lo, hi)];
    const uint8_t* right = flipH ? NumbersReversed.pixel[LeftHalf(lo, hi)] : Numbers.pixel[RightHalf(lo, hi)];
    const uint8_t slots[4] = {static_cast<uint8_t>(indexes[0]), static_cast<uint8_t>(indexes[1]),
                              static_cast<uint8_t>(indexes[2]), static_cast<uint8_t>(indexes[3])};
    for (int k = 0; k < 4; k++) {
        out[k] = slots[left[k]];
        out[4 + k] = slots[right[k]];
    }
    // The same flags in every byte: four at a time.
    const uint32_t spread = 0x01010101u * flags;
    uint32_t numbers[2];
    std::memcpy(&numbers[0], left, 4);
    std::memcpy(&numbers[1], right, 4);
    numbers[0] |= spread;
    numbers[1] |= spread;
    std::memcpy(attributesOut, numbers, 8);
}

void ClearLines(int first, int last, bool attributes) {
    for (int line = first; line <= last; line++) {
        std::memset(FrameRow(BGBuf, line) + FrameMargin, 0, BGColumnsCleared);
        if (attributes) std::memset(FrameRow(AttribBuf, line) + FrameMargin, 0, BGColumnsCleared);
    }
}

// ---- Sprites -------------------------------------------------------------------

template <bool FlipH, bool Behind>
inline void PutMonoSprite(uint8_t* pixels, const TileRow& row, const uint8_t* shades) {
    for (int j = 0; j < 8; j++) {
        const uint8_t c = row.c[j];
        if (c == 0) continue;
        uint8_t& b = pixels[FlipH ? 7 - j : j];
        if (!Behind) {
            b = static_cast<uint8_t>((b & 0xF0) | shades[c] | c);
        } else {
            b = static_cast<uint8_t>((b & 0xF0) | shades[c]);
            if ((b & 0x30) == 0) b = static_cast<uint8_t>(b | c);
        }
    }
}

template <bool FlipH, bool Behind>
inline void PutColorSprite(uint8_t* pixels, uint8_t* attributes, const TileRow& row, const int32_t* indexes) {
    for (int j = 0; j < 8; j++) {
        const uint8_t c = row.c[j];
        if (c == 0) continue;
        const int column = FlipH ? 7 - j : j;
        uint8_t& a = attributes[column];
        if (!Behind) {
            if ((a & 3) == 0 || (a & 0xC0) == 0) {
                pixels[column] = static_cast<uint8_t>(indexes[c]);
                a = 0x10;
            }
        } else if ((a & 0x23) == 0 || (a & 0x10) != 0) {
            pixels[column] = static_cast<uint8_t>(indexes[c]);
        }
    }
}

// Calls put(line, tileRow, tile) for each line of sprite entry `n` within
// first..last.
template <typename Put>
inline void ForSpriteLines(int n, int first, int last, Put&& put) {
    const uint8_t* entry = SpriteMemory + 4 * n;
    const int y = entry[0] - 16;
    const uint8_t attributes = entry[3];
    const bool flipV = (attributes & AttributeFlipV) != 0;
    const bool tall = (Control() & ControlTallSprites) != 0;
    const int height = tall ? 16 : 8;
    const int from = y > first ? y : first;
    const int to = y + height - 1 < last ? y + height - 1 : last;
    for (int line = from; line <= to; line++) {
        int row = (line - y) & 7;
        if (flipV) row = 7 - row;
        uint8_t tile = entry[2];
        if (tall) {
            const bool lower = line - y >= 8;
            tile = static_cast<uint8_t>((tile & 0xFE) + ((lower != flipV) ? 1 : 0));
        }
        put(line, row, tile);
    }
}

template <bool FlipH, bool Behind>
void DrawMonoSprite(int n, int first, int last, const MonoShades& shades) {
    const uint8_t* entry = SpriteMemory + 4 * n;
    const int x = entry[1] - 8;
    const uint8_t* palette = shades.sprite + ((entry[3] & AttributeMonoPalette) != 0 ? 4 : 0);
    ForSpriteLines(n, first, last, [&](int line, int row, uint8_t tile) {
        const TileRow pixels = FetchRow(GAMEBOY_VRAM[0], 16u * tile, row);
        PutMonoSprite<FlipH, Behind>(FrameRow(BGBuf, line) + x + FrameMargin, pixels, palette);
    });
}

template <bool FlipH, bool Behind>
void DrawColorSprite(int n, int first, int last) {
    const uint8_t* entry = SpriteMemory + 4 * n;
    const int x = entry[1] - 8;
    const uint8_t attributes = entry[3];
    const uint8_t* bank = GAMEBOY_VRAM[(attributes & AttributeBank) != 0 ? 1 : 0];
    const int32_t* indexes = ColorIndexes + 32 + 4 * (attributes & 7);
    ForSpriteLines(n, first, last, [&](int line, int row, uint8_t tile) {
        const TileRow pixels = FetchRow(bank, 16u * tile, row);
        const int column = x + FrameMargin;
        PutColorSprite<FlipH, Behind>(FrameRow(BGBuf, line) + column, FrameRow(AttribBuf, line) + column, pixels, indexes);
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
    const HalfRows& rows = MonoBGHalfRows(BuildShades());
    const uint8_t* bank = GAMEBOY_VRAM[0];
    const uint32_t map = (control & ControlBGMap) != 0 ? 0x1C00 : 0x1800;
    const int scx = LCDRegister[RegisterScrollX];
    for (int line = first; line <= last; line++) {
        const int y = (line + LCDRegister[RegisterScrollY]) & 255;
        uint8_t* out = FrameRow(BGBuf, line) + FrameMargin - (scx & 7);
        const uint8_t* mapRow = bank + map + 32 * (y >> 3);
        for (int i = 0; i < TilesPerLine; i++, out += 8) {
            PutMonoRow(out, rows, bank, BGTileOffset(control, mapRow[((scx >> 3) + i) & 31]), y & 7);
        }
    }
}

void WriteColorBG(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlBG) == 0 || (control & ControlLCD) == 0) {
        ClearLines(first, last, true);
        return;
    }
    const uint32_t map = (control & ControlBGMap) != 0 ? 0x1C00 : 0x1800;
    const int scx = LCDRegister[RegisterScrollX];
    const uint8_t* names = GAMEBOY_VRAM[0];
    const uint8_t* cells = GAMEBOY_VRAM[1];
    for (int line = first; line <= last; line++) {
        const int y = (line + LCDRegister[RegisterScrollY]) & 255;
        const int start = FrameMargin - (scx & 7);
        uint8_t* out = FrameRow(BGBuf, line) + start;
        uint8_t* attributesOut = FrameRow(AttribBuf, line) + start;
        const uint32_t mapRow = map + 32u * static_cast<uint32_t>(y >> 3);
        for (int i = 0; i < TilesPerLine; i++, out += 8, attributesOut += 8) {
            const uint32_t cell = mapRow + static_cast<uint32_t>(((scx >> 3) + i) & 31);
            const uint8_t attributes = cells[cell];
            const uint8_t* bank = (attributes & AttributeBank) != 0 ? cells : names;
            const int tileRow = (attributes & AttributeFlipV) != 0 ? 7 - (y & 7) : (y & 7);
            const uint8_t priority = (attributes & AttributePriority) != 0 ? 0x80 : 0;
            PutColourRow(out, attributesOut, bank, BGTileOffset(control, names[cell]), tileRow,
                         (attributes & AttributeFlipH) != 0, ColorIndexes + 4 * (attributes & 7), priority);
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
        if (r < 0 || r > VisibleHeight - 1) continue;
        const uint32_t mapRow = map + 32u * static_cast<uint32_t>(r >> 3);
        for (int i = 0; i < TilesPerLine; i++) {
            const int k = i - wx / 8;
            if (k < 0 || k > TilesPerLine - 1) continue;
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
    const HalfRows& rows = MonoBGHalfRows(BuildShades());
    const uint8_t* bank = GAMEBOY_VRAM[0];
    const uint8_t control = Control();
    ForWindowTiles(first, last, [&](int line, int column, uint32_t cell, int tileRow) {
        PutMonoRow(FrameRow(BGBuf, line) + column, rows, bank, BGTileOffset(control, bank[cell]), tileRow);
    });
}

void WriteColorWindow(int first, int last) {
    if (!WindowShown()) {
        if (LCDRegister[RegisterWindowX] > WindowLastX) WindowY += last - first + 1;
        return;
    }
    const uint8_t control = Control();
    const uint8_t* names = GAMEBOY_VRAM[0];
    const uint8_t* cells = GAMEBOY_VRAM[1];
    ForWindowTiles(first, last, [&](int line, int column, uint32_t cell, int tileRow) {
        const uint8_t attributes = cells[cell];
        const uint8_t* bank = (attributes & AttributeBank) != 0 ? cells : names;
        const int fetchRow = (attributes & AttributeFlipV) != 0 ? 7 - tileRow : tileRow;
        const uint8_t flags = static_cast<uint8_t>(0x20 | ((attributes & AttributePriority) != 0 ? 0x40 : 0));
        PutColourRow(FrameRow(BGBuf, line) + column, FrameRow(AttribBuf, line) + column, bank,
                     BGTileOffset(control, names[cell]), fetchRow, (attributes & AttributeFlipH) != 0,
                     ColorIndexes + 4 * (attributes & 7), flags);
    });
}

// ---- Sprites -------------------------------------------------------------------

void WriteMonoSprite(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlLCD) == 0 || (control & ControlSprites) == 0) return;
    const MonoShades shades = BuildShades();
    for (int n = 39; n >= 0; n--) {
        const uint8_t attributes = SpriteMemory[4 * n + 3];
        switch ((attributes >> 5) & 5) {  // bit 7 behind BG, bit 5 flip horizontally
        case 0: DrawMonoSprite<false, false>(n, first, last, shades); break;
        case 1: DrawMonoSprite<true, false>(n, first, last, shades); break;
        case 4: DrawMonoSprite<false, true>(n, first, last, shades); break;
        case 5: DrawMonoSprite<true, true>(n, first, last, shades); break;
        default: break;
        }
    }
}

void WriteColorSprite(int first, int last) {
    const uint8_t control = Control();
    if ((control & ControlLCD) == 0 || (control & ControlSprites) == 0) return;
    for (int n = 39; n >= 0; n--) {
        const uint8_t attributes = SpriteMemory[4 * n + 3];
        switch ((attributes >> 5) & 5) {
        case 0: DrawColorSprite<false, false>(n, first, last); break;
        case 1: DrawColorSprite<true, false>(n, first, last); break;
        case 4: DrawColorSprite<false, true>(n, first, last); break;
        case 5: DrawColorSprite<true, true>(n, first, last); break;
        default: break;
        }
    }
}

}  // namespace gameboy
