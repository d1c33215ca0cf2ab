// The screen conversion shared by every machine: the visible part of an
// indexed back buffer, through a table of finished host pixels, into the
// host's EmuScreen. The usual source is 8-bit through 256 host pixels; a
// machine with more colours on screen than that gives 16-bit indices and a
// larger table, or two byte layers through 512 host pixels (the PC Engine:
// background and sprite lines, 512 palette entries). All run the same loops,
// instantiated for each source type.
//
// Geometry, in picture cells (a cell is one host pixel, or 2 x 2 with double
// size): a buffer wider than the picture gets it centred; a narrower one gets
// the middle of the picture (the odd column goes to the right). The same
// vertically. Bottom-up buffers get the same band filled from its last row
// upwards. Nothing outside the band is written: the border stays as it was.
//
// There is one loop per depth and size, so nothing is tested per pixel; the
// doubled loops take their two equal pixels from tables built once per call
// (on the stack). A pixel costs one lookup and one store; source bytes are
// read four at a time.
#include <bit>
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

// Row sources. Row(i, width, put) calls put(x, index) for the columns
// x = 0 to width - 1 of copied row i, in order, with the table index of each
// pixel. Bytes are read four at a time (one load for four pixels) on
// little-endian hosts, where byte k of the word is the byte at column x + k.
constexpr bool ReadsWords = std::endian::native == std::endian::little;

template <typename Put> inline void ForFourBytes(const uint8_t* from, int width, int& x, Put put) {
    if constexpr (ReadsWords) {
        for (; x + 4 <= width; x += 4) {
            uint32_t four;
            std::memcpy(&four, from + x, sizeof four);
            put(x, four & 0xFF);
            put(x + 1, (four >> 8) & 0xFF);
            put(x + 2, (four >> 16) & 0xFF);
            put(x + 3, four >> 24);
        }
    }
}

// 8-bit indices into 256 entries.
struct ByteRows {
    const uint8_t* origin;
    ptrdiff_t pitch;
    void Skip(int row, int column) { origin += row * pitch + column; }
    template <typename Put> void Row(int i, int width, Put put) const {
        const uint8_t* from = origin + static_cast<ptrdiff_t>(i) * pitch;
        int x = 0;
        ForFourBytes(from, width, x, put);
        for (; x < width; ++x)
            put(x, from[x]);
    }
};

// 16-bit elements masked to the table's power-of-two size, so no element can
// reach past the table.
struct WordRows {
    const uint16_t* origin;
    ptrdiff_t pitch;
    uint32_t mask;
    void Skip(int row, int column) { origin += row * pitch + column; }
    template <typename Put> void Row(int i, int width, Put put) const {
        const uint16_t* from = origin + static_cast<ptrdiff_t>(i) * pitch;
        for (int x = 0; x < width; ++x)
            put(x, from[x] & mask);
    }
};

