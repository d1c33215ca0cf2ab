// The PC Engine line renderers and picture conversion: background tiles from
// the planar video RAM format into a byte-per-pixel cache, background lines
// in runs inside one tile row, the per-line sprite table built from the
// attribute table once per drawn frame, sprite lines with the background
// priority resolved, and the two line buffers through the 512-entry palette
// into the host picture.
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
uint64_t* SpriteCells = nullptr;
uint8_t* SpriteCellDecoded = nullptr;
SpriteLineEntry SAT[SATLines][SATEntriesPerLine] = {};
int SpriteNumber[SATLines] = {};

namespace {

// 3-bit component to colour-cube level.
constexpr uint8_t CubeLevel3[8] = {0, 1, 2, 2, 3, 4, 4, 5};
static_assert(CubeLevel3[7] == 5 && CubeLevel3[3] == 2);

constexpr uint64_t EveryByte = 0x0101010101010101ull;

// Eight bytes at a place in a line buffer, in memory order.
uint64_t Load8(const uint8_t* from) {
    uint64_t eight;
    std::memcpy(&eight, from, sizeof eight);
    return eight;
}

void Store8(uint8_t* to, uint64_t eight) { std::memcpy(to, &eight, sizeof eight); }

// 0xFF in every byte of `small` (every byte 0-15) that is not 0, 0 in the
// others.
constexpr uint64_t NonzeroBytes(uint64_t small) {
    return (((small + EveryByte * 0x7F) & (EveryByte * 0x80)) >> 7) * 0xFF;
}
static_assert(NonzeroBytes(0x000F000100000F00ull) == 0x00FF00FF0000FF00ull);

// Byte by byte sums of `small` (every byte below 0x80) and `bytes`, each
// modulo 256: no carry crosses into the next byte.
constexpr uint64_t ByteSums(uint64_t small, uint64_t bytes) {
    return (small + (bytes & (EveryByte * 0x7F))) ^ (bytes & (EveryByte * 0x80));
}
static_assert(ByteSums(0x0F0F000000000001ull, 0xF0F8000000000080ull) == 0xFF07000000000081ull);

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

// Decoded sprite cells: the 16 rows of the 64-word cell at video RAM word
// cell * 64 (planes 0-3 at +0, +16, +32, +48), decoded when a line first
// needs one of them since the cell was last written.
void DecodeSpriteCell(uint32_t cell) {
    const uint16_t* words = VRAM + cell * SpriteCellWords;
    uint64_t* rows = SpriteCells + cell * 32;
    for (int m = 0; m < 16; ++m) {
        const SpriteRow row = DecodeSpriteRow(words[m], words[m + 16], words[m + 32], words[m + 48]);
        rows[2 * m] = row.half[0];
        rows[2 * m + 1] = row.half[1];
    }
    SpriteCellDecoded[cell] = 1;
}

// The row that a sprite line entry draws, in the order it is drawn.
SpriteRow SpriteRowOf(const SpriteLineEntry& entry) {
    const uint32_t address = entry.address;
    SpriteRow row;
    if ((address & 0x30) == 0) {
        // A row of a cell, as the sprite table builds them: from the cache.
        const uint32_t cell = address / SpriteCellWords;
        if (SpriteCellDecoded[cell] == 0) DecodeSpriteCell(cell);
        const uint64_t* cached = SpriteCells + cell * 32 + (address & 15) * 2;
        row = SpriteRow{{cached[0], cached[1]}};
    } else {
        // Any other address (a state file's table may hold one): its four
        // words as they are, wrapping at the end of video RAM.
        row = DecodeSpriteRow(VRAM[address], VRAM[(address + 16) & 0xFFFF], VRAM[(address + 32) & 0xFFFF],
                              VRAM[(address + 48) & 0xFFFF]);
    }
    // Flipped: pixel i shows bit i, the unflipped row read backwards.
    if (entry.flip != 0) row = SpriteRow{{ReverseBytes(row.half[1]), ReverseBytes(row.half[0])}};
    return row;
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

void WriteBGBuf(int first, int last) {
    if (first > last) return;
    if ((HuC6270Register[RegisterCR] & ControlBackgroundOn) == 0) {
        ClearVisible(BGBuf, first, last);
        return;
    }
    const uint32_t scrollX = HuC6270Register[RegisterBXR] & 0x3FF;
    const uint32_t mapColumns = static_cast<uint32_t>(MemoryWidthX);
    const uint32_t mapRows = static_cast<uint32_t>(MemoryWidthY);
    const int tiles = DisplayWidth / 8 + 1;
    const int startColumn = ScreenLeft - static_cast<int>(scrollX & 7);
    uint32_t row = (static_cast<uint32_t>(HuC6270Register[RegisterBYR]) + 1) % mapRows;
    int line = first;
    while (line <= last) {
        // A run of lines inside one tile row: each map word read once.
        const int rowInTile = static_cast<int>(row & 7);
        int run = 8 - rowInTile;
        if (run > last - line + 1) run = last - line + 1;
        const uint16_t* map = VRAM + (row >> 3) * mapColumns;
        uint32_t column = scrollX >> 3;
        for (int i = 0; i < tiles; ++i) {
            const uint16_t word = map[column & (mapColumns - 1)];
            column = (column + 1) & (mapColumns - 1);
            const int tile = word & 0x0FFF;
            if (BGVRAMConverted[tile] == 0) BGVRAMConvert(tile);
            const uint8_t palette = static_cast<uint8_t>((word >> 12) << 4);
            const uint8_t* pixels = BGVRAM + tile * 64 + rowInTile * 8;
            uint8_t* to = BGBuf + static_cast<ptrdiff_t>(line) * LinePitch + startColumn + 8 * i;
            for (int r = 0; r < run; ++r) {
                uint64_t eight;
                std::memcpy(&eight, pixels + r * 8, 8);
                eight |= 0x0101010101010101ull * palette;
                std::memcpy(to + static_cast<ptrdiff_t>(r) * LinePitch, &eight, 8);
            }
        }
        line += run;
        row = (row + static_cast<uint32_t>(run)) % mapRows;
    }
}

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
        // Cell row j, cell column k, pixel row m, in this order.
        for (int j = 0; j < rows; ++j) {
            const uint32_t cellRow = static_cast<uint32_t>(flipY ? rows - 1 - j : j);
            const uint32_t top = y + 16u * static_cast<uint32_t>(j);
            for (int k = 0; k < columns; ++k) {
                const uint32_t cellColumn = static_cast<uint32_t>(flipX ? columns - 1 - k : k);
                const uint32_t cell = pattern + 128 * cellRow + 64 * cellColumn;
                const uint16_t left = static_cast<uint16_t>(x + 16u * static_cast<uint32_t>(k));
                for (uint32_t m = 0; m < 16 && top + m < SATLines; ++m) {
                    int& count = SpriteNumber[top + m];
                    if (count >= SATEntriesPerLine) continue;
                    const uint32_t pixelRow = flipY ? 15 - m : m;
                    SAT[top + m][count++] = SpriteLineEntry{static_cast<uint16_t>(cell + pixelRow), left, flipX,
                                                            palette, front, 0};
                }
            }
        }
    }
}

