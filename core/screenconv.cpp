// The screen conversion shared by every machine: the visible part of an 8-bit
// indexed back buffer, through a table of 256 finished host pixels, into the
// host's EmuScreen.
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

// Two 24-bit pixels side by side: six bytes as three 16-bit words, each word
// built from the bytes in memory order so the output is the same on any host.
struct Doubled24 {
    uint16_t word[3][256];
};

uint16_t BytePair(uint8_t first, uint8_t second) {
    const uint8_t bytes[2] = {first, second};
    uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Walks the band: calls `row(destination, source)` for every copied row with
// the address of its first host byte and of its first source byte.
template <typename RowFunction>
void ForEachRow(EmuScreen* screen, const uint8_t* origin, int pitch, const Placement& place, int cellBytes,
                bool doubled, RowFunction row) {
    const bool bottomUp = (screen->flags & EmuScreenBottomUp) != 0;
    const ptrdiff_t hostPitch = screen->pitch;
    const ptrdiff_t linesPerCell = doubled ? 2 : 1;
    uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
    const uint8_t* source = origin + static_cast<ptrdiff_t>(place.sourceRow) * pitch + place.sourceColumn;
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

// One row, one lookup and one store per source byte. Everything comes by
// value, so the compiler need not reload it after each store through a byte
// pointer.
template <typename Pixel>
void CopyRow(uint8_t* to, const uint8_t* from, int width, const Pixel* table) {
    for (int x = 0; x < width; ++x)
        Store(to + sizeof(Pixel) * x, table[from[x]]);
}

void CopyRow24(uint8_t* to, const uint8_t* from, int width, const uint32_t* table) {
    for (int x = 0; x < width; ++x) {
        const uint32_t value = table[from[x]];
        to[3 * x] = static_cast<uint8_t>(value);
        to[3 * x + 1] = static_cast<uint8_t>(value >> 8);
        to[3 * x + 2] = static_cast<uint8_t>(value >> 16);
    }
}

void CopyRow24Doubled(uint8_t* to, const uint8_t* from, int width, const Doubled24* pairs) {
    for (int x = 0; x < width; ++x) {
        const uint8_t index = from[x];
        Store(to + 6 * x, pairs->word[0][index]);
        Store(to + 6 * x + 2, pairs->word[1][index]);
        Store(to + 6 * x + 4, pairs->word[2][index]);
    }
}

}  // namespace

int ConvertScreen(EmuScreen* screen, const uint8_t* origin, int pitch, int sourceWidth, int sourceHeight,
                  const uint32_t table[256]) {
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

    if (!doubled) {
        switch (depth) {
        case 8: {
            uint8_t bytes[256];
            for (int i = 0; i < 256; ++i)
                bytes[i] = static_cast<uint8_t>(table[i]);
            const uint8_t* lookup = bytes;
            ForEachRow(screen, origin, pitch, place, cellBytes, false,
                       [width, lookup](uint8_t* to, const uint8_t* from) { CopyRow(to, from, width, lookup); });
            break;
        }
        case 16: {
            uint16_t words[256];
            for (int i = 0; i < 256; ++i)
                words[i] = static_cast<uint16_t>(table[i]);
            const uint16_t* lookup = words;
            ForEachRow(screen, origin, pitch, place, cellBytes, false,
                       [width, lookup](uint8_t* to, const uint8_t* from) { CopyRow(to, from, width, lookup); });
            break;
        }
        case 24:
            ForEachRow(screen, origin, pitch, place, cellBytes, false,
                       [width, table](uint8_t* to, const uint8_t* from) { CopyRow24(to, from, width, table); });
            break;
        case 32:
            ForEachRow(screen, origin, pitch, place, cellBytes, false,
                       [width, table](uint8_t* to, const uint8_t* from) { CopyRow(to, from, width, table); });
            break;
        }
        return 0;
    }

    // Double size: two equal host pixels per source byte from one lookup.
    switch (depth) {
    case 8: {
        uint16_t pairs[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t byte = static_cast<uint8_t>(table[i]);
            pairs[i] = BytePair(byte, byte);
        }
        const uint16_t* lookup = pairs;
        ForEachRow(screen, origin, pitch, place, cellBytes, true,
                   [width, lookup](uint8_t* to, const uint8_t* from) { CopyRow(to, from, width, lookup); });
        break;
    }
    case 16: {
        uint32_t pairs[256];
        for (int i = 0; i < 256; ++i) {
            const uint16_t two[2] = {static_cast<uint16_t>(table[i]), static_cast<uint16_t>(table[i])};
            std::memcpy(&pairs[i], two, sizeof pairs[i]);
        }
        const uint32_t* lookup = pairs;
        ForEachRow(screen, origin, pitch, place, cellBytes, true,
                   [width, lookup](uint8_t* to, const uint8_t* from) { CopyRow(to, from, width, lookup); });
        break;
    }
    case 24: {
        Doubled24 pairs;
        for (int i = 0; i < 256; ++i) {
            const uint8_t b0 = static_cast<uint8_t>(table[i]);
            const uint8_t b1 = static_cast<uint8_t>(table[i] >> 8);
            const uint8_t b2 = static_cast<uint8_t>(table[i] >> 16);
            pairs.word[0][i] = BytePair(b0, b1);
            pairs.word[1][i] = BytePair(b2, b0);
            pairs.word[2][i] = BytePair(b1, b2);
        }
        const Doubled24* lookup = &pairs;
        ForEachRow(screen, origin, pitch, place, cellBytes, true,
                   [width, lookup](uint8_t* to, const uint8_t* from) { CopyRow24Doubled(to, from, width, lookup); });
        break;
    }
    case 32: {
        uint64_t pairs[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t two[2] = {table[i], table[i]};
            std::memcpy(&pairs[i], two, sizeof pairs[i]);
        }
        const uint64_t* lookup = pairs;
        ForEachRow(screen, origin, pitch, place, cellBytes, true,
                   [width, lookup](uint8_t* to, const uint8_t* from) { CopyRow(to, from, width, lookup); });
        break;
    }
    }
    // The scan-line look leaves the second line of every cell as the host had it.
    if (!scanLines)
        CopySecondLines(screen, place, cellBytes);
    return 0;
}
