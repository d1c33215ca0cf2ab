// The PC Engine line renderers and picture conversion: background tiles from
// the planar video RAM format into a byte-per-pixel cache, background lines
// in runs inside one tile row, the per-line sprite table built from the
// attribute table once per drawn frame, sprite lines with the background
// priority resolved, and the two line buffers through the 512-entry palette
// into the host picture.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vesk/machine.h"
#include "vesk/screen.h"

#include "pcvideo.h"

namespace pcengine {

uint8_t* BGVRAM = nullptr;
uint8_t* BGVRAMConverted = nullptr;
uint8_t* BGBuf = nullptr;
uint8_t* SPBuf = nullptr;
uint8_t* SpriteCells = nullptr;
uint8_t* SpriteCellDecoded = nullptr;
bool SpriteTableCellsDecoded = false;
SpriteLineEntry SAT[SATLines][SATEntriesPerLine] = {};
int SpriteNumber[SATLines] = {};

namespace {

// 3-bit component to colour-cube level.
constexpr uint8_t CubeLevel3[8] = {0, 1, 2, 2, 3, 4, 4, 5};
static_assert(CubeLevel3[7] == 5 && CubeLevel3[3] == 2);

// Eight bytes at a place in a line buffer, in memory order.
uint64_t Load8(const uint8_t* from) {
    uint64_t eight;
    std::memcpy(&eight, from, sizeof eight);
    return eight;
}

void Store8(uint8_t* to, uint64_t eight) { std::memcpy(to, &eight, sizeof eight); }

// Eight pixels of one bit plane: the byte in memory order k holds bit 7 - k
// of the plane byte (the pixels left to right).
constexpr std::array<uint64_t, 256> MakePlaneSpread() {
    std::array<uint64_t, 256> spread{};
    for (int value = 0; value < 256; ++value) {
        uint8_t pixels[8] = {};
        for (int k = 0; k < 8; ++k)
            pixels[k] = static_cast<uint8_t>((value >> (7 - k)) & 1);
        spread[value] = std::bit_cast<uint64_t>(pixels);
    }
    return spread;
}

constexpr std::array<uint64_t, 256> PlaneSpread = MakePlaneSpread();

// Each palette byte in all 16 bytes of a row.
constexpr std::array<std::array<uint8_t, 16>, 256> MakePaletteRows() {
    std::array<std::array<uint8_t, 16>, 256> rows{};
    for (int palette = 0; palette < 256; ++palette) rows[palette].fill(static_cast<uint8_t>(palette));
    return rows;
}

constexpr std::array<std::array<uint8_t, 16>, 256> PaletteRows = MakePaletteRows();

// The eight bytes of a group in the other order (the same in memory order
// on any host).
constexpr uint64_t ReverseBytes(uint64_t bytes) {
    bytes = ((bytes & 0x00FF00FF00FF00FFull) << 8) | ((bytes >> 8) & 0x00FF00FF00FF00FFull);
    bytes = ((bytes & 0x0000FFFF0000FFFFull) << 16) | ((bytes >> 16) & 0x0000FFFF0000FFFFull);
    return (bytes << 32) | (bytes >> 32);
}
static_assert(ReverseBytes(0x0102030405060708ull) == 0x0807060504030201ull);

// The 16 colours (0-15) of one sprite row as drawn unflipped, pixel i at
// byte i in memory order of half[0] (pixels 0-7) and half[1] (8-15).
struct SpriteRow {
    uint64_t half[2];
};

// Pixel i shows bit 15 - i of every plane word: the left half comes from
// the high bytes.
SpriteRow DecodeSpriteRow(uint32_t plane0, uint32_t plane1, uint32_t plane2, uint32_t plane3) {
    const uint32_t planes[4] = {plane0, plane1, plane2, plane3};
    SpriteRow row{};
    for (int plane = 0; plane < 4; ++plane) {
        row.half[0] |= PlaneSpread[(planes[plane] >> 8) & 0xFF] << plane;
        row.half[1] |= PlaneSpread[planes[plane] & 0xFF] << plane;
    }
    return row;
}

// A row's 16 colours both ways: left to right (pixel i at byte i), then
// flipped (pixel i shows bit i, the same row read backwards).
void StoreSpriteRow(uint8_t* to, const SpriteRow& row) {
    const uint64_t both[4] = {row.half[0], row.half[1], ReverseBytes(row.half[1]), ReverseBytes(row.half[0])};
    std::memcpy(to, both, sizeof both);
}
static_assert(sizeof(uint64_t[4]) == SpriteRowBytes);

// Decoded sprite cells: the 16 rows of the 64-word cell at video RAM word
// cell * 64 (planes 0-3 at +0, +16, +32, +48), decoded when a line first
// needs one of them since the cell was last written.
void DecodeSpriteCell(uint32_t cell) {
    const uint16_t* words = VRAM + cell * SpriteCellWords;
    uint8_t* rows = SpriteCells + cell * SpriteCellBytes;
    for (int m = 0; m < 16; ++m)
        StoreSpriteRow(rows + m * SpriteRowBytes, DecodeSpriteRow(words[m], words[m + 16], words[m + 32], words[m + 48]));
    SpriteCellDecoded[cell] = 1;
}

// The decoded row at a cell's row address (bits 4 and 5 clear), flipped
// (1) or not (0).
const uint8_t* CachedSpriteRow(const uint8_t* cells, uint32_t address, uint32_t flipped) {
    return cells + (address / SpriteCellWords) * SpriteCellBytes + (address & 15) * SpriteRowBytes +
           flipped * 16;
}

// The 16 colours that a sprite line entry draws, in the order it draws
// them; `scratch` (SpriteRowBytes) holds a row that is no cell's.
const uint8_t* SpriteRowOf(const SpriteLineEntry& entry, uint8_t* scratch) {
    const uint32_t address = entry.address;
    const uint32_t flipped = entry.flip != 0 ? 1 : 0;
    if ((address & 0x30) == 0) {
        // A row of a cell, as the sprite table builds them: from the cache.
        const uint32_t cell = address / SpriteCellWords;
        if (SpriteCellDecoded[cell] == 0) DecodeSpriteCell(cell);
        return CachedSpriteRow(SpriteCells, address, flipped);
    }
    // Any other address (a state file's table may hold one): its four words
    // as they are, wrapping at the end of video RAM.
    StoreSpriteRow(scratch, DecodeSpriteRow(VRAM[address], VRAM[(address + 16) & 0xFFFF],
                                            VRAM[(address + 32) & 0xFFFF], VRAM[(address + 48) & 0xFFFF]));
    return scratch + 16 * flipped;
}

void ClearVisible(uint8_t* buffer, int first, int last) {
    for (int line = first; line <= last; ++line)
        std::memset(buffer + static_cast<ptrdiff_t>(line) * LinePitch + ScreenLeft, 0,
                    static_cast<size_t>(DisplayWidth));
}

}  // namespace

void BGVRAMConvert(int tile) {
    tile &= TileCount - 1;
    const uint16_t* words = VRAM + tile * 16;
    uint8_t* pixels = BGVRAM + tile * 64;
    for (int y = 0; y < 8; ++y) {
        const uint32_t planes01 = words[y];
        const uint32_t planes23 = words[y + 8];
        for (int x = 0; x < 8; ++x) {
            const int bit = 7 - x;
            pixels[y * 8 + x] = static_cast<uint8_t>(((planes01 >> bit) & 1) | (((planes01 >> (8 + bit)) & 1) << 1) |
                                                     (((planes23 >> bit) & 1) << 2) |
                                                     (((planes23 >> (8 + bit)) & 1) << 3));
        }
    }
    BGVRAMConverted[tile] = 1;
}

namespace {

// `count` tiles side by side from their map words, on `run` lines from row
// rowInTile of the tiles on; `to` is the first tile's place on the first
// line. A whole tile row (the common case) goes two lines at a time: the
// compiler makes each pair one 16-byte block.
template <bool WholeTileRow>
void DrawTiles(const uint16_t* words, int count, uint8_t* to, int rowInTile, int run) {
    // Local copies of what the stores below cannot change (the compiler
    // would read them again after every store through a byte pointer).
    const uint8_t* const converted = BGVRAMConverted;
    const uint8_t* const cache = BGVRAM;
    for (int i = 0; i < count; ++i, to += 8) {
        const uint16_t word = words[i];
        const int tile = word & 0x0FFF;
        if (converted[tile] == 0) BGVRAMConvert(tile);
        uint8_t palette[16];
        std::memcpy(palette, PaletteRows[(word & 0xF000) >> 8].data(), sizeof palette);
        const uint8_t* pixels = cache + tile * 64 + rowInTile * 8;
        if constexpr (WholeTileRow) {
            for (int r = 0; r < 8; r += 2) {
                uint8_t two[16];
                std::memcpy(two, pixels + 8 * r, sizeof two);
                for (int k = 0; k < 16; ++k) two[k] = static_cast<uint8_t>(two[k] | palette[k]);
                std::memcpy(to + r * LinePitch, two, 8);
                std::memcpy(to + (r + 1) * LinePitch, two + 8, 8);
            }
        } else {
            const uint64_t spread = Load8(palette);
            for (int r = 0; r < run; ++r) Store8(to + r * LinePitch, Load8(pixels + r * 8) | spread);
        }
    }
}

}  // namespace

void WriteBGBuf(int first, int last) {
    if (first > last) return;
    if ((HuC6270Register[RegisterCR] & ControlBackgroundOn) == 0) {
        ClearVisible(BGBuf, first, last);
        return;
    }
    const uint32_t scrollX = HuC6270Register[RegisterBXR] & 0x3FF;
    const int mapColumns = MemoryWidthX;
    const uint32_t mapRows = static_cast<uint32_t>(MemoryWidthY);
    const int tiles = DisplayWidth / 8 + 1;
    const int startColumn = ScreenLeft - static_cast<int>(scrollX & 7);
    const int firstMapColumn = static_cast<int>(scrollX >> 3) & (mapColumns - 1);
    uint32_t row = (static_cast<uint32_t>(HuC6270Register[RegisterBYR]) + 1) % mapRows;
    int line = first;
    while (line <= last) {
        // A run of lines inside one tile row: each map word read once.
        const int rowInTile = static_cast<int>(row & 7);
        int run = 8 - rowInTile;
        if (run > last - line + 1) run = last - line + 1;
        const uint16_t* map = VRAM + (row >> 3) * static_cast<uint32_t>(mapColumns);
        uint8_t* to = BGBuf + static_cast<ptrdiff_t>(line) * LinePitch + startColumn;
        // The map row from the scrolled-to column to its end, then again
        // from its start, until the line is covered.
        int column = firstMapColumn;
        for (int drawn = 0; drawn < tiles;) {
            const int count = std::min(tiles - drawn, mapColumns - column);
            if (run == 8) {
                DrawTiles<true>(map + column, count, to + 8 * drawn, 0, 8);
            } else {
                DrawTiles<false>(map + column, count, to + 8 * drawn, rowInTile, run);
            }
            drawn += count;
            column = 0;
        }
        line += run;
        row = (row + static_cast<uint32_t>(run)) % mapRows;
    }
}

namespace {

// A sprite line entry as one 64-bit value, and the values that add 1 to its
// address and to its x (whatever the host's byte order): the rows of a
// sprite differ only in these two fields, and neither passes 0xFFFF.
constexpr uint64_t EntryBits(const SpriteLineEntry& entry) { return std::bit_cast<uint64_t>(entry); }
constexpr uint64_t AddressUnit = EntryBits(SpriteLineEntry{1, 0, 0, 0, 0, 0});
constexpr uint64_t XUnit = EntryBits(SpriteLineEntry{0, 1, 0, 0, 0, 0});

// The rows of one cell row of a sprite (`Columns` cells side by side) on
// lines top to end - 1, each line's cells left to right while it has room:
// `first` is the entry of the left cell on line top, each following line's
// is `step` on, and the right cell's is `right` on from the left one's.
template <int Columns>
void AppendCellRow(uint64_t first, uint64_t step, uint64_t right, uint32_t top, uint32_t end) {
    uint64_t entry = first;
    int* counts = SpriteNumber + top;
    SpriteLineEntry(*lines)[SATEntriesPerLine] = SAT + top;
    for (uint32_t n = top; n < end; ++n, ++counts, ++lines, entry += step) {
        int count = *counts;
        if (count >= SATEntriesPerLine) continue;
        std::memcpy(&(*lines)[count++], &entry, sizeof entry);
        if constexpr (Columns == 2) {
            if (count < SATEntriesPerLine) {
                const uint64_t second = entry + right;
                std::memcpy(&(*lines)[count++], &second, sizeof second);
            }
        }
        *counts = count;
    }
}

}  // namespace

void DMASAT() {
    std::memset(SpriteNumber, 0, sizeof SpriteNumber);
    const uint32_t table = HuC6270Register[RegisterSATB];
    for (int s = 63; s >= 0; --s) {
        const uint32_t base = table + 4 * static_cast<uint32_t>(s);
        const uint16_t word0 = VRAM[base & 0xFFFF];
        const uint16_t word1 = VRAM[(base + 1) & 0xFFFF];
        const uint16_t word2 = VRAM[(base + 2) & 0xFFFF];
        const uint16_t word3 = VRAM[(base + 3) & 0xFFFF];
        // y 0 gives line 65,535: never drawn.
        const uint32_t y = ((word0 & 0x3FFu) - 1u) & 0xFFFFu;
        const uint32_t x = word1 & 0x3FFu;
        if (x >= static_cast<uint32_t>(DisplayWidth + 64) || y >= static_cast<uint32_t>(SATLines)) continue;
        uint32_t pattern = ((word2 & 0x7FEu) << 5) & 0xFFFFu;
        const uint8_t palette = static_cast<uint8_t>((word3 & 0x0F) << 4);
        const uint8_t front = (word3 & 0x0080) != 0 ? 1 : 0;
        const uint8_t flipX = (word3 & 0x0800) != 0 ? 1 : 0;
        const bool flipY = (word3 & 0x8000) != 0;
        int columns = 1;
        if ((word3 & 0x0100) != 0) {
            columns = 2;
            pattern &= ~0x40u;
        }
        int rows = 1;
        switch ((word3 >> 12) & 3) {
        case 0: rows = 1; break;
        case 1: rows = 2; pattern &= ~0x80u; break;
        default: rows = 4; pattern &= ~0x180u; break;
        }
        // Cell row j covers lines y + 16 j on; its pixel row m shows on line
        // y + 16 j + m (row 15 - m flipped vertically). Each line meets one
        // cell row, so its entries are those of cell columns k in order.
        // The sprite's entry without its address; each row's adds its own.
        const uint64_t sprite = EntryBits(SpriteLineEntry{0, static_cast<uint16_t>(x), flipX, palette, front, 0});
        const uint64_t step = flipY ? 0 - AddressUnit : AddressUnit;
        // The right-hand cell: 16 pixels on, its pattern 64 words on (before,
        // flipped horizontally).
        const uint64_t right = 16 * XUnit + (flipX != 0 ? 0 - 64 * AddressUnit : 64 * AddressUnit);
        for (int j = 0; j < rows; ++j) {
            const uint32_t top = y + 16u * static_cast<uint32_t>(j);
            if (top >= static_cast<uint32_t>(SATLines)) break;
            const uint32_t end = top + 16 < static_cast<uint32_t>(SATLines) ? top + 16 : SATLines;
            const uint32_t cellRow = static_cast<uint32_t>(flipY ? rows - 1 - j : j);
            const uint32_t leftCell = flipX != 0 && columns == 2 ? 1 : 0;
            const uint16_t address = static_cast<uint16_t>(pattern + 128 * cellRow + 64 * leftCell + (flipY ? 15 : 0));
            for (int k = 0; k < columns; ++k) {
                const uint32_t cell = (pattern + 128 * cellRow + 64 * static_cast<uint32_t>(k)) / SpriteCellWords;
                if (SpriteCellDecoded[cell] == 0) DecodeSpriteCell(cell);
            }
            const uint64_t first = sprite + address * AddressUnit;
            if (columns == 1) {
                AppendCellRow<1>(first, step, right, top, end);
            } else {
                AppendCellRow<2>(first, step, right, top, end);
            }
        }
    }
    SpriteTableCellsDecoded = true;
}

namespace {

// A sprite row into a line: where a colour (0-15) is not 0, the palette
// byte plus the colour (modulo 256); for a row behind the background, 0
// where the background pixel is opaque (so it hides an earlier sprite there
// too). Whole 16-byte rows through local copies and a branch-free select,
// which the compiler makes one block operation each.
template <bool Behind>
void DrawSpriteRow(uint8_t* to, const uint8_t* background, const uint8_t* colours, const uint8_t* palette) {
    uint8_t line[16];
    uint8_t colour[16];
    uint8_t spread[16];
    uint8_t under[16] = {};
    std::memcpy(line, to, sizeof line);
    std::memcpy(colour, colours, sizeof colour);
    std::memcpy(spread, palette, sizeof spread);
    if constexpr (Behind) std::memcpy(under, background, sizeof under);
    for (int i = 0; i < 16; ++i) {
        // Masks from comparisons, 0xFF or 0 (no branches): where the sprite
        // is transparent, and where the background is transparent.
        const uint8_t clear = static_cast<uint8_t>(0 - static_cast<int>(colour[i] == 0));
        uint8_t pixel = static_cast<uint8_t>(colour[i] + spread[i]);
        if constexpr (Behind) pixel &= static_cast<uint8_t>(0 - static_cast<int>((under[i] & 0x0F) == 0));
        line[i] = static_cast<uint8_t>((line[i] & clear) | (pixel & ~clear));
    }
    std::memcpy(to, line, sizeof line);
}

// The sprite lines first to last (below SATLines); CellsDecoded: every
// entry is a decoded cell's row (SpriteTableCellsDecoded).
template <bool CellsDecoded>
void DrawSpriteLines(int first, int last) {
    uint8_t scratch[SpriteRowBytes];
    const uint8_t* const cells = SpriteCells;   // a local copy, not read again after every store
    for (int line = first; line <= last; ++line) {
        uint8_t* to = SPBuf + static_cast<ptrdiff_t>(line) * LinePitch;
        const uint8_t* background = BGBuf + static_cast<ptrdiff_t>(line) * LinePitch;
        const int count = SpriteNumber[line];
        for (int e = 0; e < count; ++e) {
            const SpriteLineEntry& entry = SAT[line][e];
            // The table's own entries flip by 0 or 1 only.
            const uint8_t* colours = CellsDecoded ? CachedSpriteRow(cells, entry.address, entry.flip & 1)
                                                  : SpriteRowOf(entry, scratch);
            const uint8_t* palette = PaletteRows[entry.palette].data();
            if (entry.front != 0) {
                DrawSpriteRow<false>(to + entry.x, background + entry.x, colours, palette);
            } else {
                DrawSpriteRow<true>(to + entry.x, background + entry.x, colours, palette);
            }
        }
    }
}

}  // namespace

void WriteSPBuf(int first, int last) {
    if (first > last) return;
    ClearVisible(SPBuf, first, last);
    if ((HuC6270Register[RegisterCR] & ControlSpritesOn) == 0) return;
    if (last >= SATLines) last = SATLines - 1;
    if (SpriteTableCellsDecoded) {
        DrawSpriteLines<true>(first, last);
    } else {
        DrawSpriteLines<false>(first, last);
    }
}

}  // namespace pcengine