// A sprite row into a line: where a colour (0-15) is not 0, the palette
// byte plus the colour; for a row behind the background, 0 where the
// background pixel is opaque (so it hides an earlier sprite there too).
template <bool Behind>
void DrawSpriteRow(uint8_t* to, const uint8_t* background, const SpriteRow& row, uint64_t palette) {
    for (int half = 0; half < 2; ++half) {
        const uint64_t opaque = NonzeroBytes(row.half[half]);
        if (opaque == 0) continue;
        uint64_t pixels = ByteSums(row.half[half], palette);
        if constexpr (Behind) pixels &= ~NonzeroBytes(Load8(background + 8 * half) & (EveryByte * 0x0F));
        Store8(to + 8 * half, (Load8(to + 8 * half) & ~opaque) | (pixels & opaque));
    }
}

void WriteSPBuf(int first, int last) {
    if (first > last) return;
    ClearVisible(SPBuf, first, last);
    if ((HuC6270Register[RegisterCR] & ControlSpritesOn) == 0) return;
    for (int line = first; line <= last && line < SATLines; ++line) {
        uint8_t* to = SPBuf + static_cast<ptrdiff_t>(line) * LinePitch;
        const uint8_t* background = BGBuf + static_cast<ptrdiff_t>(line) * LinePitch;
        const int count = SpriteNumber[line];
        for (int e = 0; e < count; ++e) {
            const SpriteLineEntry& entry = SAT[line][e];
            const SpriteRow row = SpriteRowOf(entry);
            const uint64_t palette = EveryByte * entry.palette;
            if (entry.front != 0) {
                DrawSpriteRow<false>(to + entry.x, background + entry.x, row, palette);
            } else {
                DrawSpriteRow<true>(to + entry.x, background + entry.x, row, palette);
            }
        }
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
