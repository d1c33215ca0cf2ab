// The screen conversion shared by every machine: the visible part of an
// indexed back buffer, through a table of finished host pixels, into the
// host's EmuScreen. The usual source is 8-bit through 256 host pixels; a
// machine with more colours on screen than that gives 16-bit indices and a
// larger table (the PC Engine: 512 palette entries). Both run the same loops,
// instantiated for each source type.
//
// Geometry, in picture cells (a cell is one host pixel, or 2 x 2 with double
// size): a buffer wider than the picture gets it centred; a narrower one gets
// the middle of the picture (the odd column goes to the right). The same
// vertically. Bottom-up buffers get the same band filled from its last row
// upwards. Nothing outside the band is written: the border stays as it was.
//
// There is one loop per depth and size, so nothing is tested per pixel; the
// doubled loops take their two equal pixels from tables built once per call.
#include <cstddef>
#include <cstring>
#include <vector>

#include "vesk/screen.h"

namespace {

// Where the picture goes and which part of it is copied.
struct Placement {
    int sourceColumn;   // first source column copied
    int sourceRow;      // first source row copied
    int cellColumn;     // first cell column written
    int cellRow;        // first cell row of the band
    int width;          // cells copied per row
    int height;         // rows copied
};

// One axis: the picture of `source` cells into a buffer of `room` cells.
void PlaceAxis(int source, int room, int& sourceStart, int& cellStart, int& length) {
    if (room >= source) {
        sourceStart = 0;
        cellStart = (room - source) / 2;
        length = source;
    } else {
        sourceStart = (source - room) / 2;
        cellStart = 0;
        length = room;
    }
}

Placement Place(const EmuScreen* screen, int sourceWidth, int sourceHeight, bool doubled) {
    const int cellsWide = doubled ? screen->width / 2 : screen->width;
    const int cellsHigh = doubled ? screen->height / 2 : screen->height;
    Placement place{};
    PlaceAxis(sourceWidth, cellsWide, place.sourceColumn, place.cellColumn, place.width);
    PlaceAxis(sourceHeight, cellsHigh, place.sourceRow, place.cellRow, place.height);
    return place;
}

template <typename T> inline void Store(uint8_t* to, T value) { std::memcpy(to, &value, sizeof value); }

uint16_t BytePair(uint8_t first, uint8_t second) {
    const uint8_t bytes[2] = {first, second};
    uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// How a source element becomes a table index. A byte indexes its 256
// entries as it is; a 16-bit element is masked to the table's size, so no
// element can reach past the table.
struct WholeByte {
    uint32_t operator()(uint8_t element) const { return element; }
};
struct MaskedWord {
    uint32_t mask;
    uint32_t operator()(uint16_t element) const { return element & mask; }
};

// The tables one call derives from the caller's: host pixels of the
// narrower depths and the doubled pixels. Only the one the depth needs is
// filled. The 256-entry tables live on the stack; larger ones on the heap.
struct FixedTables {
    uint8_t bytes[256];
    uint16_t words[3 * 256];
    uint32_t longs[256];
    uint64_t quads[256];
    uint8_t* Bytes(size_t) { return bytes; }
    uint16_t* Words(size_t) { return words; }
    uint32_t* Longs(size_t) { return longs; }
    uint64_t* Quads(size_t) { return quads; }
};
struct SizedTables {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::vector<uint32_t> longs;
    std::vector<uint64_t> quads;
    uint8_t* Bytes(size_t count) { bytes.resize(count); return bytes.data(); }
    uint16_t* Words(size_t count) { words.resize(count); return words.data(); }
    uint32_t* Longs(size_t count) { longs.resize(count); return longs.data(); }
    uint64_t* Quads(size_t count) { quads.resize(count); return quads.data(); }
};

// Two 24-bit pixels side by side: six bytes as three 16-bit words, each word
// built from the bytes in memory order so the output is the same on any host.
struct Doubled24 {
    const uint16_t* first;
    const uint16_t* second;
    const uint16_t* third;
};

// Walks the band: calls `row(destination, source)` for every copied row with
// the address of its first host byte and of its first source element.
template <typename Source, typename RowFunction>
void ForEachRow(EmuScreen* screen, const Source* origin, ptrdiff_t pitch, const Placement& place, int cellBytes,
                bool doubled, RowFunction row) {
    const bool bottomUp = (screen->flags & EmuScreenBottomUp) != 0;
    const ptrdiff_t hostPitch = screen->pitch;
    const ptrdiff_t linesPerCell = doubled ? 2 : 1;
    uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
    const Source* source = origin + static_cast<ptrdiff_t>(place.sourceRow) * pitch + place.sourceColumn;
    for (int i = 0; i < place.height; ++i) {
        const int cellRow = bottomUp ? place.cellRow + place.height - 1 - i : place.cellRow + i;
        uint8_t* destination = pixels + cellRow * linesPerCell * hostPitch +
                               static_cast<ptrdiff_t>(place.cellColumn) * cellBytes;
        row(destination, source + static_cast<ptrdiff_t>(i) * pitch);
    }
}

// Second pass of double size: the first line of every cell row again on its
// second line.
void CopySecondLines(EmuScreen* screen, const Placement& place, int cellBytes) {
    const ptrdiff_t hostPitch = screen->pitch;
    uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
    const size_t rowBytes = static_cast<size_t>(place.width) * cellBytes;
    for (int i = 0; i < place.height; ++i) {
        uint8_t* first = pixels + (place.cellRow + i) * 2 * hostPitch +
                         static_cast<ptrdiff_t>(place.cellColumn) * cellBytes;
        std::memcpy(first + hostPitch, first, rowBytes);
    }
}

// One row, one lookup and one store per source element. Everything comes by
// value, so the compiler need not reload it after each store through a byte
// pointer.
template <typename Pixel, typename Source, typename Index>
void CopyRow(uint8_t* to, const Source* from, int width, const Pixel* table, Index index) {
    for (int x = 0; x < width; ++x)
        Store(to + sizeof(Pixel) * x, table[index(from[x])]);
}

template <typename Source, typename Index>
void CopyRow24(uint8_t* to, const Source* from, int width, const uint32_t* table, Index index) {
    for (int x = 0; x < width; ++x) {
        const uint32_t value = table[index(from[x])];
        to[3 * x] = static_cast<uint8_t>(value);
        to[3 * x + 1] = static_cast<uint8_t>(value >> 8);
        to[3 * x + 2] = static_cast<uint8_t>(value >> 16);
    }
}

template <typename Source, typename Index>
void CopyRow24Doubled(uint8_t* to, const Source* from, int width, Doubled24 pairs, Index index) {
    for (int x = 0; x < width; ++x) {
        const uint32_t i = index(from[x]);
        Store(to + 6 * x, pairs.first[i]);
        Store(to + 6 * x + 2, pairs.second[i]);
        Store(to + 6 * x + 4, pairs.third[i]);
    }
}

// The whole conversion for one source type: `entries` host pixels in
// `table`, every index that `index` gives below `entries`.
template <typename Source, typename Index, typename Tables>
int Convert(EmuScreen* screen, const Source* origin, ptrdiff_t pitch, int sourceWidth, int sourceHeight,
            const uint32_t* table, size_t entries, Index index, Tables& tables) {
    if (screen == nullptr || screen->pixels == nullptr || origin == nullptr || table == nullptr)
        return 0;
    const int depth = screen->bitsPerPixel;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return 0;
    const bool doubled = (screen->flags & EmuScreenDouble) != 0;
    const bool scanLines = doubled && (screen->flags & EmuScreenScanLines) != 0;
    const Placement place = Place(screen, sourceWidth, sourceHeight, doubled);
    if (place.width <= 0 || place.height <= 0)
        return 0;
    const int width = place.width;
    const int pixelBytes = depth / 8;
    const int cellBytes = doubled ? 2 * pixelBytes : pixelBytes;
    const auto EachRow = [&](auto row) { ForEachRow(screen, origin, pitch, place, cellBytes, doubled, row); };

    if (!doubled) {
        switch (depth) {
        case 8: {
            uint8_t* bytes = tables.Bytes(entries);
            for (size_t i = 0; i < entries; ++i)
                bytes[i] = static_cast<uint8_t>(table[i]);
            const uint8_t* lookup = bytes;
            EachRow([width, lookup, index](uint8_t* to, const Source* from) {
                CopyRow(to, from, width, lookup, index);
            });
            break;
        }
        case 16: {
            uint16_t* words = tables.Words(entries);
            for (size_t i = 0; i < entries; ++i)
                words[i] = static_cast<uint16_t>(table[i]);
            const uint16_t* lookup = words;
            EachRow([width, lookup, index](uint8_t* to, const Source* from) {
                CopyRow(to, from, width, lookup, index);
            });
            break;
        }
        case 24:
            EachRow([width, table, index](uint8_t* to, const Source* from) {
                CopyRow24(to, from, width, table, index);
            });
            break;
        case 32:
            EachRow([width, table, index](uint8_t* to, const Source* from) {
                CopyRow(to, from, width, table, index);
            });
            break;
        }
        return 0;
    }

    // Double size: two equal host pixels per source element from one lookup.
    switch (depth) {
    case 8: {
        uint16_t* pairs = tables.Words(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t byte = static_cast<uint8_t>(table[i]);
            pairs[i] = BytePair(byte, byte);
        }
        const uint16_t* lookup = pairs;
        EachRow([width, lookup, index](uint8_t* to, const Source* from) {
            CopyRow(to, from, width, lookup, index);
        });
        break;
    }
    case 16: {
        uint32_t* pairs = tables.Longs(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint16_t two[2] = {static_cast<uint16_t>(table[i]), static_cast<uint16_t>(table[i])};
            std::memcpy(&pairs[i], two, sizeof pairs[i]);
        }
        const uint32_t* lookup = pairs;
        EachRow([width, lookup, index](uint8_t* to, const Source* from) {
            CopyRow(to, from, width, lookup, index);
        });
        break;
    }
    case 24: {
        uint16_t* words = tables.Words(3 * entries);
        uint16_t* first = words;
        uint16_t* second = words + entries;
        uint16_t* third = words + 2 * entries;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t b0 = static_cast<uint8_t>(table[i]);
            const uint8_t b1 = static_cast<uint8_t>(table[i] >> 8);
            const uint8_t b2 = static_cast<uint8_t>(table[i] >> 16);
            first[i] = BytePair(b0, b1);
            second[i] = BytePair(b2, b0);
            third[i] = BytePair(b1, b2);
        }
        const Doubled24 pairs{first, second, third};
        EachRow([width, pairs, index](uint8_t* to, const Source* from) {
            CopyRow24Doubled(to, from, width, pairs, index);
        });
        break;
    }
    case 32: {
        uint64_t* pairs = tables.Quads(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint32_t two[2] = {table[i], table[i]};
            std::memcpy(&pairs[i], two, sizeof pairs[i]);
        }
        const uint64_t* lookup = pairs;
        EachRow([width, lookup, index](uint8_t* to, const Source* from) {
            CopyRow(to, from, width, lookup, index);
        });
        break;
    }
    }
    // The scan-line look leaves the second line of every cell as the host had it.
    if (!scanLines)
        CopySecondLines(screen, place, cellBytes);
    return 0;
}

}  // namespace

int ConvertScreen(EmuScreen* screen, const uint8_t* origin, int pitch, int sourceWidth, int sourceHeight,
                  const uint32_t table[256]) {
    FixedTables tables;
    return Convert(screen, origin, pitch, sourceWidth, sourceHeight, table, 256, WholeByte{}, tables);
}

int ConvertScreen16(EmuScreen* screen, const uint16_t* origin, int pitch, int sourceWidth, int sourceHeight,
                    const uint32_t* table, int tableSize) {
    // The mask keeps every element inside the table only for a power of two.
    if (tableSize < 1 || tableSize > 65536 || (tableSize & (tableSize - 1)) != 0)
        return 0;
    SizedTables tables;
    return Convert(screen, origin, pitch, sourceWidth, sourceHeight, table, static_cast<size_t>(tableSize),
                   MaskedWord{static_cast<uint32_t>(tableSize - 1)}, tables);
}