using namespace pcengine;

namespace {

// Host pixel of a 9-bit colour (blue bits 0-2, red 3-5, green 6-8).
uint32_t Pixel9(const EmuScreen* screen, uint32_t colour) {
    const uint32_t blue = colour & 7;
    const uint32_t red = (colour >> 3) & 7;
    const uint32_t green = (colour >> 6) & 7;
    if (screen->bitsPerPixel == 8)
        return CubePixel(screen, CubeLevel3[red], CubeLevel3[green], CubeLevel3[blue]);
    return MaskPixel(screen, red, green, blue, 3);
}

// The host pixels of the two line buffers' bytes, as the layered conversion
// takes them: entries 0-255 for a background byte (colour 0 of every palette
// shows the common entry 0), 256-511 for a sprite byte (sprite palette
// entries). They depend only on the palette and the screen's pixel format,
// so they are built again only when either differs from the last drawn
// frame's.
struct HostColours {
    bool built = false;
    uint16_t palette[PaletteEntries] = {};
    int depth = 0;
    int paletteBase = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    uint32_t table[2 * 256] = {};

    bool Matches(const EmuScreen* screen) const {
        return built && depth == screen->bitsPerPixel && paletteBase == screen->paletteBase &&
               redMask == screen->redMask && greenMask == screen->greenMask && blueMask == screen->blueMask &&
               std::memcmp(palette, PaletteTable, sizeof palette) == 0;
    }