// Two byte layers of one layout into 512 entries: a nonzero upper byte u
// gives entry 256 + u, else the lower byte is the entry. A row goes in
// chunks of 64 pixels. A chunk without any upper byte and of one lower byte
// (a flat stretch: blank lines, sky, borders) goes to fill(x, index) eight
// pixels at a time, so the caller looks the host pixel up once and stores
// it with wide stores. Any other chunk has its 64 entries worked out first,
// in a loop of byte operations without branches that the compiler does 16
// bytes at a time, and then each pixel is one look-up and one store: no
// choice between the layers is left per pixel. Columns after the last whole
// chunk choose pixel by pixel.
struct LayerRows {
    const uint8_t* lower;
    const uint8_t* upper;
    ptrdiff_t pitch;
    void Skip(int row, int column) {
        lower += row * pitch + column;
        upper += row * pitch + column;
    }
    static uint32_t Entry(uint32_t upperByte, uint32_t lowerByte) {
        return upperByte != 0 ? 256 + upperByte : lowerByte;
    }
    static constexpr ptrdiff_t Chunk = 64;
    // Whether a chunk has no upper byte and one lower byte throughout. Its
    // first eight pixels answer for most chunks that are not.
    static bool Flat(const uint8_t* up, const uint8_t* low) {
        uint64_t first, ups;
        std::memcpy(&first, low, sizeof first);
        std::memcpy(&ups, up, sizeof ups);
        if ((ups | (first ^ std::rotr(first, 8))) != 0)
            return false;
        uint64_t others = 0;
        for (ptrdiff_t k = 8; k < Chunk; k += 8) {
            uint64_t lows;
            std::memcpy(&ups, up + k, sizeof ups);
            std::memcpy(&lows, low + k, sizeof lows);
            others |= ups | (lows ^ first);
        }
        return others == 0;
    }
    // Every byte of a chunk is read before any pixel of it is stored: the
    // stores through the byte pointer of the host line may alias the
    // layers, but each byte is read only once.
    template <typename Put> void Row(int i, int width, Put put) const {
        Row(i, width, put, [put](ptrdiff_t x, uint32_t index) {
            for (int k = 0; k < 8; ++k)
                put(x + k, index);
        });
    }
    template <typename Put, typename Fill> void Row(int i, int width, Put put, Fill fill) const {
        const uint8_t* low = lower + static_cast<ptrdiff_t>(i) * pitch;
        const uint8_t* up = upper + static_cast<ptrdiff_t>(i) * pitch;
        // Entry k of a chunk as two bytes in memory order of a 16-bit
        // value: the byte that shows, and 1 where it is a sprite byte (the
        // upper half of the table).
        constexpr ptrdiff_t ShownByte = std::endian::native == std::endian::little ? 0 : 1;
        uint8_t entries[2 * Chunk];
        ptrdiff_t x = 0;
        for (; x + Chunk <= width; x += Chunk) {
            if (Flat(up + x, low + x)) {
                for (ptrdiff_t k = 0; k < Chunk; k += 8)
                    fill(x + k, low[x]);
                continue;
            }
            // The entries of the chunk first, in a loop the compiler does in
            // a few wide operations; then a look-up and a store a pixel.
            for (ptrdiff_t k = 0; k < Chunk; ++k) {
                const uint8_t u = up[x + k];
                const uint8_t l = low[x + k];
                const uint8_t none = u == 0 ? 0xFF : 0;
                entries[2 * k + ShownByte] = static_cast<uint8_t>(u | (l & none));
                entries[2 * k + 1 - ShownByte] = static_cast<uint8_t>(none + 1);
            }
            // Four entries come in one load and are taken apart by shifts:
            // a pixel is then one load (its host pixel) and one store.
            for (ptrdiff_t k = 0; k < Chunk; k += 16) {
                for (ptrdiff_t j = 0; j < 16; j += 4) {
                    uint64_t four;
                    std::memcpy(&four, entries + 2 * (k + j), sizeof four);
                    for (int m = 0; m < 4; ++m) {
                        const int shift = std::endian::native == std::endian::little ? 16 * m : 48 - 16 * m;
                        put(x + k + j + m, static_cast<uint32_t>(four >> shift) & 0xFFFF);
                    }
                }
            }
        }
        for (; x < width; ++x)
            put(x, Entry(up[x], low[x]));
    }
};

// The tables one call derives from the caller's: host pixels of the
// narrower depths and the doubled pixels, for up to `Entries` entries, on
// the stack. Only the one the depth needs is filled.
template <size_t Entries> struct FixedTables {
    uint8_t bytes[Entries];
    uint16_t words[3 * Entries];
    uint32_t longs[Entries];
    uint64_t quads[Entries];
    uint8_t* Bytes(size_t) { return bytes; }
    uint16_t* Words(size_t) { return words; }
    uint32_t* Longs(size_t) { return longs; }
    uint64_t* Quads(size_t) { return quads; }
};
// Tables of any size, kept from call to call so a call allocates only when
// a larger table than before comes.
struct SizedTables {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::vector<uint32_t> longs;
    std::vector<uint64_t> quads;
    uint8_t* Bytes(size_t count) { return Grown(bytes, count); }
    uint16_t* Words(size_t count) { return Grown(words, count); }
    uint32_t* Longs(size_t count) { return Grown(longs, count); }
    uint64_t* Quads(size_t count) { return Grown(quads, count); }
    template <typename T> static T* Grown(std::vector<T>& table, size_t count) {
        if (table.size() < count)
            table.resize(count);
        return table.data();
    }
};