    void Build(const EmuScreen* screen) {
        std::memcpy(palette, PaletteTable, sizeof palette);
        depth = screen->bitsPerPixel;
        paletteBase = screen->paletteBase;
        redMask = screen->redMask;
        greenMask = screen->greenMask;
        blueMask = screen->blueMask;
        uint32_t pixels[PaletteEntries];
        for (int e = 0; e < PaletteEntries; ++e) pixels[e] = Pixel9(screen, palette[e] & 0x1FF);
        for (int byte = 0; byte < 256; ++byte) {
            table[byte] = pixels[(byte & 0x0F) != 0 ? byte : 0];
            table[256 + byte] = pixels[256 + byte];
        }
        built = true;
    }
};

HostColours hostColours;

}  // namespace

// The visible part of the two buffers goes through the host pixels of all
// 512 palette entries, so every colour on screen is exact at every depth,
// however many a frame shows: a sprite byte where it is nonzero, else the
// background byte.
int PCEngine_MakeImage(EmuScreen* screen) {
    if (FrameIsDropped(times)) return -1;
    if (screen == nullptr || BGBuf == nullptr || SPBuf == nullptr) return 0;
    const int depth = screen->bitsPerPixel;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;

    // The palette as it stands now shows for the whole frame.
    if (!hostColours.Matches(screen)) hostColours.Build(screen);

    const ptrdiff_t origin = static_cast<ptrdiff_t>(FirstVisibleLine + ScreenTop) * LinePitch + ScreenLeft;
    return ConvertScreenLayers(screen, BGBuf + origin, SPBuf + origin, LinePitch, DisplayWidth, DisplayHeight,
                               hostColours.table);
}