// Walks the band: calls `row(destination, i)` for every copied row i with
// the address of its first host byte.
template <typename RowFunction>
void ForEachRow(EmuScreen* screen, const Placement& place, int cellBytes, bool doubled, RowFunction row) {
    const bool bottomUp = (screen->flags & EmuScreenBottomUp) != 0;
    const ptrdiff_t hostPitch = screen->pitch;
    const ptrdiff_t linesPerCell = doubled ? 2 : 1;
    uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
    for (int i = 0; i < place.height; ++i) {
        const int cellRow = bottomUp ? place.cellRow + place.height - 1 - i : place.cellRow + i;
        uint8_t* destination = pixels + cellRow * linesPerCell * hostPitch +
                               static_cast<ptrdiff_t>(place.cellColumn) * cellBytes;
        row(destination, i);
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

// Stores of one row: the host pixel of every index from `table`, of the
// pixel type the depth and size need. Everything comes by value, so the
// compiler need not reload it after each store through a byte pointer.
template <typename Pixel, typename Rows> void CopyRows(const Rows& rows, const Pixel* table, int width, int i, uint8_t* to) {
    const auto put = [to, table](ptrdiff_t x, uint32_t index) { Store(to + sizeof(Pixel) * x, table[index]); };
    if constexpr (requires { rows.Row(i, width, put, put); }) {
        // Eight equal pixels: one look-up.
        rows.Row(i, width, put, [to, table](ptrdiff_t x, uint32_t index) {
            Pixel eight[8];
            for (Pixel& pixel : eight)
                pixel = table[index];
            std::memcpy(to + sizeof(Pixel) * x, eight, sizeof eight);
        });
    } else {
        rows.Row(i, width, put);
    }
}

// 24 bits: the value's three low bytes, least significant first.
template <typename Rows> void CopyRows24(const Rows& rows, const uint32_t* table, int width, int i, uint8_t* to) {
    rows.Row(i, width, [to, table](int x, uint32_t index) {
        const uint32_t value = table[index];
        to[3 * x] = static_cast<uint8_t>(value);
        to[3 * x + 1] = static_cast<uint8_t>(value >> 8);
        to[3 * x + 2] = static_cast<uint8_t>(value >> 16);
    });
}

// Two 24-bit pixels side by side: six bytes as three 16-bit words, each word
// built from the bytes in memory order so the output is the same on any host.
template <typename Rows>
void CopyRows24Doubled(const Rows& rows, const uint16_t* words, size_t entries, int width, int i, uint8_t* to) {
    const uint16_t* first = words;
    const uint16_t* second = words + entries;
    const uint16_t* third = words + 2 * entries;
    rows.Row(i, width, [to, first, second, third](int x, uint32_t index) {
        Store(to + 6 * x, first[index]);
        Store(to + 6 * x + 2, second[index]);
        Store(to + 6 * x + 4, third[index]);
    });
}

// The whole conversion for one row source: `entries` host pixels in
// `table`, every index that `rows` gives below `entries`.
template <typename Rows, typename Tables>
int Convert(EmuScreen* screen, Rows rows, int sourceWidth, int sourceHeight, const uint32_t* table, size_t entries,
            Tables& tables) {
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
    // The source from the first copied row and column on.
    rows.Skip(place.sourceRow, place.sourceColumn);
    const auto EachRow = [&](auto copy) {
        ForEachRow(screen, place, cellBytes, doubled, [&](uint8_t* to, int i) { copy(i, to); });
    };
    const auto Plain = [&](const auto* lookup) {
        EachRow([&rows, lookup, width](int i, uint8_t* to) { CopyRows(rows, lookup, width, i, to); });
    };

    if (!doubled) {
        switch (depth) {
        case 8: {
            uint8_t* bytes = tables.Bytes(entries);
            for (size_t i = 0; i < entries; ++i)
                bytes[i] = static_cast<uint8_t>(table[i]);
            Plain(static_cast<const uint8_t*>(bytes));
            break;
        }
        case 16: {
            uint16_t* words = tables.Words(entries);
            for (size_t i = 0; i < entries; ++i)
                words[i] = static_cast<uint16_t>(table[i]);
            Plain(static_cast<const uint16_t*>(words));
            break;
        }
        case 24:
            EachRow([&rows, table, width](int i, uint8_t* to) { CopyRows24(rows, table, width, i, to); });
            break;
        case 32:
            Plain(table);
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
        Plain(static_cast<const uint16_t*>(pairs));
        break;
    }
    case 16: {
        uint32_t* pairs = tables.Longs(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint16_t two[2] = {static_cast<uint16_t>(table[i]), static_cast<uint16_t>(table[i])};
            std::memcpy(&pairs[i], two, sizeof pairs[i]);
        }
        Plain(static_cast<const uint32_t*>(pairs));
        break;
    }
    case 24: {
        uint16_t* words = tables.Words(3 * entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t b0 = static_cast<uint8_t>(table[i]);
            const uint8_t b1 = static_cast<uint8_t>(table[i] >> 8);
            const uint8_t b2 = static_cast<uint8_t>(table[i] >> 16);
            words[i] = BytePair(b0, b1);
            words[entries + i] = BytePair(b2, b0);
            words[2 * entries + i] = BytePair(b1, b2);
        }
        EachRow([&rows, words, entries, width](int i, uint8_t* to) {
            CopyRows24Doubled(rows, words, entries, width, i, to);
        });
        break;
    }
    case 32: {
        uint64_t* pairs = tables.Quads(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint32_t two[2] = {table[i], table[i]};
            std::memcpy(&pairs[i], two, sizeof pairs[i]);
        }
        Plain(static_cast<const uint64_t*>(pairs));
        break;
    }
    }
    // The scan-line look leaves the second line of every cell as the host had it.
    if (!scanLines)
        CopySecondLines(screen, place, cellBytes);
    return 0;
}

bool Usable(const EmuScreen* screen) { return screen != nullptr && screen->pixels != nullptr; }

}  // namespace

int ConvertScreen(EmuScreen* screen, const uint8_t* origin, int pitch, int sourceWidth, int sourceHeight,
                  const uint32_t table[256]) {
    if (!Usable(screen) || origin == nullptr || table == nullptr)
        return 0;
    FixedTables<256> tables;
    return Convert(screen, ByteRows{origin, pitch}, sourceWidth, sourceHeight, table, 256, tables);
}

int ConvertScreen16(EmuScreen* screen, const uint16_t* origin, int pitch, int sourceWidth, int sourceHeight,
                    const uint32_t* table, int tableSize) {
    // The mask keeps every element inside the table only for a power of two.
    if (tableSize < 1 || tableSize > 65536 || (tableSize & (tableSize - 1)) != 0)
        return 0;
    if (!Usable(screen) || origin == nullptr || table == nullptr)
        return 0;
    thread_local SizedTables tables;
    return Convert(screen, WordRows{origin, pitch, static_cast<uint32_t>(tableSize - 1)}, sourceWidth, sourceHeight,
                   table, static_cast<size_t>(tableSize), tables);
}

int ConvertScreenLayers(EmuScreen* screen, const uint8_t* lower, const uint8_t* upper, int pitch, int sourceWidth,
                        int sourceHeight, const uint32_t table[512]) {
    if (!Usable(screen) || lower == nullptr || upper == nullptr || table == nullptr)
        return 0;
    FixedTables<512> tables;
    return Convert(screen, LayerRows{lower, upper, pitch}, sourceWidth, sourceHeight, table, 512, tables);
}
